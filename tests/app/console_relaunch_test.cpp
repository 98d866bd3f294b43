// The console follows a run across workers that hang or die: a fresh worker
// resumes with the next test, at most three times, then the report is
// rebuilt from the folder; a run with a failure never ends with status 0.
// The worker is the real session driver with quick test functions.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/json_io.hpp"
#include "core/util.hpp"
#include "app/run.hpp"
#include "history/history.hpp"
#include "history/session_record.hpp"
#include "platform/child_process.hpp"
#include "session/recovery.hpp"
#include "session/supervisor.hpp"

namespace fs = std::filesystem;

namespace orv {
namespace {

class ConsoleRelaunch : public ::testing::Test {
 protected:
  fs::path out = fs::temp_directory_path() / ("orv_console_relaunch_" + std::to_string(::getpid()));
  void TearDown() override {
    ::unsetenv("ORV_STAND_IN");
    fs::remove_all(out);
  }

  struct Run {
    int status = 0;
    std::string printed;
    std::vector<std::string> statuses;
  };
  Run run(const char* behaviour, const std::vector<std::string>& ids, double silence_limit = 600) {
    ::setenv("ORV_STAND_IN", behaviour, 1);
    SessionConfig cfg;
    cfg.output = out.string();
    cfg.total_seconds = 1;
    for (const auto& id : ids) cfg.tests.push_back({id, 1.0});
    cfg.width = cfg.height = 96;
    cfg.pdf = false;
    cfg.hud = false;
    cfg.gpus = std::vector<std::string>{};
    cfg.allow_software_renderer = true;
    cfg.historico_db = (out / "historico.sqlite").string();
    CliOptions opts;
    opts.no_open = true;
    Run r;
    ::testing::internal::CaptureStdout();
    r.status = run_console_session(cfg, opts, WorkerRunOptions{ORV_STAND_IN_WORKER, 0.0, silence_limit});
    r.printed = ::testing::internal::GetCapturedStdout();
    if (auto j = read_json_file((out / "resultados.json").string()))
      for (const auto& res : (*j)["results"]) r.statuses.push_back(res["status"]);
    return r;
  }
};

TEST_F(ConsoleRelaunch, HungTestIsFailedAndTheRunContinuesInAFreshWorker) {
  Run r = run("fractal=hang", {"geometria", "fractal", "alu"});
  EXPECT_EQ(r.status, 1) << r.printed;
  EXPECT_EQ(r.statuses, (std::vector<std::string>{"PASSOU", "FALHOU", "PASSOU"}));
  EXPECT_NE(r.printed.find(hung_message("Shader de fragmento — Fractal")), std::string::npos) << r.printed;
  EXPECT_NE(r.printed.find("Reiniciando o processo de teste (1 de 3) para continuar a partir do teste 3…"),
            std::string::npos);
  EXPECT_NE(r.printed.find("Resultado: REPROVADO"), std::string::npos);
  // The last worker's final report is the one recorded.
  EXPECT_NE(r.printed.find("\nHistórico: sessão registrada (código de verificação "), std::string::npos) << r.printed;
  EXPECT_EQ(verify_report(out.string(), (out / "historico.sqlite").string()).status, 0);
}

// A worker wedged as a whole (its own watchdog too) writes nothing more:
// the console ends it after its silence limit, records the test and goes on.
TEST_F(ConsoleRelaunch, SilentWorkerIsEndedRecordedAndRelaunched) {
  Run r = run("fractal=freeze", {"geometria", "fractal", "alu"}, 8.0);
  EXPECT_EQ(r.status, 1) << r.printed;
  EXPECT_EQ(r.statuses, (std::vector<std::string>{"PASSOU", "FALHOU", "PASSOU"})) << r.printed;
  EXPECT_NE(r.printed.find("O processo de teste ficou 8 s sem dar sinal de vida; encerrado."), std::string::npos)
      << r.printed;
}

TEST_F(ConsoleRelaunch, FourthCrashEndsInTheFinalRecovery) {
  // The first test passes: a crash is recorded into the report it leaves.
  Run r = run("fractal=die,alu=die,textura=die,compute=die", {"geometria", "fractal", "alu", "textura", "compute", "banda"});
  EXPECT_EQ(r.status, 1) << r.printed;
  EXPECT_EQ(r.statuses, (std::vector<std::string>{"PASSOU", "FALHOU", "FALHOU", "FALHOU", "FALHOU", "IGNORADO"}));
  EXPECT_NE(r.printed.find(crash_during_test_message("Shader de fragmento — Fractal")), std::string::npos);
  EXPECT_NE(r.printed.find("(3 de 3)"), std::string::npos);
  EXPECT_EQ(r.printed.find("(4 de 3)"), std::string::npos);
  EXPECT_NE(r.printed.find(final_recovery_message(128 + SIGKILL)), std::string::npos) << r.printed;
  EXPECT_NE(r.printed.find("Resultado: REPROVADO — 1 passou, 4 falhou, 1 ignorado(s)"), std::string::npos);
  // So is the report the console rebuilt.
  EXPECT_NE(r.printed.find("\nHistórico: sessão registrada (código de verificação "), std::string::npos) << r.printed;
  EXPECT_EQ(verify_report(out.string(), (out / "historico.sqlite").string()).status, 0);
}

// The card that crashes at once is the one that most needs its report: a
// worker dead in its first test, or in its set-up after the plan (the first
// one, or a relaunched one), still leaves the failure recorded, and the run
// goes on at the same point while relaunches remain.
TEST_F(ConsoleRelaunch, EarlyCrashesStillGiveTheReportAndTheRunGoesOn) {
  struct Case {
    const char* behaviour;
    std::vector<std::string> ids;
    std::vector<std::string> statuses;
    const char* result;
  };
  const Case cases[] = {
      {"geometria=die", {"geometria", "fractal", "alu"}, {"FALHOU", "PASSOU", "PASSOU"},
       "Resultado: REPROVADO — 2 passou, 1 falhou, 0 ignorado(s)"},
      {"plan=die@1", {"geometria", "fractal"}, {"FALHOU", "PASSOU", "PASSOU"},
       "Resultado: REPROVADO — 2 passou, 1 falhou, 0 ignorado(s)"},
      {"fractal=die,plan=die@2", {"geometria", "fractal", "alu"}, {"PASSOU", "FALHOU", "FALHOU", "PASSOU"},
       "Resultado: REPROVADO — 2 passou, 2 falhou, 0 ignorado(s)"},
      // Every worker dies in its set-up: the relaunches run out and the
      // final report holds the set-up failure once, the rest never ran.
      {"plan=die", {"geometria", "fractal"}, {"FALHOU", "IGNORADO", "IGNORADO"},
       "Resultado: REPROVADO — 0 passou, 1 falhou, 2 ignorado(s)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    fs::remove_all(out);
    Run r = run(c.behaviour, c.ids);
    EXPECT_EQ(r.status, 1) << r.printed;
    EXPECT_EQ(r.statuses, c.statuses) << r.printed;
    EXPECT_NE(r.printed.find(c.result), std::string::npos) << r.printed;
    EXPECT_EQ(r.printed.find("terminou sem concluir"), std::string::npos) << r.printed;
  }
}

// An --output folder used again never mixes two sessions: the earlier
// report moves into a dated subfolder, whole, and the new run (here one
// that crashes in its first test) is recovered into its own records only.
TEST_F(ConsoleRelaunch, ReusedFolderKeepsTheEarlierSessionApart) {
  Run first = run("", {"geometria", "fractal"});
  ASSERT_EQ(first.status, 0) << first.printed;
  const std::string earlier = read_text(out / "resultados.json").value_or("");
  Run second = run("geometria=die", {"geometria", "fractal"});
  EXPECT_EQ(second.status, 1) << second.printed;
  EXPECT_EQ(second.statuses, (std::vector<std::string>{"FALHOU", "PASSOU"})) << second.printed;
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(out))
    if (e.is_directory() && e.path().filename().string().rfind("sessao_anterior_", 0) == 0) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_text(aside[0] / "resultados.json").value_or(""), earlier);
  for (const char* f : {"config_execucao.json", "eventos.log", "sensores_live.csv", "resultados.csv", "sensores.csv",
                        "relatorio.html"})
    EXPECT_TRUE(fs::exists(aside[0] / f)) << f;
  EXPECT_NE(second.printed.find("já tinha o relatório de outra sessão"), std::string::npos) << second.printed;
  // The shop's history keeps both sessions, the earlier one where its files
  // went.
  const std::string db = (out / "historico.sqlite").string();
  auto store = SqliteHistory::open(db);
  EXPECT_EQ(store->recent_sessions(0, false).size(), 2u);
  EXPECT_EQ(store->sessions_by(HistoryStore::Key::folder, history_folder_key(aside[0])).size(), 1u);
  store.reset();
  EXPECT_EQ(verify_report(aside[0].string(), db).status, 0);
  // The new event log starts with this session.
  EXPECT_EQ(read_text(out / "eventos.log").value_or("").find("Shader de fragmento — Fractal: PASSOU"),
            read_text(out / "eventos.log").value_or("").rfind("Shader de fragmento — Fractal: PASSOU"));
}

// The final report cannot be written: the verdict computed in memory is
// still shown, the message names the folder and its reason (never a driver
// crash), and the status is a failure even though every test passed.
TEST_F(ConsoleRelaunch, FinalReportThatCannotBeWrittenStillShowsTheVerdict) {
  Run r = run("alu=jam", {"geometria", "alu"});
  EXPECT_EQ(r.status, 1) << r.printed;
  EXPECT_NE(r.printed.find("Resultado: APROVADO — 2 passou, 0 falhou, 0 ignorado(s)"), std::string::npos) << r.printed;
  EXPECT_NE(r.printed.find("ERRO: o relatório não pôde ser gravado: não foi possível gravar o relatório na pasta " +
                           out.string() + ": já existe uma pasta com esse nome"),
            std::string::npos)
      << r.printed;
  EXPECT_EQ(r.printed.find("Relatório salvo em"), std::string::npos) << r.printed;
  EXPECT_EQ(r.printed.find("travamento ou reset do driver"), std::string::npos) << r.printed;
}

// The kernel line that explains a crash (an Xid) is logged between the
// crash and the relaunch: it belongs to the crashed test's record, not to
// the next worker's baseline, where nobody would ever see it.
TEST_F(ConsoleRelaunch, KernelEventsOfACrashGoIntoItsRecord) {
  const fs::path dmesg = out.string() + "_dmesg.txt";
  { std::ofstream(dmesg) << "[    1.000000] Linux version 6.1\n"; }
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", (std::string(ORV_FAKES_BIN_DIR) + "/sensors_bin:" + path).c_str(), 1);
  ::setenv("FAKE_DMESG_FILE", dmesg.c_str(), 1);
  Run r = run("fractal=xid", {"geometria", "fractal", "alu"});
  ::setenv("PATH", path.c_str(), 1);
  ::unsetenv("FAKE_DMESG_FILE");
  fs::remove(dmesg);
  EXPECT_EQ(r.statuses, (std::vector<std::string>{"PASSOU", "FALHOU", "PASSOU"})) << r.printed;
  auto j = read_json_file((out / "resultados.json").string());
  ASSERT_TRUE(j);
  const Json& crashed = (*j)["results"][1];
  ASSERT_EQ(crashed["eventos"].size(), 1u) << crashed.dump();
  EXPECT_NE(crashed["eventos"][0]["texto"].get<std::string>().find("NVRM: Xid"), std::string::npos);
  EXPECT_TRUE((*j)["results"][2]["eventos"].empty());
}

// A console stopped (Ctrl+Z in a terminal, SIGSTOP) for longer than its
// silence limit while a healthy test runs, then continued: the worker never
// stopped writing and its lines wait in the pipe. They are read before any
// verdict of silence, and the console's own stopped time never counts
// against the worker.
TEST_F(ConsoleRelaunch, AConsoleStoppedPastItsSilenceLimitDoesNotFailAHealthyCard) {
  ChildSpec launch;
  launch.args = {ORV_CONSOLE_CHILD, out.string(), "8", "fractal"};
  launch.env = {{"ORV_STAND_IN", "fractal=slow"}};
  auto console = ChildProcess::start(launch);
  bool started = false;
  for (int i = 0; i < 600 && !started; ++i) {
    started = read_text(out / "eventos.log").value_or("").find("INÍCIO [1/1]") != std::string::npos;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(started);
  ::kill(console->pid(), SIGSTOP);
  // Away for longer than the limit: the time itself is the fault.
  std::this_thread::sleep_for(std::chrono::seconds(12));
  ::kill(console->pid(), SIGCONT);
  std::string printed, line;
  while (console->read_line(line) == ChildProcess::ReadStatus::line) printed += line + "\n";
  EXPECT_EQ(console->wait(60), 0) << printed;
  EXPECT_EQ(printed.find("sem dar sinal de vida"), std::string::npos) << printed;
  auto j = read_json_file((out / "resultados.json").string());
  ASSERT_TRUE(j) << printed;
  ASSERT_EQ((*j)["results"].size(), 1u) << printed;
  EXPECT_EQ((*j)["results"][0]["status"], "PASSOU") << printed;
}

// A disk with room for the console's folder check but not for the worker's
// own, at the start or when it fills up before a relaunch: the folder's
// reason is said plainly, status 1, nothing is blamed on the card's driver,
// no set-up failure is recorded and no worker is started again on it. What
// earlier workers recorded is made final, the rest never ran.
TEST_F(ConsoleRelaunch, AFolderTheWorkerCannotUseIsSaidPlainlyAndNeverRelaunched) {
  struct Case {
    const char* behaviour;
    const char* fault;
    std::vector<std::string> statuses;
    std::size_t relaunches;
  };
  const fs::path counter = fs::temp_directory_path() / ("orv_fault_count_" + std::to_string(::getpid()));
  for (const Case& c : {Case{"", "1:probe:full", {}, 0}, Case{"fractal=die", "2:probe:full", {"FALHOU", "IGNORADO"}, 1}}) {
    fs::remove_all(out);
    fs::remove(counter);
    ::setenv("LD_PRELOAD", ORV_FAULT_PRELOAD_LIB, 1);
    ::setenv("FAULT_COUNTER", counter.c_str(), 1);
    ::setenv("FAULT_PLAN", c.fault, 1);
    Run r = run(c.behaviour, {"fractal", "alu"});
    for (const char* v : {"LD_PRELOAD", "FAULT_COUNTER", "FAULT_PLAN"}) ::unsetenv(v);
    fs::remove(counter);
    EXPECT_NE(r.printed.find("[falha injetada]"), std::string::npos) << c.fault << r.printed;
    EXPECT_EQ(r.status, 1) << c.fault << r.printed;
    EXPECT_NE(r.printed.find("ERRO: Não foi possível gravar na pasta " + out.string() + ": disco cheio."),
              std::string::npos)
        << c.fault << r.printed;
    EXPECT_EQ(r.printed.find(final_recovery_message(1)), std::string::npos) << c.fault << r.printed;
    EXPECT_EQ(r.printed.find(SETUP_NAME), std::string::npos) << c.fault << r.printed;
    std::size_t relaunches = 0;
    for (auto at = r.printed.find("Reiniciando o processo"); at != std::string::npos;
         at = r.printed.find("Reiniciando o processo", at + 1))
      ++relaunches;
    EXPECT_EQ(relaunches, c.relaunches) << c.fault << r.printed;
    EXPECT_EQ(r.statuses, c.statuses) << c.fault << r.printed;
    if (r.statuses.size() == 2) {
      auto j = read_json_file((out / "resultados.json").string());
      EXPECT_EQ((*j)["results"][1]["erro"], FOLDER_NEVER_RAN_ERRO);
      EXPECT_EQ((*j)["meta"]["observacao"], std::string(RECOVERED_OBS) + " " + FOLDER_REFUSED_OBS);
    }
  }
}

TEST_F(ConsoleRelaunch, WorkerDeadBeforeThePlanIsAFailureWithoutAReport) {
  Run r = run("start=die", {"alu"});
  EXPECT_EQ(r.status, 1) << r.printed;
  EXPECT_TRUE(r.statuses.empty());
  EXPECT_NE(r.printed.find("O processo de teste terminou sem concluir a sessão"), std::string::npos) << r.printed;
  EXPECT_EQ(r.printed.find("Histórico:"), std::string::npos);
}

}  // namespace
}  // namespace orv
