// The session driver with test functions of our own, in a real (tiny)
// window: statuses, events, the report folder, stop, resume, refusal,
// start-up failure and the hang watchdog.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <atomic>

#include "core/errors.hpp"
#include "core/util.hpp"
#include "loads/compute.hpp"
#include "loads/vram.hpp"
#include "platform/child_process.hpp"
#include "render/env.hpp"
#include "session/driver.hpp"
#include "session/recovery.hpp"
#include "sensors/live_csv.hpp"
#include "session/software_renderer.hpp"

#include <csignal>
#include <sys/stat.h>

namespace orv {
namespace {

namespace fs = std::filesystem;

// The process id in the name keeps test runs at the same time apart. The folder is only cleared,
// not created: the session makes it, and a test that writes there beforehand has to create it
// itself.
fs::path fresh_dir(const std::string& name) {
  fs::path d = fs::path(::testing::TempDir()) / ("orv_driver_" + name + "_" + std::to_string(current_pid()));
  fs::remove_all(d);
  return d;
}

// Plans one second for each id, in the given order. The PDF and the HUD are off to keep the runs
// short, and the fixed gpus list is what the stored report must later show as its adapters.
SessionConfig config_for(const fs::path& out, std::vector<std::string> ids) {
  SessionConfig cfg;
  cfg.output = out.string();
  cfg.total_seconds = 1;
  for (auto& id : ids) cfg.tests.push_back({id, 1.0});
  cfg.width = 96;
  cfg.height = 96;
  cfg.pdf = false;
  cfg.hud = false;
  cfg.gpus = std::vector<std::string>{"Placa de teste"};
  // These machines draw with Mesa's llvmpipe.
  cfg.allow_software_renderer = true;
  return cfg;
}

// Collects the events of a session in memory. The function from emit points back at this object,
// so the recorder must stay in place until run_session has returned.
struct Recorder {
  std::vector<Json> events;
  Emit emit() {
    return [this](const Json& ev) { events.push_back(ev); };
  }
  // Ticks are left out so that a whole event sequence can be compared exactly, however many of
  // them a run produced.
  std::vector<std::string> types() const {
    std::vector<std::string> t;
    for (const auto& e : events)
      if (e["type"] != "tick") t.push_back(e["type"]);
    return t;
  }
  std::vector<Json> of(const std::string& type) const {
    std::vector<Json> out;
    for (const auto& e : events)
      if (e["type"] == type) out.push_back(e);
    return out;
  }
};

// The segment budget each passing test found when it was called.
std::vector<std::pair<std::optional<double>, double>> budgets_seen;

// The well-behaved test. It notes how many seconds were left until segment_end next to the length
// it was given, beats once, and gives a stop request the chance to take effect. The average of
// 143.24 is there to show up as 143.2 in the result line.
TestOutput passing(Env& env, double dur) {
  budgets_seen.emplace_back(env.segment_end ? std::optional<double>(*env.segment_end - mono()) : std::nullopt, dur);
  env.tick(0.1, dur, 1);
  env.check_abort();
  TestOutput out;
  out.metrics["Quadros"] = 3;
  FrameRate f;
  f.avg = 143.24;
  f.min = 100;
  f.max = 160;
  out.fps = f;
  return out;
}
// The exception type decides the status: SkipTest gives IGNORADO with its text as the reason,
// where another exception gives FALHOU.
TestOutput skipping(Env&, double) { throw SkipTest("Requer OpenGL 4.3 (compute shaders)."); }
// Returns normally, so the failure has to come from the error count. The first list entry supplies
// the message: 12.34 s is printed as t=12.3s and 71.6 as 72 °C.
TestOutput wrong_results(Env&, double) {
  TestOutput out;
  out.errors = 2;
  Verification v;
  v.checks = 10;
  v.erros = 2;
  v.lista.push_back({12.34, "digest diferente do quadro de referência", 71.6, std::nullopt});
  out.verificacao = v;
  return out;
}
// The text has two lines on purpose: the event shows just the last one, the record keeps both.
TestOutput throwing(Env&, double) { throw std::runtime_error("linha 1\nfalha no shader"); }
// OpenGL does not throw; it stores the error until it is asked for. The returned output has no
// errors in it, so this fails only because the driver checks the OpenGL error state after the test
// function.
TestOutput gl_error(Env&, double) {
  glEnable(0xFFFF);  // an enum no driver knows
  return {};
}

// Reads the report back from disk, which proves what was written and not just what run_session
// returned. If the file is missing, the failure is noted and an empty Report comes back, so the
// caller goes on to its own checks.
Report stored_report(const fs::path& out) {
  auto j = read_json_file((out / "resultados.json").string());
  EXPECT_TRUE(j);
  return j ? j->get<Report>() : Report{};
}

// One run with a test function for each way a segment can end, so that statuses, messages, events
// and files can be checked together.
TEST(SessionDriver, StatusRulesEventsAndReportFolder) {
  auto out = fresh_dir("status");
  auto cfg = config_for(out, {"geometria", "fractal", "alu", "hotspot", "textura", "compute"});
  Catalogue cat = {{"geometria", passing}, {"fractal", skipping}, {"alu", wrong_results},
                   {"hotspot", throwing},  {"textura", gl_error}};  // "compute" left unbound
  Recorder rec;
  Control control(false);
  // The list is shared by all tests of this process that use passing, so it must be emptied for
  // the size check below to hold.
  budgets_seen.clear();
  auto report = run_session(cfg, rec.emit(), control, cat, mono);
  ASSERT_TRUE(report);
  // The test's clock started with the segment, planned length and all.
  ASSERT_EQ(budgets_seen.size(), 1u);
  ASSERT_TRUE(budgets_seen[0].first);
  // Time has passed between the start of the segment and the call, so the rest cannot exceed the
  // planned length. The slack of 10 seconds in the next check is for slow machines.
  EXPECT_LE(*budgets_seen[0].first, budgets_seen[0].second);
  EXPECT_GT(*budgets_seen[0].first, budgets_seen[0].second - 10);

  // A segment without a bound function still gets its start and end, so six planned tests give 3 +
  // 12 + 1 = 16 events.
  std::vector<std::string> expected = {"plan", "init", "sensors"};
  for (int i = 0; i < 6; ++i) {
    expected.push_back("test_start");
    expected.push_back("test_end");
  }
  expected.push_back("done");
  EXPECT_EQ(rec.types(), expected);

  const auto ends = rec.of("test_end");
  ASSERT_EQ(ends.size(), 6u);
  EXPECT_EQ(ends[0]["status"], "PASSOU");
  // rfind with position 0 looks at the beginning only, so a result of 0 means that the text starts
  // with the given words. The tests below use it the same way.
  EXPECT_EQ(ends[0]["line"].get<std::string>().rfind("PASSOU (", 0), 0u);
  EXPECT_NE(ends[0]["line"].get<std::string>().find(" | FPS 143.2"), std::string::npos);
  EXPECT_EQ(ends[1]["status"], "IGNORADO");
  EXPECT_EQ(ends[1]["erro"], "Requer OpenGL 4.3 (compute shaders).");
  EXPECT_EQ(ends[2]["status"], "FALHOU");
  EXPECT_EQ(ends[2]["erro"],
            "2 erro(s) de verificação de integridade. Primeiro: t=12.3s, temp=72 °C — digest diferente do quadro de "
            "referência");
  EXPECT_EQ(ends[3]["status"], "FALHOU");
  EXPECT_EQ(ends[3]["erro"], "falha no shader");
  EXPECT_EQ(ends[4]["status"], "FALHOU");
  EXPECT_EQ(ends[4]["erro"], "Erro OpenGL reportado pelo driver: GL_INVALID_ENUM");
  EXPECT_EQ(ends[5]["status"], "FALHOU");
  EXPECT_NE(ends[5]["erro"].get<std::string>().find("indisponível"), std::string::npos);

  const auto starts = rec.of("test_start");
  // The idx in events counts from 1, while the list here counts from 0: the third start carries
  // idx 3.
  EXPECT_EQ(starts[2]["idx"], 3);
  EXPECT_EQ(starts[2]["total"], 6);
  EXPECT_EQ(starts[2]["id"], "alu");

  // The failing records keep their full diagnostic; the metrics of the
  // passing one are copied from its output.
  EXPECT_EQ(report->results.size(), 6u);
  EXPECT_EQ(report->results[0].metrics["Quadros"], 3);
  EXPECT_NE(report->results[3].erro->find("linha 1\n"), std::string::npos);
  // The failure's kind reads as a type name, not the compiler's mangling.
  EXPECT_NE(report->results[3].erro->find("(exceção std::runtime_error):\n"), std::string::npos)
      << *report->results[3].erro;
  EXPECT_TRUE(report->results[2].verificacao);

  const auto done = rec.of("done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]["veredito"], "REPROVADO");
  // The four are alu, hotspot, textura and the unbound compute. The skipped fractal is not counted
  // as a failure.
  EXPECT_EQ(done[0]["summary"]["falhou"], 4);
  // With the PDF switched off both keys are still sent, as null, so a reader of the events can
  // rely on them being there.
  EXPECT_TRUE(done[0]["pdf"].is_null());
  EXPECT_TRUE(done[0]["pdf_msg"].is_null());
  EXPECT_TRUE(fs::exists(done[0]["html"].get<std::string>()));
  for (const char* f : {"resultados.json", "resultados.csv", "sensores.csv", "sensores_live.csv", "eventos.log"})
    EXPECT_TRUE(fs::exists(out / f)) << f;

  Report stored = stored_report(out);
  EXPECT_EQ(stored.results.size(), 6u);
  // This note is for runs cut short. A run that reached its end must not carry one, even with
  // failed tests in it.
  EXPECT_FALSE(stored.meta.observacao);
  EXPECT_EQ(stored.meta.config["Resolução da janela"], "96x96");
  EXPECT_EQ(stored.system.adaptadores, *cfg.gpus);
  auto log = read_text(out / "eventos.log").value_or("");
  // Allowed to run on the processor, the run still says the card was not
  // tested: in its start event and in its report.
  const Json init = rec.of("init")[0];
  // Whether the machine draws on a card or on the processor is not known beforehand, so the
  // renderer named in the init event decides which set of checks applies.
  if (software_renderer(init["gpu"].get<std::string>(), "", init["gl"].get<std::string>())) {
    EXPECT_EQ(init.value("aviso", "").rfind(SOFTWARE_RENDERER_HEADLINE, 0), 0u);
    EXPECT_NE(init.value("aviso", "").find("--allow-software-renderer"), std::string::npos);
    ASSERT_TRUE(stored.meta.renderizacao_software);
    EXPECT_NE(stored.meta.renderizacao_software->find("O que fazer:"), std::string::npos);
  } else {
    EXPECT_FALSE(init.contains("aviso"));
    EXPECT_FALSE(stored.meta.renderizacao_software);
  }
  EXPECT_NE(log.find("Plano: 6 segmentos, 1 rodada(s)"), std::string::npos);
  EXPECT_NE(log.find("INÍCIO [1/6]"), std::string::npos);
  EXPECT_NE(log.find("| ERRO: falha no shader"), std::string::npos);
}

// A stop ends the running segment and marks the rest, so the report still has one record for each
// of the five planned tests: two passed, one interrupted and two skipped.
TEST(SessionDriver, StopDuringThirdOfFiveSegments) {
  auto out = fresh_dir("stop");
  auto cfg = config_for(out, {"geometria", "fractal", "alu", "hotspot", "textura"});
  Control control(false);
  // The flag alone does nothing until the test looks at it. check_abort has to leave the function
  // here: if the empty output were returned instead, the segment would not end as INTERROMPIDO.
  TestFn stop_here = [&control](Env& env, double) -> TestOutput {
    control.stop.store(true);  // what the "stop" command does
    env.check_abort();
    return {};
  };
  Catalogue cat = {{"geometria", passing}, {"fractal", passing}, {"alu", stop_here},
                   {"hotspot", passing},  {"textura", passing}};
  Recorder rec;
  auto report = run_session(cfg, rec.emit(), control, cat, mono);
  ASSERT_TRUE(report);
  // The last two segments are recorded without being started, so they have no test_start event.
  EXPECT_EQ(rec.of("test_start").size(), 3u);
  EXPECT_EQ(rec.of("done").size(), 1u);
  ASSERT_EQ(report->results.size(), 5u);
  EXPECT_EQ(report->results[2].status, "INTERROMPIDO");
  EXPECT_EQ(report->results[2].erro, std::optional<std::string>("Interrompido pelo usuário"));
  for (int i : {3, 4}) {
    EXPECT_EQ(report->results[i].status, "IGNORADO");
    EXPECT_EQ(report->results[i].erro, std::optional<std::string>("Execução interrompida antes deste teste."));
  }
  EXPECT_EQ(stored_report(out).meta.observacao,
            std::optional<std::string>("Execução interrompida antes de concluir todos os testes."));
}

TEST(SessionDriver, ResumeSkipsRecordedSegmentsAndBrokenStateIsRefused) {
  auto out = fresh_dir("resume");
  auto cfg = config_for(out, {"geometria", "fractal", "alu"});
  Catalogue cat = {{"geometria", passing}, {"fractal", passing}, {"alu", passing}};
  {
    Recorder rec;
    Control control(false);
    ASSERT_TRUE(run_session(cfg, rec.emit(), control, cat, mono));
  }
  const std::string first_date = stored_report(out).meta.data;
  // Keep only the first two records, as a worker that hung in the third
  // segment would have left them.
  {
    Json j = read_json_file((out / "resultados.json").string()).value();
    j["results"].erase(2);
    j["meta"]["data"] = "01/01/2020 10:00:00";
    write_text_file((out / "resultados.json").string(), dump_json(j, 2));
  }
  cfg.resume_done = 2;
  {
    Recorder rec;
    Control control(false);
    auto report = run_session(cfg, rec.emit(), control, cat, mono);
    ASSERT_TRUE(report);
    auto starts = rec.of("test_start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["idx"], 3);
    EXPECT_EQ(starts[0]["total"], 3);
    EXPECT_EQ(report->results.size(), 3u);
    EXPECT_EQ(report->meta.data, "01/01/2020 10:00:00");
  }
  (void)first_date;
  // A truncated record: starting over would run the recorded tests again
  // (a failure could turn into a pass) and empty the live sensor file, so
  // the resume is refused with its reason and the folder left as it was.
  {
    auto text = read_text(out / "resultados.json").value();
    write_text_file((out / "resultados.json").string(), text.substr(0, text.size() / 2));
    const auto live_before = read_text(out / "sensores_live.csv").value_or("");
    Recorder rec;
    Control control(false);
    try {
      run_session(cfg, rec.emit(), control, cat, mono);
      ADD_FAILURE() << "the session started over";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("Não foi possível retomar a execução: "), std::string::npos) << e.what();
    }
    EXPECT_TRUE(rec.of("test_start").empty());
    // Byte for byte: read_text would trim a cut that ends in a space.
    EXPECT_EQ(read_file_bytes(out / "resultados.json").value(), text.substr(0, text.size() / 2));
    EXPECT_EQ(read_text(out / "sensores_live.csv").value_or(""), live_before);
    EXPECT_NE(read_text(out / "eventos.log").value_or("").find("Não foi possível carregar o estado anterior ("),
              std::string::npos);
  }
}

// A worker that dies right after a test_end must not lose that test: by
// the time the parent hears of the end, the record is in the folder (or
// the event says it is not).
TEST(SessionDriver, TestEndComesOnlyOnceTheRecordIsInTheFolder) {
  auto out = fresh_dir("order");
  auto cfg = config_for(out, {"geometria", "fractal"});
  std::vector<std::size_t> stored_at_end;
  Emit emit = [&](const Json& ev) {
    if (ev["type"] == "test_end") {
      auto j = read_json_file((out / "resultados.json").string());
      stored_at_end.push_back(j ? (*j)["results"].size() : 0);
      EXPECT_EQ(ev.value("gravado", false), true);
    }
  };
  Control control(false);
  ASSERT_TRUE(run_session(cfg, emit, control, {{"geometria", wrong_results}, {"fractal", passing}}, mono));
  EXPECT_EQ(stored_at_end, (std::vector<std::size_t>{1, 2}));
}

// After a stop the worker writes its final report (the running test
// INTERROMPIDO, the rest IGNORADO, the interruption note) and may then be
// killed while its PDF is made: the recovery that follows adds nothing a
// second time and keeps the note.
TEST(SessionDriver, RecoveryAfterAKillFollowingAStopRecordsNothingTwice) {
  auto out = fresh_dir("stopkill");
  auto cfg = config_for(out, {"geometria", "fractal", "alu"});
  Control control(false);
  control.stop.store(true);
  ASSERT_TRUE(run_session(cfg, [](const Json&) {}, control, {{"geometria", passing}}, mono));
  const Report before = stored_report(out);
  ASSERT_EQ(before.results.size(), 3u);
  ASSERT_EQ(before.meta.observacao, "Execução interrompida antes de concluir todos os testes.");
  Json current{{"type", "test_start"}, {"id", "geometria"}, {"name", before.results[0].nome}, {"t", 1.0}};
  auto rec = recover_crashed(out, current, 2.0, 137, {before.results[1].nome, before.results[2].nome}, false);
  ASSERT_TRUE(rec);
  const Report after = stored_report(out);
  ASSERT_EQ(after.results.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(after.results[i].status, before.results[i].status) << i;
  ASSERT_TRUE(after.meta.observacao);
  EXPECT_NE(after.meta.observacao->find("Execução interrompida antes de concluir todos os testes."), std::string::npos);
  EXPECT_NE(after.meta.observacao->find(RECOVERED_OBS), std::string::npos);
}

// A worker that dies after its last test was recorded (writing the final
// report, starting the PDF export): the plan ran to its end and nothing
// failed, and the death outside any test is worth telling. The rebuilt
// report carries it as an observation on the last test, so its verdict is
// APROVADO COM OBSERVAÇÕES; a plan that did not run to its end (stopped)
// gets no such observation.
TEST(SessionDriver, RecoveryAfterTheLastTestTellsOfTheDeathAsAnObservation) {
  auto out = fresh_dir("afterlast");
  auto cfg = config_for(out, {"geometria", "fractal"});
  Control control(false);
  ASSERT_TRUE(run_session(cfg, [](const Json&) {}, control, {{"geometria", passing}, {"fractal", passing}}, mono));
  ASSERT_EQ(stored_report(out).summary.veredito, V_APROVADO);
  auto rec = recover_crashed(out, std::nullopt, 9.0, 139, {}, false);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->summary.veredito, V_APROVADO_OBS);
  const Report after = stored_report(out);
  EXPECT_EQ(after.summary.veredito, V_APROVADO_OBS);
  ASSERT_EQ(after.results.size(), 2u);
  EXPECT_TRUE(after.results[0].warnings.empty());
  ASSERT_EQ(after.results[1].warnings.size(), 1u);
  EXPECT_EQ(after.results[1].warnings[0].rfind("O processo de teste terminou inesperadamente (código 139) depois do "
                                               "último teste",
                                               0),
            0u)
      << after.results[1].warnings[0];
  // Rebuilt once more (the history rebuilt, a second recovery): told once.
  ASSERT_TRUE(recover_crashed(out, std::nullopt, 9.0, 139, {}, false));
  EXPECT_EQ(stored_report(out).results[1].warnings.size(), 1u);

  auto stopped = fresh_dir("afterlast_stopped");
  auto scfg = config_for(stopped, {"geometria", "fractal"});
  Control stop(false);
  stop.stop.store(true);
  ASSERT_TRUE(run_session(scfg, [](const Json&) {}, stop, {{"geometria", passing}}, mono));
  auto srec = recover_crashed(stopped, std::nullopt, 9.0, 139, {}, false);
  ASSERT_TRUE(srec);
  EXPECT_EQ(srec->summary.veredito, V_INCOMPLETO);
  for (const auto& r : stored_report(stopped).results) EXPECT_TRUE(r.warnings.empty()) << r.nome;
}

// A worker whose own watchdog ended it in its set-up (a phase that never
// returned, status 75) hung there: its record says so, not that it ended
// unexpectedly.
TEST(SessionDriver, ASetUpEndedByTheWorkersOwnWatchdogIsRecordedAsAHang) {
  auto out = fresh_dir("setuphang");
  auto cfg = config_for(out, {"geometria"});
  Control control(false);
  ASSERT_TRUE(run_session(cfg, [](const Json&) {}, control, {{"geometria", passing}}, mono));
  RunSupervisor sup;
  sup.begin_run();
  sup.observe(Json{{"type", "plan"},
                   {"segments", Json::array({Json{{"name", "A"}, {"dur", 1}, {"kind", "internal"}},
                                             Json{{"name", "B"}, {"dur", 1}, {"kind", "internal"}}})}});
  sup.observe(Json{{"type", "hung"}, {"idx", 0}, {"done", 0}, {"name", "abertura da janela de teste e do contexto OpenGL"},
                   {"fase", true}, {"gravado", false}});
  ExitPlan p = sup.on_exit(75);
  ASSERT_EQ(p.step, ExitStep::record_crash);
  ASSERT_TRUE(recover_crashed(out, p.test, p.last_t, p.code, {}, false));
  const Report after = stored_report(out);
  ASSERT_EQ(after.results.size(), 2u);
  EXPECT_EQ(after.results[1].id, SETUP_ID);
  EXPECT_EQ(after.results[1].status, ST_FALHOU);
  EXPECT_EQ(after.results[1].erro->rfind("O processo de teste travou na preparação, em \"abertura da janela de teste e "
                                         "do contexto OpenGL\", e foi encerrado pelo seu vigia",
                                         0),
            0u)
      << *after.results[1].erro;
}

TEST(SessionDriver, PartialReportThatCannotBeWrittenIsLoggedAndTheSessionGoesOn) {
  auto out = fresh_dir("partial");
  auto cfg = config_for(out, {"geometria", "fractal"});
  // A folder where the record file should go makes the partial report
  // after the first segment fail; the second test clears it again.
  TestFn block = [&out](Env& env, double dur) {
    fs::remove(out / "resultados.json");
    fs::create_directories(out / "resultados.json" / "x");
    return passing(env, dur);
  };
  TestFn unblock = [&out](Env& env, double dur) {
    fs::remove_all(out / "resultados.json");
    return passing(env, dur);
  };
  Recorder rec;
  Control control(false);
  auto report = run_session(cfg, rec.emit(), control, {{"geometria", block}, {"fractal", unblock}}, mono);
  ASSERT_TRUE(report);
  ASSERT_EQ(rec.of("test_end").size(), 2u);
  // The parent learns that the first record is not in the folder.
  EXPECT_EQ(rec.of("test_end")[0]["gravado"], false);
  EXPECT_EQ(rec.of("test_end")[1]["gravado"], true);
  EXPECT_EQ(rec.of("done").size(), 1u);
  EXPECT_EQ(stored_report(out).results.size(), 2u);
  EXPECT_NE(read_text(out / "eventos.log").value_or("").find("Falha ao gravar relatório parcial: "), std::string::npos);
}

// A card that computes wrong from its first dispatch and has a memory bit
// stuck at 1: the real loads, damaged only through their read-back seams,
// run a real session whose report names each fault in plain words, still
// shows every detector proved, and gives REPROVADO in both modes. With
// ORV_KEEP_REPORTS=folder the report folders are kept for a look.
TEST(SessionDriver, CorruptedCardRunExplainsEachFaultInTheReport) {
  const Catalogue& builtin = builtin_catalogue();
  // Returns a copy of the built-in function with this id. An id that is missing from the catalogue
  // throws, which fails the test instead of running a plan with a hole in it.
  auto find = [&](const std::string& id) {
    for (const auto& [name, fn] : builtin)
      if (name == id) return fn;
    throw std::runtime_error(id);
  };
  // Each load runs a second or two, whatever its planned segment.
  auto short_segment = [](Env& env) { env.segment_end = mono() + 1.0; };
  const TestFn alu = find("alu");
  const Catalogue cat = {
      {"alu",
       [=](Env& env, double) {
         short_segment(env);
         return alu(env, 1.0);
       }},
      {"compute",
       [=](Env& env, double) {
         short_segment(env);
         ComputeHooks hooks;
         // Every third result 1 % off, the same in every read-back.
         hooks.readback = [](std::span<std::uint8_t> bytes) {
           // The offset moves by 12 bytes and a float takes 4, so results 0, 3, 6 and so on are
           // changed, for example from 2.0 to 2.02. The loop condition keeps the last copy inside
           // the buffer.
           for (std::size_t at = 0; at + 4 <= bytes.size(); at += 12) {
             float v = 0;
             // The buffer is plain bytes, so the float is copied out and back. Reading it through
             // a float pointer would break the aliasing and alignment rules of C++.
             std::memcpy(&v, bytes.data() + at, 4);
             v *= 1.01f;
             std::memcpy(bytes.data() + at, &v, 4);
           }
         };
         return test_compute(env, 1.0, hooks);
       }},
      {"vram",
       [=](Env& env, double) {
         VramHooks hooks;
         // Bit 4 of every 4096th word of block 1 reads as 1.
         hooks.readback = [](std::int64_t block, std::size_t, std::span<std::uint32_t> words) {
           // The mask 0x10 is 1 shifted left by 4. A word with bit 4 clear changes, as 0x00 to
           // 0x10, while one that already has it set stays right. So every wrong bit went from 0
           // to 1, which is what the report must say below.
           if (block == 1)
             for (std::size_t k = 0; k < words.size(); k += 4096) words[k] |= 0x10;
         };
         short_segment(env);
         return test_vram(env, 1.5, hooks);
       }},
  };
  // Without the variable this is null, and then neither a PDF is made nor a folder copied.
  const char* keep = std::getenv("ORV_KEEP_REPORTS");
  for (const char* mode : {"tecnico", "cliente"}) {
    SCOPED_TRACE(mode);
    auto out = fresh_dir(std::string("corrupted_") + mode);
    auto cfg = config_for(out, {"alu", "compute", "vram"});
    cfg.total_seconds = 9;
    cfg.vram_limit_mb = 256;
    cfg.modo = mode;
    cfg.pdf = keep != nullptr;
    Recorder rec;
    Control control(false);
    auto report = run_session(cfg, rec.emit(), control, cat, mono);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->summary.veredito, "REPROVADO");
    const auto done = rec.of("done");
    ASSERT_EQ(done.size(), 1u);
    const std::string html = read_text(utf8_path(done[0]["html"].get<std::string>())).value_or("");
    // The two modes write different reports from the same faults: the explanations must be in
    // both, the raw table of bits in the technician's alone.
    const bool client = std::string_view(mode) == "cliente";
    // Counts how often a text occurs in the page. The exact counts below catch an explanation that
    // is repeated as well as one that is missing.
    auto count = [&](std::string_view what) {
      int n = 0;
      for (std::size_t at = html.find(what); at != std::string::npos; at = html.find(what, at + 1)) ++n;
      return n;
    };
    // The corruption is applied to the data read back from the card. If it also reached the
    // self-check of a detector, that check would fail and fewer than three would be proved.
    EXPECT_EQ(count("✓ Detector comprovado"), 3) << "one per test: the faults are in the card, not the checks";
    EXPECT_EQ(count("Detector não comprovado"), 0);
    EXPECT_GE(count(COMPUTE_INEXACT), 1);
    EXPECT_EQ(count("Um bit fixo na mesma posição em todos os erros (bit 4)"), 1);
    EXPECT_EQ(count("Todos os bits errados passaram de 0 para 1."), 1);
    EXPECT_EQ(count("Bits trocados"), client ? 0 : 1) << "the raw table is the technician's";
    if (keep) {
      // With an error code the copy does not throw, so an unwritable target folder cannot fail the
      // test.
      std::error_code ec;
      fs::copy(out, fs::path(keep) / mode, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    }
  }
}

// An unknown id leaves nothing to run, which is an error with no report. An external tool is a
// real entry of the plan, so it gets a report even though the session does not run it.
TEST(SessionDriver, EmptyPlanAndExternalOnlyPlan) {
  {
    auto out = fresh_dir("empty");
    auto cfg = config_for(out, {"nao_existe"});
    Recorder rec;
    Control control(false);
    EXPECT_FALSE(run_session(cfg, rec.emit(), control, {}, mono));
    // The error is the sole event: not even a plan is announced.
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0], (Json{{"type", "error"}, {"text", "Nenhum teste selecionado."}}));
    EXPECT_FALSE(fs::exists(out / "resultados.json"));
  }
  {
    auto out = fresh_dir("external");
    auto cfg = config_for(out, {"ext:bench"});
    cfg.external_tools = Json::array({Json{{"id", "bench"}, {"name", "Bench de fora"}}});
    Recorder rec;
    Control control(false);
    auto report = run_session(cfg, rec.emit(), control, {}, mono);
    ASSERT_TRUE(report);
    // There is no init event, since a plan with external entries alone needs no OpenGL. The entry
    // is found by the part of its id after "ext:".
    EXPECT_EQ(rec.types(), (std::vector<std::string>{"plan", "sensors", "test_start", "test_end", "done"}));
    ASSERT_EQ(report->results.size(), 1u);
    EXPECT_EQ(report->results[0].status, "IGNORADO");
    EXPECT_EQ(report->results[0].erro, std::optional<std::string>(EXTERNAL_SKIP_MSG));
  }
}

// Software rendering is allowed by config_for, so the refusal comes from the mismatch between the
// selected card and the one OpenGL opened on. Results measured on the wrong card would be worse
// than none, so the run ends without a report.
TEST(SessionDriver, RendererOnAnotherCardRefusesTheRun) {
  auto out = fresh_dir("refuse");
  auto cfg = config_for(out, {"geometria"});
  GpuEntry nv;
  nv.name = "NVIDIA GeForce RTX 4070";
  nv.vendor = "nvidia";
  cfg.gpu = nv;
  Recorder rec;
  Control control(false);
  EXPECT_FALSE(run_session(cfg, rec.emit(), control, {{"geometria", passing}}, mono));
  EXPECT_EQ(rec.types(), (std::vector<std::string>{"plan", "init", "aborted"}));
  const std::string reason = rec.of("aborted")[0]["reason"];
  EXPECT_NE(reason.find("mas a GPU selecionada é \"NVIDIA GeForce RTX 4070\" ("), std::string::npos);
  EXPECT_NE(reason.find("). Nenhum teste foi executado.\n\nComo resolver:"), std::string::npos);
  // The title is what tells this refusal from the one for software rendering, which does carry it.
  EXPECT_FALSE(rec.of("aborted")[0].contains("title"));
  EXPECT_FALSE(fs::exists(out / "resultados.json"));
  EXPECT_NE(read_text(out / "eventos.log").value_or("").find("ABORTADO: O OpenGL abriu na GPU"), std::string::npos);
}

// Unlike the refusal for a wrong card, this one still ends with done and writes a report. Its
// verdict is INCOMPLETO, as no test has shown anything good or bad about the card.
TEST(SessionDriver, SoftwareRendererWithoutTheOptionCertifiesNothing) {
  auto out = fresh_dir("software");
  auto cfg = config_for(out, {"geometria", "fractal"});
  cfg.allow_software_renderer = false;
  // Counts calls of the test functions, since statuses alone would not show that a test ran and
  // had its result thrown away.
  int calls = 0;
  TestFn counted = [&calls](Env& env, double dur) {
    ++calls;
    return passing(env, dur);
  };
  Recorder rec;
  Control control(false);
  auto report = run_session(cfg, rec.emit(), control, {{"geometria", counted}, {"fractal", counted}}, mono);
  // The renderer is known only once the session has opened its window, so the decision to skip
  // this test has to come after the run.
  const Json init = rec.of("init").at(0);
  if (!software_renderer(init["gpu"].get<std::string>(), "", init["gl"].get<std::string>()))
    GTEST_SKIP() << "OpenGL is on a graphics card here";
  ASSERT_TRUE(report);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(rec.types(), (std::vector<std::string>{"plan", "init", "aborted", "done"}));
  const std::string reason = rec.of("aborted")[0]["reason"];
  EXPECT_EQ(reason.rfind(SOFTWARE_RENDERER_HEADLINE, 0), 0u);
  EXPECT_NE(reason.find("Nenhum teste foi executado.\n\nO que fazer:"), std::string::npos);
  EXPECT_EQ(rec.of("aborted")[0]["title"], SOFTWARE_RENDERER_HEADLINE);
  EXPECT_EQ(rec.of("done")[0]["veredito"], "INCOMPLETO");
  // Both planned tests are listed as skipped with the same reason, so the report shows what was
  // left out.
  ASSERT_EQ(report->results.size(), 2u);
  for (const auto& r : report->results) {
    EXPECT_EQ(r.status, "IGNORADO");
    EXPECT_EQ(r.erro, SOFTWARE_RENDERER_SKIP);
  }
  Report stored = stored_report(out);
  EXPECT_EQ(stored.summary.veredito, "INCOMPLETO");
  ASSERT_TRUE(stored.meta.renderizacao_software);
  EXPECT_EQ(stored.meta.renderizacao_software->rfind(SOFTWARE_RENDERER_HEADLINE, 0), 0u);
  EXPECT_NE(read_text(out / "eventos.log").value_or("").find("ABORTADO: Renderização por software"),
            std::string::npos);
}

TEST(SessionDriver, OpenGlStartupFailureLeavesOneInitRecord) {
  auto out = fresh_dir("noinit");
  auto cfg = config_for(out, {"geometria", "fractal"});
  // Copied into a string because the pointer from getenv may no longer be valid once the
  // environment changes.
  std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  Recorder rec;
  Control control(false);
  auto report = run_session(cfg, rec.emit(), control, {{"geometria", passing}, {"fractal", passing}}, mono);
  // Put back before the first check that could leave the function: later tests in this process
  // need the display for their own window. A variable that was not set stays unset.
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  ASSERT_TRUE(report);
  // The sensors event still comes although there was no window, but no segment starts.
  EXPECT_EQ(rec.types(), (std::vector<std::string>{"plan", "sensors", "done"}));
  // One record named init stands for the whole failed start. The two planned tests get none of
  // their own, and the verdict is REPROVADO because of this record.
  ASSERT_EQ(report->results.size(), 1u);
  EXPECT_EQ(report->results[0].id, "init");
  EXPECT_EQ(report->results[0].nome, "Inicialização do OpenGL");
  EXPECT_EQ(report->results[0].status, "FALHOU");
  EXPECT_EQ(rec.of("done")[0]["veredito"], "REPROVADO");
}

// Without the rendering components no window is tried: one start-up
// record whose last line names what is missing and how to install it.
TEST(SessionDriver, MissingRenderingComponentsGiveTheDependencyRecord) {
  auto out = fresh_dir("deps");
  auto cfg = config_for(out, {"geometria", "fractal"});
  Recorder rec;
  Control control(false);
  // The last argument carries the loader's message about the missing library. It must appear
  // unchanged in the record, followed by the install hint.
  auto report = run_session(cfg, rec.emit(), control, {{"geometria", passing}, {"fractal", passing}}, mono,
                            "libGL.so.1: cannot open shared object file");
  ASSERT_TRUE(report);
  EXPECT_EQ(rec.types(), (std::vector<std::string>{"plan", "sensors", "done"}));
  ASSERT_EQ(report->results.size(), 1u);
  EXPECT_EQ(report->results[0].id, "init");
  EXPECT_EQ(report->results[0].status, "FALHOU");
  EXPECT_EQ(last_line(*report->results[0].erro).rfind(
                "Dependência ausente: libGL.so.1: cannot open shared object file. Instale: ", 0),
            0u)
      << *report->results[0].erro;
}

// An output folder that cannot exist (a file stands in its path) fails the
// session at once with a message naming the folder and the reason.
TEST(SessionDriver, OutputUnderARegularFileFailsWithItsReason) {
  auto base = fresh_dir("under_file");
  // Needed because fresh_dir only clears the folder, and the file that blocks the path has to be
  // placed in it.
  fs::create_directories(base);
  std::ofstream(base / "arquivo") << "x";
  auto cfg = config_for(base / "arquivo" / "saida", {"geometria"});
  Recorder rec;
  Control control(false);
  // Caught by hand because the whole message is compared, folder and reason included. FAIL covers
  // the case where nothing is thrown.
  try {
    run_session(cfg, rec.emit(), control, {{"geometria", passing}}, mono);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "não foi possível gravar na pasta " + (base / "arquivo" / "saida").string() +
                                         ": parte do caminho é um arquivo, não uma pasta");
  }
  // The folder is tested before the first event, so a listener sees no plan for a session that
  // cannot store its results.
  EXPECT_TRUE(rec.events.empty());
}

