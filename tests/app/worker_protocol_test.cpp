#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/progress_line.hpp"
#include "app/run.hpp"
#include "app/worker_protocol.hpp"
#include "platform/child_process.hpp"

namespace orv {
namespace {

std::string printed(const Json& ev) {
  std::ostringstream out;
  console_emit(ev, out);
  return out.str();
}

TEST(ConsoleEmit, FormatsEveryEventType) {
  const std::string long_name(60, 'x');
  Json plan = {{"type", "plan"},
               {"rounds", 2},
               {"segments",
                Json::array({Json{{"name", "Simulação de jogo 3D (rodada 1/2)"}, {"dur", 90.0}, {"id", "jogo"}, {"kind", "internal"}},
                             Json{{"name", long_name}, {"dur", 45}, {"id", "alu"}, {"kind", "internal"}}})}};
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json{{"type", "init"}, {"gpu", "llvmpipe"}, {"gl", "4.5 (Core Profile) Mesa"}},
       "GPU (OpenGL): llvmpipe | 4.5 (Core Profile) Mesa\n"},
      {Json{{"type", "init"}, {"gpu", "llvmpipe"}, {"gl", "4.5"}, {"aviso", "Renderização por software."}},
       "GPU (OpenGL): llvmpipe | 4.5\nAVISO: Renderização por software.\n"},
      {plan, "Plano: 2 segmentos em 2 rodada(s)\n"
             "   1. Simulação de jogo 3D (rodada 1/2)" + std::string(50 - 33, ' ') + " 1min30s\n"
             "   2. " + long_name + " 45s\n"},
      {Json{{"type", "test_start"}, {"idx", 3}, {"total", 10}, {"name", "Shader de ALU (seno/cosseno)"}},
       "[3/10] Shader de ALU (seno/cosseno) ... "},
      {Json{{"type", "test_end"}, {"line", "PASSOU (1min00s) | FPS 143.2"}, {"erro", ""}},
       "PASSOU (1min00s) | FPS 143.2\n"},
      {Json{{"type", "test_end"}, {"line", "FALHOU (10s)"}, {"erro", "Erro OpenGL"}}, "FALHOU (10s)\n    Erro OpenGL\n"},
      {Json{{"type", "error"}, {"text", "Nenhum teste selecionado."}}, "ERRO: Nenhum teste selecionado.\n"},
      {Json{{"type", "aborted"}, {"reason", "A\n\nB"}}, "\nTESTE CANCELADO: A\n\nB\n"},
      // A phase outside the tests hung: nothing claims it was recorded.
      {Json{{"type", "hung"}, {"name", "gravação do relatório parcial"}, {"fase", true}, {"gravado", false}},
       "\n⚠ O processo de teste travou em \"gravação do relatório parcial\" e foi encerrado pelo seu vigia.\n"},
      {Json{{"type", "tick"}, {"elapsed", 1.0}}, ""},
      {Json{{"type", "sensors"}, {"text", "x"}}, ""},
      // The console relaunches after a hang, so it says what happened.
      {Json{{"type", "hung"}, {"idx", 1}, {"name", "Teste de VRAM"}},
       "\n⚠ A placa de vídeo parou de responder em \"Teste de VRAM\" — registrado no relatório. "
       "Reiniciando para continuar com os próximos testes…\n"},
      {Json{{"type", "done"}, {"html", "x"}}, ""},
      {Json{{"type", "ask_score"}, {"tool", "x"}}, ""},
  };
  for (const auto& [ev, text] : cases) EXPECT_EQ(printed(ev), text) << ev.dump();
}

