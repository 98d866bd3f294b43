// Real sessions through the executable: the console with a worker and in
// process, the worker's protocol driven by hand (stop, closed input), an
// OpenGL start-up failure and the renderer refusal. Segments are the
// catalogue's shortest (20 s) and the window tiny.
#include <gtest/gtest.h>

#include <filesystem>
#include <csignal>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/json_io.hpp"
#include "core/util.hpp"
#include "app/worker_protocol.hpp"
#include "platform/child_process.hpp"
#include "run_child.hpp"

namespace fs = std::filesystem;

namespace orv {
namespace {

class Session : public ::testing::Test {
 protected:
  fs::path home = fs::temp_directory_path() / ("orv_session_e2e_" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(home); }
  void TearDown() override { fs::remove_all(home); }

  // A fake lspci with an empty listing: no target card, so no renderer
  // check, unless a listing is named.
  std::map<std::string, std::string> env(const char* lspci = nullptr) {
    std::map<std::string, std::string> e = {
        {"HOME", home.string()},
        {"PATH", std::string(ORV_FAKES_BIN_DIR) + "/lspci:" + std::getenv("PATH")},
        {"ORV_FAKE_LSPCI", lspci ? std::string(ORV_FIXTURES_DIR) + "/lspci/" + lspci : std::string("/dev/null")},
    };
    return e;
  }
  ChildResult console(std::vector<std::string> args, const char* lspci = nullptr,
                      std::map<std::string, std::string> extra = {}) {
    auto e = env(lspci);
    for (auto& [k, v] : extra) e[k] = v;
    args.insert(args.end(), {"--width", "96", "--height", "96", "--no-open", "--no-hud", "--allow-software-renderer"});
    return run_child(ORV_EXE, args, e, home.string());
  }