// A resumed worker's clock starts at zero; the earlier worker's rows must
// not fall inside the time window of a segment run now.
TEST(SessionDriver, ResumedWorkerContinuesTheRunsClock) {
  auto out = fresh_dir("clock");
  auto cfg = config_for(out, {"geometria", "fractal"});
  Catalogue cat = {{"geometria", passing}, {"fractal", passing}};
  {
    Recorder rec;
    Control control(false);
    ASSERT_TRUE(run_session(cfg, rec.emit(), control, cat, mono));
  }
  // As an earlier worker that ran for a long while would have left them:
  // its times far beyond this process's clock.
  const double shift = now() + 5000;
  // The latest time found in the old data, taken from the end of the first segment and from the
  // live rows. The segment run now has to begin after it.
  double old_latest = 0;
  {
    Json j = read_json_file((out / "resultados.json").string()).value();
    // Leaves just the first record, in line with resume_done = 1 below, so the second segment is
    // the one to be run.
    j["results"].erase(1);
    // Start times and samples move by the same amount, so the old segment keeps its own samples.
    // With a shift of 5003, a start at 2 becomes 5005.
    j["results"][0]["inicio"] = j["results"][0]["inicio"].get<double>() + shift;
    old_latest = j["results"][0]["inicio"].get<double>() + j["results"][0]["duracao"].get<double>();
    for (auto& smp : j["samples"]) smp["t"] = smp["t"].get<double>() + shift;
    write_text_file((out / "resultados.json").string(), dump_json(j));
    std::string live;
    // The live file keeps its own copy of the samples and must be shifted too, or the two sources
    // would disagree about the earlier worker's clock.
    for (auto smp : load_live_csv(out / "sensores_live.csv")) {
      smp.t += shift;
      old_latest = std::max(old_latest, smp.t);
      live += format_live_line(smp);
    }
    write_text_file(out / "sensores_live.csv", std::string(LIVE_HEADER) + "\n" + live);
  }
  cfg.resume_done = 1;
  Recorder rec;
  Control control(false);
  auto report = run_session(cfg, rec.emit(), control, cat, mono);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->results.size(), 2u);
  EXPECT_GT(report->results[1].inicio, old_latest);
  // The time in the event and the start in the record must both be on the continued clock, because
  // recovery takes the start of a crashed segment from the event.
  EXPECT_GT(rec.of("test_start").at(0)["t"].get<double>(), old_latest);
  ASSERT_FALSE(report->samples.empty());
  // Old and new samples end up in one list ordered by time. Equal times are allowed.
  for (std::size_t i = 1; i < report->samples.size(); ++i)
    EXPECT_LE(report->samples[i - 1].t, report->samples[i].t) << i;
}