TEST(EventLine, KeepsUtf8AndNonFiniteNumbersAndParsesBack) {
  Json ev = {{"type", "test_start"}, {"name", "Simulação de jogo 3D"}, {"t", std::nan("")}, {"x", INFINITY}};
  std::string line = event_line(ev);
  EXPECT_EQ(line.rfind("@@{", 0), 0u);
  EXPECT_NE(line.find("Simulação"), std::string::npos);
  EXPECT_EQ(line.find("\\u00e7"), std::string::npos);
  EXPECT_NE(line.find("NaN"), std::string::npos);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  auto back = parse_event_line(line);
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)["name"], "Simulação de jogo 3D");
  EXPECT_TRUE(std::isinf((*back)["x"].get<double>()));

  // Not events: every event has a type, and a type is a text.
  for (const char* plain : {"", "   ", "libEGL warning: DRI3", "@@", "@@{\"type\": \"test_e", "@@[1, 2]", "x@@{}",
                            "@@{}", "@@{\"idx\": 1}", "@@{\"type\": 7}", "@@{\"type\": null}",
                            "@@{\"type\": [\"done\"]}", "@@{\"type\": {\"a\": 1}}", "@@{\"type\": true}"})
    EXPECT_FALSE(parse_event_line(plain)) << plain;
}

TEST(ControlChannel, CommandsGarbageAndEndOfInput) {
  Control c(true);
  for (const char* line : {"not json", "{\"cmd\": \"dance\"}", "[\"stop\"]", "{\"nocmd\": 1}", "{\"cmd\": 5}"})
    apply_control_line(c, line);
  EXPECT_FALSE(c.stop);
  EXPECT_FALSE(c.finish_ext);

  apply_control_line(c, R"({"cmd": "finish_external"})");
  EXPECT_TRUE(c.finish_ext);
  apply_control_line(c, R"({"cmd": "score"})");
  apply_control_line(c, R"({"cmd": "score", "value": "1234 pontos \u00e9"})");
  EXPECT_EQ(c.pop_score(std::chrono::seconds(0)), std::optional<std::string>(""));
  EXPECT_EQ(c.pop_score(std::chrono::seconds(0)), std::optional<std::string>("1234 pontos é"));
  EXPECT_FALSE(c.pop_score(std::chrono::seconds(0)));

  // A line past the ceiling is no command, however it ends; the reader says
  // so and goes on with the next line.
  {
    std::FILE* g = std::tmpfile();
    ASSERT_NE(g, nullptr);
    const std::string huge = "{\"cmd\": \"score\", \"value\": \"" + std::string(200000, '9') + "\"}";
    std::fputs((huge + "\n{\"cmd\": \"dance\"}\n{\"cmd\": \"score\", \"value\": \"42\"}\n").c_str(), g);
    std::fflush(g);
    std::rewind(g);
    Control e(true);
    std::vector<std::string> logged;
    read_control_stream(e, fileno(g), [&](const std::string& msg) { logged.push_back(msg); });
    std::fclose(g);
    EXPECT_EQ(e.pop_score(std::chrono::seconds(0)), std::optional<std::string>("42"));
    EXPECT_FALSE(e.pop_score(std::chrono::seconds(0)));
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], "Comando ignorado: linha com mais de 65536 bytes.");
    EXPECT_EQ(logged[1], "Comando ignorado: {\"cmd\": \"dance\"}");
  }

  // A stream that ends without any "stop" still stops the session.
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("{\"cmd\": \"score\", \"value\": \"7\"}\ngarbage\n{\"cmd\": \"finish_external\"}", f);
  std::fflush(f);
  std::rewind(f);
  Control d(true);
  read_control_stream(d, fileno(f));
  std::fclose(f);
  EXPECT_TRUE(d.stop);
  EXPECT_TRUE(d.finish_ext);
  EXPECT_EQ(d.pop_score(std::chrono::seconds(0)), std::optional<std::string>("7"));
}

TEST(AskScore, WorkerWaitsForQueuedScoreOrTimesOut) {
  Control c(true);
  std::vector<Json> events;
  Emit emit = [&](const Json& ev) { events.push_back(ev); };
  c.push_score("88");
  EXPECT_EQ(ask_score(emit, c, "Ferramenta X", 5), "88");
  EXPECT_EQ(ask_score(emit, c, "Ferramenta X", 0.05), "");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (Json{{"type", "ask_score"}, {"tool", "Ferramenta X"}}));
}

