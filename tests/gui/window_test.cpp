// The real window following real worker processes: the program itself for
// one complete short run, and the stand-in worker (the real session driver
// with quick tests that pass, hang, die or ignore a stop) for the rest.
#include <gtest/gtest.h>
#include <chrono>
#include <thread>

#include <QPushButton>
#include <QTextEdit>
#include <atomic>
#include <thread>

#include <sqlite3.h>

#include "core/json_io.hpp"
#include "core/util.hpp"
#include "gpu_gui/main_window.hpp"
#include "gpu_gui/run_controller.hpp"
#include "gui_support.hpp"
#include "history/history.hpp"
#include "platform/child_process.hpp"
#include "session/supervisor.hpp"

namespace fs = std::filesystem;

namespace orv {
namespace {

class Window : public ::testing::Test {
 protected:
  fs::path docs = fs::temp_directory_path() / ("orv_gui_window_" + std::to_string(current_pid()));
  std::shared_ptr<test::Recorded> rec = std::make_shared<test::Recorded>();
  GuiOptions opts;
  std::unique_ptr<MainWindow> win;
  std::vector<QString> events;

  void SetUp() override {
    fs::remove_all(docs);
    fs::create_directories(docs);
    opts = test::recording_options(rec, docs);
    opts.worker_exe = test::built_program(ORV_STAND_IN_WORKER);
    opts.profile_seconds = 1;
    opts.test_window = std::make_pair(96, 96);
    opts.pdf = false;
    opts.allow_software_renderer = true;
    opts.tests = std::vector<std::string>{"geometria", "fractal", "alu"};
  }
  void TearDown() override {
    win.reset();
    qunsetenv("ORV_STAND_IN");
    qunsetenv("LD_PRELOAD");
    qunsetenv("ORV_CRASH_MARKER");
    fs::remove_all(docs);
  }