// Typing a score may take longer than the hang limit: the watchdog must
// not guard the question. The user here answers well after the limit; a
// watchdog still armed would record a hang and end the process with 75.
TEST(SessionDriverDeathTest, ScoreTypedAfterTheStallLimitIsNoHang) {
  // In this style the child starts the test program afresh instead of only forking, which avoids
  // trouble with threads that already run in the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto out = fresh_dir("score");
  auto cfg = config_for(out, {"geometria"});
  // A limit of one second against an answer after 4.5 seconds, on a clock that also jumps ahead by
  // 1000 seconds once the question is asked.
  cfg.stall_seconds = 1;
  // The exit code tells the outcomes apart: 0 when the score was stored with a passed test, 3 when
  // the report is wrong, and 75 when the watchdog took the wait for a hang.
  EXPECT_EXIT(
      {
        Control control(true);
        std::atomic<bool> asked{false};
        TestFn asks = [](Env& env, double dur) {
          TestOutput o = passing(env, dur);
          o.ask_score = "Ferramenta X";
          return o;
        };
        Emit emit = [&](const Json& ev) {
          if (ev["type"] != "ask_score") return;
          asked = true;
          // A slow typist: two watchdog rounds pass before the answer.
          std::this_thread::sleep_for(std::chrono::milliseconds(4500));
          control.push_score("123");
        };
        // From the question on, the clock says the test went silent long ago.
        MonoClock clock = [&] { return mono() + (asked ? 1000.0 : 0.0); };
        auto report = run_session(cfg, emit, control, {{"geometria", asks}}, clock);
        const bool stored = report && report->results.size() == 1 &&
                            report->results[0].status == "PASSOU" &&
                            report->results[0].metrics["Pontuação informada pelo usuário"] == "123";
        std::exit(stored ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

// Outside the tests the watchdog holds every phase to its time: here the
// partial report's write never returns (its temporary is a pipe nobody
// reads, as on a disk that stopped answering). The worker says which phase
// hung, without claiming a record it could not write, and ends with 75.
TEST(SessionDriverDeathTest, PhaseStuckOutsideATestEndsTheWorker) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path out = fs::path(::testing::TempDir()) / "orv_driver_phase";
  if (GTEST_FLAG_GET(internal_run_death_test).empty()) fs::remove_all(out);
  fs::create_directories(out);
  const fs::path events_file = out / "events.jsonl";
  auto cfg = config_for(out, {"geometria", "fractal"});
  cfg.stall_seconds = 1;
  EXPECT_EXIT(
      {
        std::atomic<double> returned{0};
        TestFn jams = [&](Env& env, double dur) {
          ::mkfifo((out / "resultados.json.tmp").c_str(), 0600);
          TestOutput o = passing(env, dur);
          returned = mono();
          return o;
        };
        // Half a second into the write, the clock says the phase's limit
        // passed long ago (no need to wait it out).
        MonoClock clock = [&] {
          const double r = returned.load();
          return mono() + (r > 0 && mono() - r > 0.5 ? 1000.0 : 0.0);
        };
        Emit emit = [&](const Json& ev) {
          std::ofstream(events_file, std::ios::app) << dump_json(ev) << "\n";
        };
        Control control(false);
        run_session(cfg, emit, control, {{"geometria", jams}, {"fractal", passing}}, clock);
        std::exit(0);
      },
      ::testing::ExitedWithCode(75), "");
  fs::remove(out / "resultados.json.tmp");
  auto lines = split_lines(read_text(events_file).value_or(""));
  ASSERT_FALSE(lines.empty());
  Json last = parse_json(lines.back());
  EXPECT_EQ(last, (Json{{"type", "hung"}, {"idx", 0}, {"done", 0}, {"name", "gravação do relatório parcial"},
                        {"fase", true}, {"gravado", false}}));
  EXPECT_NE(read_text(out / "eventos.log").value_or("").find("TRAVAMENTO em \"gravação do relatório parcial\""),
            std::string::npos);
}

// The watchdog ends the process: run it in a child (a death test) whose
// test function starts a helper process and then stops beating.
TEST(SessionDriverDeathTest, SilentTestIsRecordedHungAndTheProcessEnds75) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child re-runs this body from the top: the folder is named without
  // the process id and emptied only by the parent.
  const fs::path out = fs::path(::testing::TempDir()) / "orv_driver_hang";
  if (GTEST_FLAG_GET(internal_run_death_test).empty()) fs::remove_all(out);
  fs::create_directories(out);
  const fs::path events_file = out / "events.jsonl";
  const fs::path helper_pid = out / "helper.pid";
  auto cfg = config_for(out, {"geometria", "fractal"});
  cfg.stall_seconds = 1;
  EXPECT_EXIT(
      {
        TestFn silent = [&](Env& env, double) -> TestOutput {
          auto helper = ChildProcess::start({{"/bin/sleep", "120"}, {}});
          std::ofstream(helper_pid) << helper->pid();
          env.check_abort();
          std::this_thread::sleep_for(std::chrono::seconds(30));
          return {};
        };
        Emit emit = [&](const Json& ev) {
          std::ofstream(events_file, std::ios::app) << dump_json(ev) << "\n";
        };
        Control control(false);
        run_session(cfg, emit, control, {{"geometria", passing}, {"fractal", silent}}, mono);
        std::exit(0);
      },
      ::testing::ExitedWithCode(75), "");

  Report stored = stored_report(out);
  ASSERT_EQ(stored.results.size(), 2u);
  const auto& hung = stored.results[1];
  EXPECT_EQ(hung.status, "FALHOU");
  EXPECT_EQ(hung.id, "fractal");
  EXPECT_EQ(hung.warnings, std::vector<std::string>{WATCHDOG_WARNING});
  EXPECT_EQ(hung.erro->rfind("A GPU/driver parou de responder por mais de 1 s durante este teste", 0), 0u);
  EXPECT_EQ(stored.summary.veredito, "REPROVADO");

  auto lines = split_lines(read_text(events_file).value_or(""));
  ASSERT_FALSE(lines.empty());
  Json last = parse_json(lines.back());
  EXPECT_EQ(last, (Json{{"type", "hung"}, {"idx", 2}, {"done", 2}, {"name", "Shader de fragmento — Fractal"},
                        {"gravado", true}}));
  EXPECT_NE(read_text(out / "eventos.log").value_or("").find("TRAVAMENTO em Shader de fragmento — Fractal"),
            std::string::npos);

  auto pid_text = read_text(helper_pid);
  ASSERT_TRUE(pid_text);
  EXPECT_FALSE(process_alive(std::stoi(*pid_text)));
}

// A worker killed in its second segment leaves the first one's report and
// the live sensor file; recovery turns that folder into a final report.
TEST(SessionDriverDeathTest, RecoverCrashedOnTheFolderOfAKilledWorker) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path out = fs::path(::testing::TempDir()) / "orv_driver_crash";
  if (GTEST_FLAG_GET(internal_run_death_test).empty()) fs::remove_all(out);
  fs::create_directories(out);
  const fs::path events_file = out / "events.jsonl";
  auto cfg = config_for(out, {"geometria", "fractal", "alu"});
  // Recovery is not given the configuration. The name can reach the final report only through the
  // metadata the worker stored after its first segment, which is checked further down.
  cfg.arquivo = "relatorio_os";
  // SIGKILL cannot be caught, so the worker gets no chance to write anything more. What recovery
  // finds is what was on disk at that moment.
  EXPECT_EXIT(
      {
        TestFn dies = [](Env&, double) -> TestOutput {
          std::raise(SIGKILL);
          return {};
        };
        Emit emit = [&](const Json& ev) { std::ofstream(events_file, std::ios::app) << dump_json(ev) << "\n"; };
        Control control(false);
        run_session(cfg, emit, control, {{"geometria", passing}, {"fractal", dies}, {"alu", passing}}, mono);
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");

  // Keeps the last test_start in the file, which names the segment that was running at the end.
  // Lines that cannot be parsed are passed over, as a killed writer may leave one behind.
  std::optional<Json> current;
  for (const auto& line : split_lines(read_text(events_file).value_or("")))
    if (auto ev = try_parse_json(line); ev && (*ev)["type"] == "test_start") current = ev;
  ASSERT_TRUE(current);
  ASSERT_EQ((*current)["idx"], 2);
  const double t = (*current)["t"].get<double>();

  // The arguments are the running segment, the time of death, the exit code and the names of the
  // tests still to come. 137 is 128 + 9, the shell's way to report a process ended by signal 9.
  auto rec = recover_crashed(out, current, t + 3.0, 137, {"Shader de ALU (seno/cosseno)"}, false);
  ASSERT_TRUE(rec);
  EXPECT_TRUE(fs::exists(rec->html));
  EXPECT_FALSE(rec->pdf);
  EXPECT_EQ(rec->summary.veredito, "REPROVADO");
  Report stored = stored_report(out);
  ASSERT_EQ(stored.results.size(), 3u);
  EXPECT_EQ(stored.results[0].status, "PASSOU");
  const auto& crash = stored.results[1];
  EXPECT_EQ(crash.id, "fractal");
  EXPECT_EQ(crash.status, "FALHOU");
  EXPECT_DOUBLE_EQ(crash.inicio, t);
  // The length is the time of death minus the start from the event: (t + 3) - t = 3 seconds.
  EXPECT_DOUBLE_EQ(crash.duracao, 3.0);
  EXPECT_EQ(crash.warnings, std::vector<std::string>{CRASH_WARNING});
  EXPECT_EQ(crash.erro->rfind("O processo de teste terminou inesperadamente (código 137) durante este teste", 0), 0u);
  // The dead worker could not sum up its own sensors, so these figures have to come from the
  // samples it left behind.
  EXPECT_TRUE(crash.sensors);
  // Just a name was passed for the test that did not run, so its id is a dash.
  EXPECT_EQ(stored.results[2].id, "-");
  EXPECT_EQ(stored.results[2].status, "IGNORADO");
  EXPECT_EQ(stored.results[2].erro, std::optional<std::string>(NEVER_RAN_ERRO));
  EXPECT_EQ(stored.meta.observacao, std::optional<std::string>(RECOVERED_OBS));
  EXPECT_EQ(stored.meta.arquivo, std::optional<std::string>("relatorio_os"));
  EXPECT_FALSE(stored.samples.empty());

  // After that, nothing running: a final summary of what is there; a
  // current segment without its time starts and ends at the last time.
  Json no_t = {{"type", "test_start"}, {"id", "alu"}, {"name", "ALU"}};
  // The second call works on the folder that is already recovered and adds a fourth record to the
  // three. With no start time in the event, the last time 99.0 serves as both start and end, hence
  // a length of zero.
  auto again = recover_crashed(out, no_t, 99.0, 1, {}, false);
  ASSERT_TRUE(again);
  Report after = stored_report(out);
  ASSERT_EQ(after.results.size(), 4u);
  EXPECT_DOUBLE_EQ(after.results[3].inicio, 99.0);
  EXPECT_DOUBLE_EQ(after.results[3].duracao, 0.0);

  // A worker that died in its first segment left no record: nothing to do.
  const fs::path empty = out / "vazio";
  fs::create_directories(empty);
  // There is a running segment here but no stored report to add it to, so recovery returns nothing
  // and must not create a file either.
  EXPECT_FALSE(recover_crashed(empty, current, t, 1, {}, false));
  EXPECT_FALSE(fs::exists(empty / "resultados.json"));
}

}  // namespace
}  // namespace orv