TEST(PumpWorkerOutput, PlainLinesGarbageTruncatedEventsAndScorePrompt) {
  // A stand-in worker: library chatter, an event, a score request answered
  // through its input, garbage, and a truncated last event line.
  const char* script =
      "printf 'libEGL warning: DRI3 indispon\\303\\255vel   \\n'; echo; echo '   ';"
      "echo '@@{\"type\": \"plan\", \"rounds\": 1, \"segments\": []}';"
      "echo '@@{\"type\": \"ask_score\", \"tool\": \"Bench\"}'; read cmd; echo \"recebido $cmd\" >&2;"
      "printf '\\377\\376 lixo\\n'; printf '@@{\"type\": \"test_e'";
  auto child = ChildProcess::start({{"/bin/sh", "-c", script}, {}});
  std::vector<Json> events;
  std::ostringstream out;
  std::istringstream answers("  1234 pontos  \n");
  {
    BackgroundLineReader lines(*child);
    EXPECT_EQ(pump_worker_output(lines, *child, [&](const Json& ev) { events.push_back(ev); }, out, answers),
              PumpEnd::eof);
  }
  EXPECT_EQ(child->wait(10), 0);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["type"], "plan");
  EXPECT_EQ(events[1]["type"], "ask_score");
  EXPECT_EQ(out.str(),
            "libEGL warning: DRI3 indisponível\n"
            "\nBench: informe a pontuação/FPS exibida (Enter para pular): "
            "recebido {\"cmd\":\"score\",\"value\":\"1234 pontos\"}\n"
            "\xEF\xBF\xBD\xEF\xBF\xBD lixo\n"
            "@@{\"type\": \"test_e\n");
}

// A line that looks like an event but whose type is no text is not
// followed (the console printed it and went on); the events after it are.
TEST(PumpWorkerOutput, EventsWithoutATextTypeAreShownAndTheRunGoesOn) {
  const char* script =
      "echo '@@{\"type\": 7}'; echo '@@{\"type\": null, \"idx\": 1}'; echo '@@{\"type\": [\"done\"]}';"
      "echo '@@{\"idx\": 2}'; echo '@@{\"type\": \"test_end\", \"idx\": 1, \"line\": \"PASSOU\"}'";
  auto child = ChildProcess::start({{"/bin/sh", "-c", script}, {}});
  std::vector<Json> events;
  std::ostringstream out;
  std::istringstream answers;
  {
    BackgroundLineReader lines(*child);
    EXPECT_EQ(pump_worker_output(lines, *child, [&](const Json& ev) { events.push_back(ev); }, out, answers),
              PumpEnd::eof);
  }
  EXPECT_EQ(child->wait(10), 0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["type"], "test_end");
  EXPECT_EQ(out.str(),
            "@@{\"type\": 7}\n@@{\"type\": null, \"idx\": 1}\n@@{\"type\": [\"done\"]}\n@@{\"idx\": 2}\n");
}

// The whole console path (event reader, progress line, supervisor, result
// line) with a worker whose events have every field of the wrong kind: the
// console neither dies nor takes such a line for an event.
TEST(ConsoleWithAHostileWorker, IllTypedEventsDoNotEndTheConsole) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("orv_hostile_worker_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path worker = dir / "worker.sh";
  std::ofstream(worker) << "#!/bin/sh\n"
                           "echo '@@{\"type\": 7}'\n"
                           "echo '@@{\"type\": {\"x\": 1}, \"idx\": 1}'\n"
                           "echo '@@{\"type\": \"plan\", \"rounds\": \"x\", \"segments\": [{\"name\": 5, \"dur\": \"a\"}, 3]}'\n"
                           "echo '@@{\"type\": \"test_start\", \"idx\": \"1\", \"total\": null, \"name\": [\"x\"]}'\n"
                           "echo '@@{\"type\": \"tick\", \"elapsed\": \"x\", \"dur\": {}, \"t\": [], \"fps\": \"y\"}'\n"
                           "echo '@@{\"type\": \"test_end\", \"idx\": [], \"line\": 5, \"erro\": {}}'\n"
                           "echo '@@{\"type\": \"done\", \"veredito\": 5, \"summary\": {\"passou\": \"x\", "
                           "\"falhou\": [1], \"ignorado\": 1e300}, \"outdir\": {}, \"pdf\": 3, \"pdf_msg\": [], \"html\": 4}'\n";
  fs::permissions(worker, fs::perms::owner_all);
  SessionConfig cfg;
  cfg.output = (dir / "saida").string();
  cfg.tests.push_back({"alu", 1.0});
  cfg.pdf = false;
  CliOptions opts;
  opts.no_open = true;
  ::testing::internal::CaptureStdout();
  int status = -1;
  EXPECT_NO_THROW(status = run_console_session(cfg, opts, WorkerRunOptions{worker, 0.0}));
  const std::string printed = ::testing::internal::GetCapturedStdout();
  fs::remove_all(dir);
  EXPECT_NE(status, -1);
  // Shown as the plain lines they are.
  EXPECT_NE(printed.find("@@{\"type\": 7}\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("@@{\"type\": {\"x\": 1}, \"idx\": 1}\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Resultado: 5 — 0 passou, 0 falhou, 0 ignorado(s)"), std::string::npos) << printed;
}

// The console reads its worker on a thread of its own: a worker that goes
// quiet without ending is noticed after the silence limit, and lines that
// arrived meanwhile are never lost.
TEST(PumpWorkerOutput, SilenceLimitAndInterrupt) {
  auto child = ChildProcess::start({{"/bin/sh", "-c", "echo '@@{\"type\": \"tick\"}'; exec sleep 30"}, {}});
  std::vector<Json> events;
  std::ostringstream out;
  std::istringstream answers;
  std::atomic<bool> interrupt{false};
  {
    BackgroundLineReader lines(*child);
    EXPECT_EQ(pump_worker_output(lines, *child, [&](const Json& ev) { events.push_back(ev); }, out, answers, &interrupt,
                                 [] { return 0.5; }),
              PumpEnd::silent);
    interrupt = true;
    EXPECT_EQ(pump_worker_output(lines, *child, [&](const Json&) {}, out, answers, &interrupt), PumpEnd::interrupted);
    child->kill();
  }
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["type"], "tick");
}