  void open(const char* behaviour) {
    qputenv("ORV_STAND_IN", behaviour);
    win = std::make_unique<MainWindow>(opts);
    QObject::connect(&win->controller(), &RunController::event_handled,
                     [this](const QString& type) { events.push_back(type); });
    win->show();
    ASSERT_TRUE(test::wait_for([&] { return !win->gpu_choice()->currentText().startsWith("Procurando"); }, 20000));
  }
  void start_and_wait_end() {
    bool ended = false;
    QObject::connect(&win->controller(), &RunController::run_ended, [&] { ended = true; });
    win->start_button()->click();
    ASSERT_TRUE(win->controller().running());
    EXPECT_FALSE(win->start_button()->isEnabled());
    EXPECT_TRUE(win->stop_button()->isEnabled());
    ASSERT_TRUE(test::wait_for([&] { return ended; }, 240000)) << log().toStdString();
  }
  QString log() const { return win->log_view()->toPlainText(); }
  int count(const QString& type) const { return static_cast<int>(std::count(events.begin(), events.end(), type)); }
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    auto dir = win->controller().outdir();
    if (!dir) return out;
    if (auto j = read_json_file((*dir / "resultados.json").string()))
      for (const auto& r : (*j)["results"]) out.push_back(r["status"]);
    return out;
  }
};

TEST_F(Window, CompleteRunWithTheProgramItselfOpensItsReport) {
  opts.worker_exe = test::built_program(ORV_EXE);
  opts.tests = std::vector<std::string>{"alu"};
  opts.pdf = true;
  open("");
  test::snap(win.get(), "janela_parada");
  bool shot = false;
  QObject::connect(&win->controller(), &RunController::event_handled, [&](const QString& type) {
    if (type == "tick" && !shot && win->test_bar()->value() > 20) {
      shot = true;
      test::snap(win.get(), "janela_testando");
    }
  });
  start_and_wait_end();
  const QString text = log();
  EXPECT_TRUE(text.contains("O relatório será salvo em: " +
                            QString::fromStdString(path_utf8(docs / "Orvalen_Teste_GPU" / "Relatorio_Placa_de_Teste_Orvalen_"))))
      << text.toStdString();
  EXPECT_TRUE(text.contains("] OpenGL: ")) << text.toStdString();
  EXPECT_TRUE(text.contains("Plano: 1 etapas, cerca de ")) << text.toStdString();
  EXPECT_TRUE(text.contains("▶ Shader de ALU (seno/cosseno) (")) << text.toStdString();
  EXPECT_TRUE(text.contains("✔ Shader de ALU (seno/cosseno): PASSOU")) << text.toStdString();
  EXPECT_TRUE(text.contains("Concluído: APROVADO")) << text.toStdString();
  EXPECT_TRUE(win->status_label()->text().startsWith("Concluído: APROVADO"));
  EXPECT_EQ(win->test_bar()->value(), 100);
  EXPECT_EQ(win->overall_bar()->value(), 100);
  EXPECT_GT(count("tick"), 0);
  // The PDF was made and handed to the opener; the buttons are idle.
  ASSERT_EQ(rec->opened.size(), 1u);
  EXPECT_TRUE(rec->opened[0].endsWith(".pdf"));
  EXPECT_TRUE(fs::exists(rec->opened[0].toStdString()));
  EXPECT_TRUE(win->start_button()->isEnabled());
  EXPECT_FALSE(win->stop_button()->isEnabled());
  EXPECT_TRUE(win->report_button()->isEnabled());
  EXPECT_TRUE(win->folder_button()->isEnabled());
  // The configuration the window wrote.
  auto cfg = read_json_file((*win->controller().outdir() / "config_execucao.json").string());
  ASSERT_TRUE(cfg);
  EXPECT_EQ((*cfg)["modo"], "cliente");
  EXPECT_EQ((*cfg)["intensity"], "normal");
  EXPECT_EQ((*cfg)["gpu"]["name"], "Placa de Teste Orvalen");
  EXPECT_EQ((*cfg)["allow_software_renderer"], true);
  EXPECT_FALSE(cfg->contains("resume"));
  EXPECT_EQ((*cfg)["historico_db"], opts.history_db.value());
  // The finished run went into the shop's history, unchanged.
  ASSERT_TRUE(test::wait_for([&] { return log().contains("Histórico: sessão registrada"); }, 20000))
      << log().toStdString();
  EXPECT_EQ(verify_report(path_utf8(*win->controller().outdir()), opts.history_db).status, 0);
}

// The window closed as soon as its run ends: the run's record in the shop's
// history (held up here by another program's transaction on the database)
// is waited for, not cut off with the window.
TEST_F(Window, ClosedRightAfterTheRunItsHistoryRecordIsStillWritten) {
  const fs::path db_file = *opts.history_db;
  ASSERT_TRUE(open_history(db_file, {}));
  std::atomic<bool> locked{false}, closing{false};
  std::thread other_program([&] {
    sqlite3* db = nullptr;
    if (sqlite3_open(path_utf8(db_file).c_str(), &db) == SQLITE_OK &&
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
      locked = true;
      while (!closing) std::this_thread::yield();
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    } else {
      locked = true;
    }
    sqlite3_close(db);
  });
  while (!locked) std::this_thread::yield();
  open("");
  start_and_wait_end();
  const fs::path outdir = *win->controller().outdir();
  closing = true;
  win.reset();
  other_program.join();
  EXPECT_EQ(verify_report(path_utf8(outdir), opts.history_db).status, 0);
}

#ifndef _WIN32
// The program itself on a driver that takes the worker down in the first
// frame of the first test: the customer still gets the report, with that
// test FALHOU and the next one run by a fresh worker. (The crash is planted
// with the dynamic loader's preload, which Windows has no counterpart of.)
TEST_F(Window, CrashInTheFirstFrameOfTheProgramStillOpensTheReport) {
  opts.worker_exe = ORV_EXE;
  opts.tests = std::vector<std::string>{"fractal", "alu"};
  ::setenv("LD_PRELOAD", ORV_FRAME_CRASH_LIB, 1);
  ::setenv("ORV_CRASH_MARKER", (docs / "crashed").c_str(), 1);
  open("");
  start_and_wait_end();
  EXPECT_EQ(statuses(), (std::vector<std::string>{"FALHOU", "PASSOU"})) << log().toStdString();
  EXPECT_TRUE(log().contains(QString::fromStdString(crash_during_test_message("Shader de fragmento — Fractal"))));
  EXPECT_TRUE(win->status_label()->text().startsWith("Concluído: REPROVADO")) << win->status_label()->text().toStdString();
  EXPECT_EQ(rec->opened.size(), 1u);
}

// A disk with room for the window's folder check but not for the worker's,
// at the start or before a relaunch: the folder's reason is shown, nothing
// is blamed on the card's driver, no set-up failure recorded, no worker
// started again on it.
TEST_F(Window, AFolderTheWorkerCannotUseIsShownAndNeverRelaunched) {
  struct Case {
    const char* behaviour;
    const char* fault;
    std::vector<std::string> statuses;
    int restarts;
  };
  opts.tests = std::vector<std::string>{"fractal", "alu"};
  for (const Case& c : {Case{"", "1:probe:full", {}, 0}, Case{"fractal=die", "2:probe:full", {"FALHOU", "IGNORADO"}, 1}}) {
    win.reset();
    events.clear();
    rec->opened.clear();
    const fs::path counter = docs / (std::string("contador_") + c.fault[0]);
    ::setenv("LD_PRELOAD", ORV_FAULT_PRELOAD_LIB, 1);
    ::setenv("FAULT_COUNTER", counter.c_str(), 1);
    ::setenv("FAULT_PLAN", c.fault, 1);
    open(c.behaviour);
    start_and_wait_end();
    for (const char* v : {"LD_PRELOAD", "FAULT_COUNTER", "FAULT_PLAN"}) ::unsetenv(v);
    test::snap(win.get(), c.statuses.empty() ? "janela_pasta_cheia_no_inicio" : "janela_pasta_cheia_no_reinicio");
    const std::string shown = log().toStdString();
    EXPECT_TRUE(log().contains("ERRO: Não foi possível gravar na pasta ")) << c.fault << shown;
    EXPECT_TRUE(log().contains(": disco cheio.")) << c.fault << shown;
    EXPECT_FALSE(log().contains(QString::fromStdString(final_recovery_message(1)))) << c.fault << shown;
    EXPECT_FALSE(log().contains(SETUP_NAME)) << c.fault << shown;
    EXPECT_EQ(win->controller().supervisor().restarts(), c.restarts) << c.fault << shown;
    EXPECT_EQ(statuses(), c.statuses) << c.fault << shown;
    if (c.statuses.empty()) {
      EXPECT_EQ(win->status_label()->text(), "Não foi possível gravar o relatório: disco cheio.");
    }
  }
}
#endif

TEST_F(Window, StopEndsWithAPartialReportThatIsNotOpened) {
  // Ten minutes, well beyond the two minutes wait_for allows by default, so the forced kill cannot
  // end this run: the worker has to obey the stop.
  opts.force_kill_ms = 600000;
  open("geometria=slow");
  bool ended = false;
  QObject::connect(&win->controller(), &RunController::run_ended, [&] { ended = true; });
  win->start_button()->click();
  ASSERT_TRUE(test::wait_for([&] { return count("test_start") == 1; }));
  win->stop_button()->click();
  // The label changes in the click itself, before the worker has answered.
  EXPECT_EQ(win->status_label()->text(), "Parando… aguarde o relatório parcial ser gerado.");
  ASSERT_TRUE(test::wait_for([&] { return ended; }));
  EXPECT_EQ(win->status_label()->text(), "Interrompido — relatório parcial gerado");
  EXPECT_TRUE(log().contains("Parada solicitada."));
  EXPECT_TRUE(rec->opened.empty());
  EXPECT_TRUE(win->report_button()->isEnabled());
  // The test under way is marked as interrupted, and the two that never started as ignored.
  EXPECT_EQ(statuses(), (std::vector<std::string>{"INTERROMPIDO", "IGNORADO", "IGNORADO"}));
  // The button opens the partial report on request. With the PDF switched off, that is the HTML
  // page.
  win->report_button()->click();
  ASSERT_EQ(rec->opened.size(), 1u);
  EXPECT_TRUE(rec->opened[0].endsWith(".html"));
}

TEST_F(Window, HungWorkerIsRelaunchedAndTheRunFinishes) {
  open("start=noise,fractal=hang");
  start_and_wait_end();
  // The hung test is recorded as failed, and the relaunched worker goes on with the one after it
  // instead of repeating it.
  EXPECT_EQ(statuses(), (std::vector<std::string>{"PASSOU", "FALHOU", "PASSOU"}));
  EXPECT_TRUE(log().contains(QString::fromStdString(hung_message("Shader de fragmento — Fractal"))));
  // Each worker announces its plan, so one relaunch gives two of these events.
  EXPECT_EQ(count("plan"), 2);
  EXPECT_EQ(win->controller().supervisor().restarts(), 1);
  EXPECT_TRUE(win->status_label()->text().startsWith("Concluído: REPROVADO"));
  ASSERT_EQ(rec->opened.size(), 1u);
  EXPECT_TRUE(rec->opened[0].endsWith(".html"));
  // Lines that are not protocol never reach the log.
  EXPECT_FALSE(log().contains("Segmentation"));
  EXPECT_FALSE(log().contains("not json"));
}

TEST_F(Window, WorkerKilledDuringATestIsRecordedAndRelaunched) {
  open("fractal=slow");
  bool ended = false;
  QObject::connect(&win->controller(), &RunController::run_ended, [&] { ended = true; });
  win->start_button()->click();
  ASSERT_TRUE(test::wait_for([&] { return count("test_start") == 2 && count("tick") >= 2; }));
  const qint64 pid = win->controller().worker_pid();
  ASSERT_GT(pid, 0);
  test::kill_now(pid);
  ASSERT_TRUE(test::wait_for([&] { return ended; }));
  EXPECT_TRUE(log().contains(QString::fromStdString(crash_during_test_message("Shader de fragmento — Fractal"))));
  EXPECT_EQ(statuses(), (std::vector<std::string>{"PASSOU", "FALHOU", "PASSOU"}));
  EXPECT_EQ(win->controller().supervisor().restarts(), 1);
  EXPECT_TRUE(win->status_label()->text().startsWith("Concluído: REPROVADO"));
}

// A worker dead in the very first test, or a relaunched one dead in its
// set-up: the failure is recorded once and the run goes on at the same
// point, to a report and a REPROVADO the customer sees.
TEST_F(Window, EarlyCrashesAreRecordedAndTheRunGoesOn) {
  struct Case {
    const char* behaviour;
    std::vector<std::string> statuses;
    int restarts;
  };
  const Case cases[] = {
      {"geometria=die", {"FALHOU", "PASSOU", "PASSOU"}, 1},
      {"fractal=die,plan=die@2", {"PASSOU", "FALHOU", "FALHOU", "PASSOU"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    win.reset();
    events.clear();
    rec->opened.clear();
    fs::remove_all(docs / "Orvalen_Teste_GPU");
    open(c.behaviour);
    start_and_wait_end();
    EXPECT_EQ(statuses(), c.statuses) << log().toStdString();
    EXPECT_EQ(win->controller().supervisor().restarts(), c.restarts);
    EXPECT_TRUE(win->status_label()->text().startsWith("Concluído: REPROVADO")) << win->status_label()->text().toStdString();
    EXPECT_FALSE(log().contains("não foi possível gerar o relatório"));
    EXPECT_EQ(rec->opened.size(), 1u);
  }
}

TEST_F(Window, FourthCrashGoesToTheFinalRecovery) {
  // The first test passes: a crash is recorded into the report it leaves.
  opts.tests = std::vector<std::string>{"geometria", "fractal", "alu", "textura", "compute", "banda"};
  open("fractal=die,alu=die,textura=die,compute=die");
  // While the report is rebuilt there is nothing left to stop: "Parar" is
  // not offered (it would do nothing).
  std::optional<bool> stop_offered;
  QObject::connect(&win->controller(), &RunController::status_changed, [&](const QString& text) {
    if (text == "Falha inesperada — gerando relatório…") stop_offered = win->stop_button()->isEnabled();
  });
  QObject::connect(&win->controller(), &RunController::status_changed, [&](const QString& text) {
    if (text == "Falha inesperada — gerando relatório…") test::snap(win.get(), "janela_recuperando");
  });
  start_and_wait_end();
  ASSERT_TRUE(stop_offered.has_value());
  EXPECT_FALSE(*stop_offered);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"PASSOU", "FALHOU", "FALHOU", "FALHOU", "FALHOU", "IGNORADO"}));
  EXPECT_TRUE(log().contains(QString::fromStdString(final_recovery_message(test::KILLED_STATUS)))) << log().toStdString();
  EXPECT_EQ(win->status_label()->text(), "Falha detectada — relatório gerado com os dados coletados");
  // The rebuilt report's verdict is shown as a finished run's is.
  test::snap(win.get(), "janela_recuperada");
  EXPECT_TRUE(log().contains("Concluído: REPROVADO")) << log().toStdString();
  EXPECT_EQ(win->controller().supervisor().restarts(), 3);
  ASSERT_EQ(rec->opened.size(), 1u);
  EXPECT_TRUE(win->report_button()->isEnabled());
  // The report the window rebuilt is the one recorded.
  EXPECT_TRUE(log().contains("Histórico: sessão registrada")) << log().toStdString();
  EXPECT_EQ(verify_report(path_utf8(*win->controller().outdir()), opts.history_db).status, 0);
}

