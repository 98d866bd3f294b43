// The real window following real worker processes: the program itself for
// one complete short run, and the stand-in worker (the real session driver
// with quick tests that pass, hang, die or ignore a stop) for the rest.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTextEdit>

#include "core/json_io.hpp"
#include "core/util.hpp"
#include "gpu_gui/main_window.hpp"
#include "gpu_gui/run_controller.hpp"
#include "gui_support.hpp"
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
}

TEST_F(Window, StopEndsWithAPartialReportThatIsNotOpened) {
  opts.force_kill_ms = 600000;
  open("geometria=slow");
  bool ended = false;
  QObject::connect(&win->controller(), &RunController::run_ended, [&] { ended = true; });
  win->start_button()->click();
  ASSERT_TRUE(test::wait_for([&] { return count("test_start") == 1; }));
  win->stop_button()->click();
  EXPECT_EQ(win->status_label()->text(), "Parando… aguarde o relatório parcial ser gerado.");
  ASSERT_TRUE(test::wait_for([&] { return ended; }));
  EXPECT_EQ(win->status_label()->text(), "Interrompido — relatório parcial gerado");
  EXPECT_TRUE(log().contains("Parada solicitada."));
  EXPECT_TRUE(rec->opened.empty());
  EXPECT_TRUE(win->report_button()->isEnabled());
  EXPECT_EQ(statuses(), (std::vector<std::string>{"INTERROMPIDO", "IGNORADO", "IGNORADO"}));
  win->report_button()->click();
  ASSERT_EQ(rec->opened.size(), 1u);
  EXPECT_TRUE(rec->opened[0].endsWith(".html"));
}

TEST_F(Window, HungWorkerIsRelaunchedAndTheRunFinishes) {
  open("start=noise,fractal=hang");
  start_and_wait_end();
  EXPECT_EQ(statuses(), (std::vector<std::string>{"PASSOU", "FALHOU", "PASSOU"}));
  EXPECT_TRUE(log().contains(QString::fromStdString(hung_message("Shader de fragmento — Fractal"))));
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

TEST_F(Window, FourthCrashGoesToTheFinalRecovery) {
  // The first test passes: a crash is recorded into the report it leaves.
  opts.tests = std::vector<std::string>{"geometria", "fractal", "alu", "textura", "compute", "banda"};
  open("fractal=die,alu=die,textura=die,compute=die");
  start_and_wait_end();
  EXPECT_EQ(statuses(), (std::vector<std::string>{"PASSOU", "FALHOU", "FALHOU", "FALHOU", "FALHOU", "IGNORADO"}));
  EXPECT_TRUE(log().contains(QString::fromStdString(final_recovery_message(test::KILLED_STATUS)))) << log().toStdString();
  EXPECT_EQ(win->status_label()->text(), "Falha detectada — relatório gerado com os dados coletados");
  EXPECT_EQ(win->controller().supervisor().restarts(), 3);
  ASSERT_EQ(rec->opened.size(), 1u);
  EXPECT_TRUE(win->report_button()->isEnabled());
}

TEST_F(Window, ClosingDuringARunEndsTheWorker) {
  open("geometria=deaf");
  win->start_button()->click();
  ASSERT_TRUE(test::wait_for([&] { return count("test_start") == 1; }));
  const qint64 pid = win->controller().worker_pid();
  rec->answer_yes = false;
  win->close();
  EXPECT_TRUE(win->isVisible());
  EXPECT_TRUE(rec->has_box("Sair", "Há um teste em andamento. Deseja interromper e sair?"));
  rec->answer_yes = true;
  win->close();
  ASSERT_TRUE(test::wait_for([&] { return !win->isVisible(); }, 20000));
  EXPECT_TRUE(test::wait_for([&] { return !process_alive(static_cast<int>(pid)); }, 20000));
}

TEST_F(Window, WorkerIgnoringStopIsKilled) {
  opts.force_kill_ms = 0;
  open("fractal=deaf");
  bool ended = false;
  QObject::connect(&win->controller(), &RunController::run_ended, [&] { ended = true; });
  win->start_button()->click();
  ASSERT_TRUE(test::wait_for([&] { return count("test_start") == 2; }));
  win->stop_button()->click();
  ASSERT_TRUE(test::wait_for([&] { return ended; }));
  EXPECT_TRUE(log().contains("O teste não respondeu; encerrando à força."));
  // Killed during a stop: never relaunched, the report rebuilt.
  EXPECT_EQ(win->controller().supervisor().restarts(), 0);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"PASSOU", "FALHOU", "IGNORADO"}));
}

}  // namespace
}  // namespace orv