  // Starts a worker on a configuration of our own.
  std::unique_ptr<ChildProcess> worker(const fs::path& out, const std::vector<std::string>& ids) {
    Json tests = Json::array();
    for (const auto& id : ids) tests.push_back(Json{{"id", id}, {"weight", 1.0}});
    Json cfg = {{"total_seconds", 1}, {"tests", tests}, {"output", out.string()}, {"width", 96},
                {"height", 96},       {"pdf", false},   {"hud", false},           {"gpus", Json::array()},
                {"allow_software_renderer", true}};
    fs::create_directories(out);
    write_text_file((out / "config_execucao.json").string(), dump_json(cfg, 2));
    ChildSpec launch;
    launch.args = {ORV_EXE, "--worker", (out / "config_execucao.json").string()};
    for (auto& [k, v] : env()) launch.env.emplace_back(k, v);
    return ChildProcess::start(launch);
  }
};

// Event lines of a worker until the output ends; `on_event` may act on them.
std::vector<Json> follow(ChildProcess& child, const std::function<void(const Json&)>& on_event = {}) {
  std::vector<Json> events;
  std::string line;
  while (child.read_line(line) == ChildProcess::ReadStatus::line) {
    if (auto ev = parse_event_line(line)) {
      events.push_back(*ev);
      if (on_event) on_event(*ev);
    }
  }
  return events;
}

std::vector<std::string> types_of(const std::vector<Json>& events) {
  std::vector<std::string> t;
  for (const auto& e : events)
    if (e["type"] != "tick") t.push_back(e["type"]);
  return t;
}

Json stored(const fs::path& out) { return read_json_file((out / "resultados.json").string()).value_or(Json()); }

TEST_F(Session, ConsoleRunsAWorkerSessionAndPrintsTheVerdict) {
  auto r = console({"--only", "alu", "--minutes", "0.2", "--no-pdf", "--output", "rel"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Plano: 1 segmentos em 1 rodada(s)\n   1. Shader de ALU (seno/cosseno)"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("GPU (OpenGL): llvmpipe"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[1/1] Shader de ALU (seno/cosseno) ... PASSOU (2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nResultado: APROVADO — 1 passou, 0 falhou, 0 ignorado(s)\nRelatório salvo em: rel\n"
                       "PDF não gerado: desativado (--no-pdf)\n"),
            std::string::npos)
      << r.out;
  const fs::path out = home / "rel";
  for (const char* f : {"config_execucao.json", "eventos.log", "sensores_live.csv", "resultados.json",
                        "resultados.csv", "sensores.csv", "relatorio.html"})
    EXPECT_TRUE(fs::exists(out / f)) << f;
  Json rep = stored(out);
  EXPECT_EQ(rep["summary"]["veredito"], "APROVADO");
  EXPECT_EQ(rep["results"][0]["status"], "PASSOU");
}

TEST_F(Session, InProcessRunWithPdf) {
  auto r = console({"--only", "geometria", "--minutes", "0.2", "--inproc", "--os", "77", "--cliente", "Loja",
                    "--triangles", "2000"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[1/1] Geometria (vértices/triângulos) ... PASSOU"), std::string::npos) << r.out;
  const std::string folder = (home / "77").string();
  EXPECT_NE(r.out.find("Relatório salvo em: " + folder + "\n"), std::string::npos) << r.out;
  // The PDF line names the file or says why there is none.
  EXPECT_TRUE(r.out.find("\nPDF: " + folder + "/77_Loja.pdf\n") != std::string::npos ||
              r.out.find("\nPDF não gerado: ") != std::string::npos)
      << r.out;
  EXPECT_TRUE(fs::exists(home / "77" / "77_Loja.html"));
}

TEST_F(Session, StopCommandInTheMiddle) {
  const fs::path out = home / "stop";
  auto w = worker(out, {"geometria", "alu"});
  bool sent = false;
  auto events = follow(*w, [&](const Json& ev) {
    if (ev["type"] == "tick" && !sent) sent = w->write("{\"cmd\": \"stop\"}\n");
  });
  EXPECT_EQ(w->wait(60), 0);
  EXPECT_EQ(types_of(events), (std::vector<std::string>{"plan", "init", "sensors", "test_start", "test_end", "done"}));
  Json rep = stored(out);
  ASSERT_EQ(rep["results"].size(), 2u);
  EXPECT_EQ(rep["results"][0]["status"], "INTERROMPIDO");
  EXPECT_EQ(rep["results"][0]["erro"], "Interrompido pelo usuário");
  EXPECT_EQ(rep["results"][1]["status"], "IGNORADO");
  EXPECT_EQ(rep["meta"]["observacao"], "Execução interrompida antes de concluir todos os testes.");
}

TEST_F(Session, ClosedInputStopsTheWorkerWhichStillReports) {
  const fs::path out = home / "closed";
  auto w = worker(out, {"fractal", "alu"});
  auto events = follow(*w, [&](const Json& ev) {
    if (ev["type"] == "test_start") w->close_input();
  });
  EXPECT_EQ(w->wait(60), 0);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["type"], "done");
  EXPECT_EQ(events.back()["veredito"], "INCOMPLETO");
  Json rep = stored(out);
  EXPECT_EQ(rep["results"][0]["status"], "INTERROMPIDO");
  EXPECT_EQ(rep["results"][1]["erro"], "Execução interrompida antes deste teste.");
}

// A parent that goes away (terminal closed, console killed) closes both
// pipes at once; the worker must not die of the broken pipe but finish the
// running test as interrupted and leave the final report.
TEST_F(Session, WorkerWhoseParentVanishesStillWritesItsFinalReport) {
  const fs::path out = home / "orphan";
  Json tests = Json::array({Json{{"id", "fractal"}, {"weight", 1.0}}, Json{{"id", "alu"}, {"weight", 1.0}}});
  Json cfg = {{"total_seconds", 1}, {"tests", tests},  {"output", out.string()}, {"width", 96},
              {"height", 96},       {"pdf", false},    {"hud", false},           {"gpus", Json::array()},
              {"allow_software_renderer", true}};
  fs::create_directories(out);
  write_text_file((out / "config_execucao.json").string(), dump_json(cfg, 2));
  int to_child[2], from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  const auto e = env();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    ::dup2(from_child[1], 2);
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(fd);
    for (const auto& [k, v] : e) ::setenv(k.c_str(), v.c_str(), 1);
    const std::string cfg_path = (out / "config_execucao.json").string();
    ::execl(ORV_EXE, ORV_EXE, "--worker", cfg_path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  // Read until the first test starts, then vanish.
  std::string seen;
  char buf[4096];
  while (seen.find("\"type\": \"test_start\"") == std::string::npos &&
         seen.find("\"type\":\"test_start\"") == std::string::npos) {
    const auto n = ::read(from_child[0], buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  ::close(from_child[0]);
  ::close(to_child[1]);
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  EXPECT_TRUE(WIFEXITED(st)) << "ended by signal " << (WIFSIGNALED(st) ? WTERMSIG(st) : 0) << "\n" << seen;
  Json rep = stored(out);
  ASSERT_TRUE(rep.is_object()) << seen;
  ASSERT_EQ(rep["results"].size(), 2u);
  EXPECT_EQ(rep["results"][0]["status"], "INTERROMPIDO");
  EXPECT_EQ(rep["results"][1]["status"], "IGNORADO");
  EXPECT_EQ(rep["meta"]["observacao"], "Execução interrompida antes de concluir todos os testes.");
  EXPECT_TRUE(fs::exists(out / "relatorio.html"));
}

// A parent that stops reading (a console whose printing blocks: text
// selected in a Windows console, Ctrl+S) for longer than the stall limit:
// the worker's pipe is made small and filled before it starts, and read
// only once the session has ended. The test loop must never wait on an
// event write, so the healthy card is not recorded as hung.
TEST_F(Session, ParentThatStopsReadingDoesNotFailAHealthyCard) {
  const fs::path out = home / "stalled";
  Json cfg = {{"total_seconds", 1}, {"tests", Json::array({Json{{"id", "alu"}, {"weight", 1.0}}})},
              {"output", out.string()}, {"width", 96}, {"height", 96}, {"pdf", false}, {"hud", false},
              {"gpus", Json::array()}, {"allow_software_renderer", true}, {"stall_seconds", 2}};
  fs::create_directories(out);
  write_text_file((out / "config_execucao.json").string(), dump_json(cfg, 2));
  int to_child[2], from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  ::fcntl(from_child[1], F_SETPIPE_SZ, 4096);
  // Full before the worker writes its first line.
  ::fcntl(from_child[1], F_SETFL, O_NONBLOCK);
  const std::string filler(63, 'x');
  while (::write(from_child[1], (filler + "\n").data(), 64) == 64) {
  }
  ::fcntl(from_child[1], F_SETFL, 0);
  const auto e = env();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    ::dup2(from_child[1], 2);
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(fd);
    for (const auto& [k, v] : e) ::setenv(k.c_str(), v.c_str(), 1);
    const std::string cfg_path = (out / "config_execucao.json").string();
    ::execl(ORV_EXE, ORV_EXE, "--worker", cfg_path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  // Not a word read until the segment's end is in the event log (bounded).
  bool ended = false;
  for (int i = 0; i < 900 && !ended; ++i) {
    ended = read_text(out / "eventos.log").value_or("").find("FIM Shader de ALU") != std::string::npos;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!ended) ::kill(pid, SIGKILL);
  std::string all;
  char buf[4096];
  for (ssize_t n; (n = ::read(from_child[0], buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
  ::close(from_child[0]);
  ::close(to_child[1]);
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(ended) << "the session never reached the end of its test";
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  std::vector<std::string> types;
  std::size_t pos = 0;
  for (std::size_t nl; (nl = all.find('\n', pos)) != std::string::npos; pos = nl + 1)
    if (auto ev = parse_event_line(all.substr(pos, nl - pos)); ev && (*ev)["type"] != "tick") types.push_back((*ev)["type"]);
  EXPECT_EQ(types, (std::vector<std::string>{"plan", "init", "sensors", "test_start", "test_end", "done"}));
  Json rep = stored(out);
  ASSERT_EQ(rep["results"].size(), 1u);
  EXPECT_EQ(rep["results"][0]["status"], "PASSOU") << rep["results"][0].dump();
}

// Waits (bounded) until the session's event log says a segment started.
bool segment_started(const fs::path& out) {
  for (int i = 0; i < 600; ++i) {
    if (read_text(out / "eventos.log").value_or("").find("INÍCIO [1/") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::string read_all(ChildProcess& child) {
  std::string all, line;
  while (child.read_line(line) == ChildProcess::ReadStatus::line) all += line + "\n";
  return all;
}

TEST_F(Session, CtrlCAtTheConsole) {
  for (bool inproc : {false, true}) {
    const fs::path out = home / (inproc ? "ctrlc_inproc" : "ctrlc_worker");
    ChildSpec launch;
    launch.args = {ORV_EXE, "--only", "fractal", "alu", "--no-pdf", "--no-open", "--allow-software-renderer", "--width", "96", "--height", "96",
                 "--output", out.string()};
    if (inproc) launch.args.push_back("--inproc");
    for (auto& [k, v] : env()) launch.env.emplace_back(k, v);
    auto console_proc = ChildProcess::start(launch);
    ASSERT_TRUE(segment_started(out)) << inproc;
    ::kill(console_proc->pid(), SIGINT);
    std::string text = read_all(*console_proc);
    EXPECT_EQ(console_proc->wait(60), 130) << text;
    Json rep = stored(out);
    ASSERT_EQ(rep["results"].size(), 2u) << text;
    EXPECT_EQ(rep["results"][0]["status"], "INTERROMPIDO");
    // In process the Ctrl+C reaches the test itself; a worker only hears a
    // stop command.
    EXPECT_EQ(rep["results"][0]["erro"], inproc ? "Interrompido pelo usuário (Ctrl+C)" : "Interrompido pelo usuário");
    EXPECT_EQ(rep["results"][1]["status"], "IGNORADO");
    EXPECT_EQ(rep["meta"]["observacao"], "Execução interrompida antes de concluir todos os testes.");
    // Either way the session ends with its report and the console keeps
    // reading until then, so the verdict of the partial run is printed.
    EXPECT_NE(text.find("Resultado: INCOMPLETO — 0 passou, 0 falhou, 2 ignorado(s)"), std::string::npos) << text;
    if (!inproc) {
      EXPECT_NE(text.find("\nInterrompendo... aguarde o relatório parcial.\n"), std::string::npos) << text;
    }
  }
}

TEST_F(Session, OpenGlStartupFailureStillEndsWithReportAndDone) {
  auto r = console({"--only", "alu", "--no-pdf", "--output", "noinit"}, nullptr, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  EXPECT_EQ(r.status, 1) << r.out << r.err;  // the init record counts as FALHOU
  EXPECT_EQ(r.out.find("GPU (OpenGL)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Resultado: REPROVADO — 0 passou, 1 falhou, 0 ignorado(s)"), std::string::npos) << r.out;
  Json rep = stored(home / "noinit");
  ASSERT_EQ(rep["results"].size(), 1u);
  EXPECT_EQ(rep["results"][0]["id"], "init");
  auto log = read_text(home / "noinit" / "eventos.log").value_or("");
  EXPECT_NE(log.find("FALHA ao inicializar OpenGL: "), std::string::npos) << log;
}

// A driver that takes the process down in the first frame of the first
// test: the card that most needs its report still gets one, the crashed
// test FALHOU, a fresh worker runs the rest, and the status says so.
TEST_F(Session, CrashInTheFirstFrameStillEndsWithTheReport) {
  auto r = console({"--only", "fractal", "alu", "--minutes", "0.2", "--no-pdf", "--output", "crash"}, nullptr,
                   {{"LD_PRELOAD", ORV_FRAME_CRASH_LIB}, {"ORV_CRASH_MARKER", (home / "crashed").string()}});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("[1/2] Shader de fragmento — Fractal ... \nO teste terminou inesperadamente em "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Resultado: REPROVADO — 1 passou, 1 falhou, 0 ignorado(s)"), std::string::npos) << r.out;
  Json rep = stored(home / "crash");
  ASSERT_EQ(rep["results"].size(), 2u) << r.out;
  EXPECT_EQ(rep["results"][0]["status"], "FALHOU");
  EXPECT_NE(rep["results"][0]["erro"].get<std::string>().find("terminou inesperadamente (código 139)"),
            std::string::npos);
  EXPECT_EQ(rep["results"][1]["status"], "PASSOU");
  EXPECT_EQ(rep["summary"]["veredito"], "REPROVADO");
}

// Every test passed and was recorded; the worker then dies as it starts the
// PDF export. The report rebuilt from the folder tells of that death as an
// observation, and the status printed, stored and returned agree: the plan
// ran to its end and nothing failed.
TEST_F(Session, WorkerDeadAtThePdfAfterEveryTestPassedIsApprovedWithAnObservation) {
  auto r = console({"--only", "alu", "--minutes", "0.2", "--output", "fim"}, nullptr,
                   {{"LD_PRELOAD", ORV_FAULT_PRELOAD_LIB},
                    {"FAULT_COUNTER", (home / "contador").string()},
                    {"FAULT_PLAN", "1:pdf:segv"}});
  EXPECT_NE((r.out + r.err).find("[falha injetada]"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Resultado: APROVADO COM OBSERVAÇÕES — 1 passou, 0 falhou, 0 ignorado(s)"), std::string::npos)
      << r.out;
  Json rep = stored(home / "fim");
  EXPECT_EQ(rep["summary"]["veredito"], "APROVADO COM OBSERVAÇÕES");
  ASSERT_EQ(rep["results"].size(), 1u) << r.out;
  EXPECT_EQ(rep["results"][0]["status"], "PASSOU");
  EXPECT_NE(rep["results"][0]["warnings"].dump().find("depois do último teste"), std::string::npos)
      << rep["results"][0].dump();
}

// Without --allow-software-renderer a run on the software renderer tests
// nothing: INCOMPLETO, and a status a script cannot take for approved.
TEST_F(Session, SoftwareRendererRefusedIsIncompleteWithStatus3) {
  auto e = env();
  auto r = run_child(ORV_EXE, {"--only", "alu", "--no-pdf", "--no-open", "--width", "96", "--height", "96", "--output", "sw"},
                     e, home.string());
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("Resultado: INCOMPLETO — 0 passou, 0 falhou, 1 ignorado(s)"), std::string::npos) << r.out;
}

TEST_F(Session, RendererOnAnotherCardIsRefused) {
  std::ofstream(home / "nvidia.txt") << "01:00.0 VGA compatible controller: NVIDIA Corporation AD104 [GeForce RTX 4070] (rev a1)\n";
  auto e = env();
  auto r = run_child(ORV_EXE, {"--only", "alu", "--no-pdf", "--no-open", "--allow-software-renderer", "--width", "96", "--height", "96", "--output", "ref"},
                     {{"HOME", home.string()}, {"PATH", e["PATH"]}, {"ORV_FAKE_LSPCI", (home / "nvidia.txt").string()}},
                     home.string());
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("GPU a testar: NVIDIA Corporation AD104 [GeForce RTX 4070]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nTESTE CANCELADO: O OpenGL abriu na GPU \"llvmpipe"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(modelo diferente). Nenhum teste foi executado.\n\nComo resolver:"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Resultado:"), std::string::npos);
  EXPECT_FALSE(fs::exists(home / "ref" / "resultados.json"));
  EXPECT_EQ(r.out.find("Histórico:"), std::string::npos);  // no report, nothing recorded
}

// The shop's history across two sessions of one card, known by its
// service-order serial: a corrupt history file does not change the first
// session's verdict or status (it is put aside and a new one started); the
// second report shows the first with the change; the verification accepts
// the untouched folder and rejects it once its results were edited.
TEST_F(Session, ShopHistoryAcrossTwoSessionsOfOneCard) {
  const std::string db = (home / "loja" / "historico.sqlite").string();
  fs::create_directories(home / "loja");
  std::ofstream(db, std::ios::binary) << std::string(4096, '\x5a');
  auto first = console({"--only", "alu", "--minutes", "0.2", "--no-pdf", "--output", "os1", "--os", "4471",
                        "--serial", "SN-77", "--historico-db", db});
  EXPECT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("Resultado: APROVADO — 1 passou"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("\nHistórico: o arquivo " + db + " estava corrompido e foi guardado como " + db +
                           ".corrompido-"),
            std::string::npos)
      << first.out;
  EXPECT_EQ(stored(home / "os1")["summary"]["veredito"], "APROVADO");

  auto second = console({"--only", "alu", "--minutes", "0.2", "--no-pdf", "--output", "os2", "--os", "4520",
                         "--serial", "sn-77", "--historico-db", db});
  EXPECT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("\nHistórico: sessão registrada (código de verificação "), std::string::npos)
      << second.out;
  const std::string page = read_text(home / "os2" / "4520.html").value_or("");
  const std::string date = stored(home / "os1")["meta"]["data"].get<std::string>().substr(0, 10);
  EXPECT_NE(page.find("<h2>Histórico desta placa</h2>"), std::string::npos);
  EXPECT_NE(page.find("Veredito: APROVADO → APROVADO desde " + date + " (OS 4471)"), std::string::npos);
  EXPECT_NE(page.find("Shader de ALU (seno/cosseno) — FPS médio: "), std::string::npos);
  const std::string first_page = read_text(home / "os1" / "4471.html").value_or("");
  ASSERT_FALSE(first_page.empty());
  EXPECT_EQ(first_page.find("Histórico desta placa"), std::string::npos);

  auto listing = run_child(ORV_EXE, {"--historico", "--placa", "SN-77", "--historico-db", db}, env(), home.string());
  EXPECT_EQ(listing.status, 0) << listing.err;
  EXPECT_NE(listing.out.find("Sessões da placa SN-77 (2):"), std::string::npos) << listing.out;

  auto verify = [&](const std::string& what) {
    return run_child(ORV_EXE, {"--verificar-relatorio", what, "--historico-db", db}, env(), home.string());
  };
  auto ok = verify((home / "os2").string());
  EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
  EXPECT_EQ(ok.out.rfind("CONFERE: ", 0), 0u) << ok.out;
  const fs::path json = home / "os2" / "resultados.json";
  std::string text = read_text(json).value_or("");
  const std::string was = "\"veredito\": \"APROVADO\"";
  const auto at = text.find(was);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, was.size(), "\"veredito\": \"APROVADA\"");
  std::ofstream(json, std::ios::binary) << text;
  auto edited = verify((home / "os2").string());
  EXPECT_EQ(edited.status, 1) << edited.out << edited.err;
  EXPECT_EQ(edited.out.rfind("ALTERADO: ", 0), 0u) << edited.out;
  EXPECT_EQ(verify("nada-aqui").status, 2);
}

}  // namespace
}  // namespace orv