// "Parar" in the pause before a relaunch: the run ends with the report
// made final from what was recorded, as a stopped run (not opened, not a
// failure status).
TEST_F(Window, StopDuringTheRelaunchPauseEndsAsAStoppedRun) {
  opts.relaunch_pause_ms = 600000;
  open("fractal=die");
  bool ended = false;
  QObject::connect(&win->controller(), &RunController::run_ended, [&] { ended = true; });
  win->start_button()->click();
  ASSERT_TRUE(test::wait_for([&] { return win->status_label()->text() == "Reiniciando o teste…"; }))
      << log().toStdString();
  EXPECT_TRUE(win->stop_button()->isEnabled());
  win->stop_button()->click();
  ASSERT_TRUE(test::wait_for([&] { return ended; }));
  test::snap(win.get(), "janela_parada_na_pausa");
  EXPECT_EQ(win->status_label()->text(), "Interrompido — relatório parcial gerado");
  EXPECT_TRUE(rec->opened.empty());
  EXPECT_TRUE(win->report_button()->isEnabled());
  EXPECT_EQ(statuses(), (std::vector<std::string>{"PASSOU", "FALHOU", "IGNORADO"}));
  // The test left out and the report's note tell of the stop, which is what
  // kept it from running.
  auto j = read_json_file((*win->controller().outdir() / "resultados.json").string());
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["results"][2]["erro"], "Execução interrompida antes deste teste.");
  EXPECT_NE((*j)["meta"]["observacao"].get<std::string>().find("Execução interrompida antes de concluir todos os testes."),
            std::string::npos)
      << (*j)["meta"].dump();
}