// The progress line on a terminal: shown below the test's line, rewritten at
// most twice a second, erased (cursor back to the end of the test's line)
// before the result, so the result completes that line as without it.
TEST(ProgressLine, RewrittenInPlaceAndErasedBeforeTheResult) {
  double clock = 100.0;
  std::ostringstream out;
  ProgressLine progress(out, true, [&] { return clock; });
  auto show = [&](const Json& ev) {
    progress.before(ev);
    console_emit(ev, out);
    progress.after(ev);
  };
  show(Json{{"type", "test_start"}, {"idx", 2}, {"total", 9}, {"name", "Simulação"}, {"dur", 90.0}});
  show(Json{{"type", "tick"}, {"elapsed", 1.0}, {"dur", 90.0}, {"fps", 143.24}, {"temp", 71.4}});
  clock += 0.3;  // too soon: not rewritten
  show(Json{{"type", "tick"}, {"elapsed", 1.3}, {"dur", 90.0}, {"fps", 140.0}});
  clock += 0.3;
  show(Json{{"type", "tick"}, {"elapsed", 61.0}, {"dur", 90.0}});
  show(Json{{"type", "test_end"}, {"idx", 2}, {"line", "PASSOU (1min30s)"}, {"erro", ""}});
  // Ticks after the end (none expected) show nothing.
  clock += 5;
  show(Json{{"type", "tick"}, {"elapsed", 1.0}, {"dur", 90.0}});
  EXPECT_EQ(out.str(),
            "[2/9] Simulação ... "
            "\n  1s de 1min30s | 143.2 FPS | 71 °C\x1b[K"
            "\r  1min01s de 1min30s\x1b[K"
            "\r\x1b[K\x1b[A\x1b[20C"
            "PASSOU (1min30s)\n");

  // Not a terminal: exactly the lines without progress.
  std::ostringstream plain, expected;
  ProgressLine off(plain, false, [&] { return clock; });
  for (const Json& ev : {Json{{"type", "test_start"}, {"idx", 1}, {"total", 1}, {"name", "ALU"}},
                         Json{{"type", "tick"}, {"elapsed", 1.0}, {"dur", 20.0}, {"fps", 60.0}},
                         Json{{"type", "test_end"}, {"line", "PASSOU (20s)"}, {"erro", ""}}}) {
    off.before(ev);
    console_emit(ev, plain);
    off.after(ev);
    console_emit(ev, expected);
  }
  EXPECT_EQ(plain.str(), expected.str());
}

}  // namespace
}  // namespace orv