// A worker wedged as a whole (its watchdog too) is ended after the silence
// limit, its test recorded, and the run goes on.
TEST_F(Window, SilentWorkerIsEndedRecordedAndRelaunched) {
  opts.silence_limit_ms = 8000;
  open("fractal=freeze");
  start_and_wait_end();
  EXPECT_EQ(statuses(), (std::vector<std::string>{"PASSOU", "FALHOU", "PASSOU"})) << log().toStdString();
  EXPECT_TRUE(log().contains("O processo de teste ficou 8 s sem dar sinal de vida; encerrado.")) << log().toStdString();
  EXPECT_EQ(win->controller().supervisor().restarts(), 1);
}

// The window held up (stopped, suspended, its thread busy) for longer than
// the silence limit while a healthy worker went on writing: on waking its
// output is read before any verdict of silence, and the time the window
// itself was away never counts against the worker.
TEST_F(Window, AWindowHeldUpPastTheSilenceLimitDoesNotFailAHealthyCard) {
  opts.silence_limit_ms = 4000;
  // Still running when the window wakes.
  opts.profile_seconds = 10;
  opts.tests = std::vector<std::string>{"fractal"};
  open("fractal=slow");
  bool ended = false;
  QObject::connect(&win->controller(), &RunController::run_ended, [&] { ended = true; });
  win->start_button()->click();
  ASSERT_TRUE(test::wait_for([&] { return count("test_start") == 1; }));
  // Away for longer than the limit: the time itself is the fault.
  std::this_thread::sleep_for(std::chrono::seconds(6));
  ASSERT_TRUE(test::wait_for([&] { return ended; }, 60000)) << log().toStdString();
  EXPECT_FALSE(log().contains("sem dar sinal de vida")) << log().toStdString();
  EXPECT_EQ(statuses(), (std::vector<std::string>{"PASSOU"})) << log().toStdString();
  EXPECT_EQ(win->controller().supervisor().restarts(), 0);
}

TEST_F(Window, ClosingDuringARunEndsTheWorker) {
  // This worker ignores a stop, so closing the window has to end the process by other means.
  open("geometria=deaf");
  win->start_button()->click();
  ASSERT_TRUE(test::wait_for([&] { return count("test_start") == 1; }));
  const qint64 pid = win->controller().worker_pid();
  // Answering no must keep the window open; the same question answered with yes then closes it.
  rec->answer_yes = false;
  win->close();
  EXPECT_TRUE(win->isVisible());
  EXPECT_TRUE(rec->has_box("Sair", "Há um teste em andamento. Deseja interromper e sair?"));
  rec->answer_yes = true;
  win->close();
  ASSERT_TRUE(test::wait_for([&] { return !win->isVisible(); }, 20000));
  // The process can outlast the window for a moment, so its end is waited for separately.
  EXPECT_TRUE(test::wait_for([&] { return !process_alive(static_cast<int>(pid)); }, 20000));
}

TEST_F(Window, WorkerIgnoringStopIsKilledWithItsHelper) {
  opts.force_kill_ms = 0;
  open("fractal=deaf-helper");
  bool ended = false;
  QObject::connect(&win->controller(), &RunController::run_ended, [&] { ended = true; });
  win->start_button()->click();
  ASSERT_TRUE(test::wait_for([&] { return count("test_start") == 2; }));
  // Stopped once its helper runs (starting one takes a while under Wine).
  const fs::path helper_file = *win->controller().outdir() / ".stand_in_helper";
  ASSERT_TRUE(test::wait_for([&] { return read_file_bytes(helper_file).value_or("").find('\n') != std::string::npos; }, 20000));
  win->stop_button()->click();
  ASSERT_TRUE(test::wait_for([&] { return ended; }));
  EXPECT_TRUE(log().contains("O teste não respondeu; encerrando à força."));
  // Killed during a stop: never relaunched, the report rebuilt.
  EXPECT_EQ(win->controller().supervisor().restarts(), 0);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"PASSOU", "FALHOU", "IGNORADO"}));
  const auto helper = read_text(helper_file);
  ASSERT_TRUE(helper) << "the worker started its helper";
  const int helper_pid = std::stoi(*helper);
  const bool ended_too = test::wait_for([&] { return !process_alive(helper_pid); }, 20000);
  EXPECT_TRUE(ended_too) << "the helper ended with the worker";
  if (!ended_too) test::kill_now(helper_pid);
}

}  // namespace
}  // namespace orv
