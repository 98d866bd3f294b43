// The window's pieces that need no worker: folder names, the documents
// folder, the logo reduction, live texts, the thermal rule, the card list
// states, the live view with its alert, a start that cannot begin, and the
// line of a card the shop has tested before.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <fstream>
#include <future>

#include <fmt/format.h>

#include "../sensors/test_support.hpp"
#include "gpu_gui/gui_files.hpp"
#include "gpu_gui/live_view.hpp"
#include "gpu_gui/main_window.hpp"
#include "gpu_gui/run_controller.hpp"
#include "gpu_gui/thermal_watch.hpp"
#include "report/report_files.hpp"
#include "report/summary.hpp"
#include "report/thermal.hpp"
#include "gui_support.hpp"
#include "history/history.hpp"

namespace fs = std::filesystem;

namespace orv {
namespace {

// The process id in the name keeps test programs running side by side out of each other's folders,
// and the removal first clears whatever an earlier process with the same id left behind. A second
// call with the same name in one process therefore empties the first caller's folder. Deleting the
// folder afterwards is the caller's job.
fs::path scratch(const char* name) {
  fs::path p = fs::temp_directory_path() / (std::string("orv_gui_") + name + "_" + std::to_string(::getpid()));
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

TEST(GuiFiles, RunFolderNames) {
  std::tm t{};
  // std::tm counts years from 1900 and months from zero, so 126 and 11 mean December 2026, the
  // 202612 in the expected names.
  t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 15, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 7;
  // A run of characters that cannot stay becomes one underscore, and none is left at the end:
  // "RTX™ 4070 (Laptop)" gives "RTX_4070_Laptop". Accented letters and the hyphen stay. The card's
  // part stops at 30 characters, which cuts "Graphics" to "Grap" in the AMD case, while the NVIDIA
  // name fits exactly. A name with nothing usable in it, like an empty one, becomes "GPU".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"NVIDIA GeForce RTX™ 4070 (Laptop)", "Relatorio_NVIDIA_GeForce_RTX_4070_Laptop_20261215_090507"},
      {"", "Relatorio_GPU_20261215_090507"},
      {"Placa de Vídeo Ação-1", "Relatorio_Placa_de_Vídeo_Ação-1_20261215_090507"},
      {"AMD Radeon(TM) RX 7900 XTX Graphics Extra Long", "Relatorio_AMD_Radeon_TM_RX_7900_XTX_Grap_20261215_090507"},
      {"®®®", "Relatorio_GPU_20261215_090507"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(run_folder_name(name, t), want) << name;
}

// The folders are added one at a time to the same home, so the last check has both present and
// shows which one wins. With neither, the home folder itself is the answer.
TEST(GuiFiles, DocumentsFolderPrefersDocumentsThenDocumentos) {
  fs::path home = scratch("home");
  EXPECT_EQ(documents_dir(home), home);
  fs::create_directories(home / "Documentos");
  EXPECT_EQ(documents_dir(home), home / "Documentos");
  fs::create_directories(home / "Documents");
  EXPECT_EQ(documents_dir(home), home / "Documents");
  fs::remove_all(home);
}

TEST(GuiParts, LogoKeepsEveryKthPixelAbove120) {
  // The step is the width divided by 90, rounded down, and the first column is kept: 300 gives
  // step 3 and 100 columns, 181 gives step 2 and 91 columns (0, 2, up to 180). 120 is the last
  // width left as it is.
  for (auto [w, want] : std::vector<std::pair<int, int>>{{300, 100}, {120, 120}, {181, 91}, {90, 90}}) {
    QImage img(w, 40, QImage::Format_ARGB32);
    // Red carries the column number, so a pixel of the reduced picture tells which source column
    // it came from.
    for (int x = 0; x < w; ++x)
      for (int y = 0; y < 40; ++y) img.setPixel(x, y, qRgb(x % 256, y, 0));
    QImage out = reduce_logo(img);
    EXPECT_EQ(out.width(), want) << w;
    if (want != w) {
      // Column 1 of the result must be source column k itself, 3 for a width of 300. A smooth
      // scaling would blend neighbours and could give the right width with other colours.
      EXPECT_EQ(qRed(out.pixel(1, 1)), (w / 90) % 256) << w;
    }
  }
}

// Values are rounded to whole numbers, and a missing one shows the dash alone, without its unit.
TEST(GuiParts, LiveTexts) {
  EXPECT_EQ(live_text(64.6, "°C"), "65 °C");
  EXPECT_EQ(live_text(std::nullopt, "W"), "—");
  EXPECT_EQ(live_text(1995.2, "MHz"), "1995 MHz");
}

// The 40 minutes become 2400 seconds, and the report's name is the last part of the folder's path.
// "Tela cheia" carries no size, so 1280 x 720 stands beside the fullscreen flag; a "2560x1440"
// text is split into width and height and clears the flag. Both cards go into the configuration,
// not just the chosen one.
TEST(GuiParts, WindowConfiguration) {
  GuiOptions o;
  RunRequest req;
  req.gpu = make_gpu_entry("Placa X", 2048);
  req.gpus = {*req.gpu, make_gpu_entry("Intel UHD Graphics 620", std::nullopt)};
  req.minutes = 40;
  req.intensity = "extrema";
  req.resolution = "Tela cheia";
  SessionConfig c = window_session_config(req, o, "/tmp/Relatorio_Placa_X_1");
  EXPECT_EQ(c.modo, "cliente");
  EXPECT_EQ(c.arquivo, "Relatorio_Placa_X_1");
  EXPECT_EQ(c.total_seconds, 2400);
  EXPECT_EQ(c.tests.size(), 9u);
  EXPECT_EQ(c.tests.front().id, "geometria");
  EXPECT_TRUE(c.fullscreen);
  EXPECT_EQ(c.width, 1280);
  EXPECT_EQ(c.height, 720);
  EXPECT_TRUE(c.pdf);
  EXPECT_FALSE(c.allow_software_renderer);
  ASSERT_TRUE(c.gpus);
  EXPECT_EQ(c.gpus->size(), 2u);
  req.resolution = "2560x1440";
  c = window_session_config(req, o, "/tmp/x");
  EXPECT_FALSE(c.fullscreen);
  EXPECT_EQ(c.width, 2560);
  EXPECT_EQ(c.height, 1440);
}

// One call of the watch: whether a test is running, the temperature read, and whether that call
// must raise the alert.
struct ThermalStep {
  bool active;
  double temp;
  bool alert;
};

TEST(ThermalWatch, ThreeConsecutiveExcessesAndTheFiveDegreeRule) {
  const std::string card = "NVIDIA GeForce RTX 3070";
  auto limit = thermal_limits(card);
  ASSERT_TRUE(limit && !limit->empty());
  // The limit is taken from the table, so the steps below stay relative to it if the table's
  // number changes. They feed only the core temperature, which means the card's first entry has to
  // be the one for that column.
  const double L = limit->front().second.limite;
  auto at = [](double temp) {
    SensorSample s;
    s[SensorColumn::temp] = temp;
    return std::optional<SensorSample>(s);
  };
  // One watch lives through the whole sequence, because its count carries over from call to call.
  // A cool reading clears the count, and so does an idle one, even at L + 9. The list ends on two
  // hot readings, which the next check completes.
  ThermalWatch w;
  // Two hot, one cool: no alert, counting starts again.
  for (const ThermalStep& s : std::vector<ThermalStep>{{true, L + 2, false}, {true, L + 2, false}, {true, L - 1, false},
                                                       {true, L + 2, false}, {true, L + 2, false}, {false, L + 9, false},
                                                       {true, L + 2, false}, {true, L + 2, false}})
    EXPECT_EQ(w.check(s.active, card, at(s.temp)).has_value(), s.alert) << s.temp;
  // This is the third excess in a row. The worst value is the distance above the limit, 4, not the
  // temperature.
  auto a = w.check(true, card, at(L + 4));
  ASSERT_TRUE(a);
  EXPECT_DOUBLE_EQ(a->worst, 4);
  ASSERT_EQ(a->lines.size(), 1u);
  EXPECT_EQ(a->lines[0], fmt::format("Núcleo / borda: {:.0f} °C (limite do fabricante: {} °C)", L + 4, L));
  w.alert_opened();
  EXPECT_FALSE(w.check(true, card, at(L + 20)));  // one window at a time
  // Going on at 4 °C above the limit moves the bar to 4 + 5 = 9: 8.5 stays quiet and 9 alerts.
  // That alert comes on the second reading after the closing, so three fresh excesses are not
  // awaited.
  w.alert_closed(true, 4);
  EXPECT_FALSE(w.check(true, card, at(L + 8.5)));
  EXPECT_TRUE(w.check(true, card, at(L + 9)));
  // Without a card there are no limits, and never an alert.
  ThermalWatch u;
  // Five readings are more than the three an alert takes, so the silence comes from the missing
  // limit and not from the count.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(u.check(true, "", at(150)));
  // A limit stated by the card's driver counts even where the table has none.
  const std::vector<DriverThermalLimit> driver = {{"temp", 80, "informado pelo driver"}};
  // The driver's limit follows the same rule of three: 85 against 80 is an excess, yet the first
  // two readings raise nothing.
  ThermalWatch d;
  EXPECT_FALSE(d.check(true, "", at(85), driver));
  EXPECT_FALSE(d.check(true, "", at(85), driver));
  auto da = d.check(true, "", at(85), driver);
  ASSERT_TRUE(da);
  EXPECT_EQ(da->lines[0], "Núcleo / borda: 85 °C (limite do fabricante: 80 °C)");
  EXPECT_EQ(thermal_alert_log_line({"a", "b"}), "ALERTA DE TEMPERATURA: a; b. Recomendado suspender os testes.");
}

// The live view reads the fake NVIDIA library through a real monitor.
TEST(LiveView, FieldsAlertAndItsTwoChoices) {
  test::FakeNvml nv(ORV_FAKE_NVML);
  nv.full_card(0, "NVIDIA GeForce RTX 3070");
  nv.value(0, "temp", 99);
  auto rec = std::make_shared<test::Recorded>();
  GuiOptions o = test::recording_options(rec, fs::temp_directory_path());
  // The shared options build a monitor whose NVIDIA library does not exist; this one loads the
  // fake library, so the values set above reach the view.
  o.make_monitor = [](const std::optional<GpuEntry>& gpu) {
    return std::make_unique<Monitor>(0, 0.05, std::nullopt, gpu, false, test::quiet_sources(ORV_FAKE_NVML));
  };
  std::array<QLabel*, 5> fields;
  for (auto& f : fields) f = new QLabel("—");
  // The view asks through the callback, which holds this variable by reference, so clearing it
  // later is how the test ends the run.
  bool active = true;
  LiveView live(o, fields, [&] { return active; });
  std::vector<std::pair<QString, QString>> log;
  QObject::connect(&live, &LiveView::log_line, [&](const QString& t, const QString& tag) { log.emplace_back(t, tag); });
  int stops = 0;
  QObject::connect(&live, &LiveView::stop_requested, [&] { ++stops; });
  live.select(make_gpu_entry("NVIDIA GeForce RTX 3070", 8192));
  ASSERT_TRUE(live.monitor()->wait_samples(1, 20));

  // The options set the live timer to an hour, so the calls written here are the only readings the
  // watch counts. The alert has to open on the third, not earlier.
  live.update_live();
  EXPECT_EQ(fields[0]->text(), "99 °C");
  EXPECT_EQ(fields[2]->text(), "98 %");
  EXPECT_EQ(fields[3]->text(), "2745 MHz");
  EXPECT_EQ(fields[4]->text(), "187 W");
  EXPECT_EQ(fields[1]->text(), "—");
  live.update_live();
  EXPECT_FALSE(live.alert_window());
  live.update_live();
  ASSERT_TRUE(live.alert_window());
  test::snap(live.alert_window(), "alerta_temperatura");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].first.startsWith("ALERTA DE TEMPERATURA: Núcleo / borda: 99 °C (limite do fabricante: "));
  EXPECT_EQ(log[0].second, "bad");
  EXPECT_TRUE(live.alert_window()->windowFlags() & Qt::WindowStaysOnTopHint);
  live.update_live();
  EXPECT_EQ(log.size(), 1u);  // no second window while one is open

  // "Continuar mesmo assim": the next alert needs 5 °C more.
  live.alert_window()->continue_button()->click();
  QCoreApplication::processEvents();
  EXPECT_FALSE(live.alert_window());
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], std::make_pair(QString("Você optou por continuar o teste com a temperatura acima do limite."),
                                   QString("warn")));
  // 99 °C is still above the limit, but no higher than when the user chose to go on. The bar is
  // now 99 + 5 = 104, which the 105 set next passes.
  live.update_live();
  EXPECT_FALSE(live.alert_window());
  nv.value(0, "temp", 105);
  // The new value reaches the view only through a later sample, so the test waits until the
  // monitor's last one shows it.
  ASSERT_TRUE(test::wait_for([&] {
    auto s = live.monitor()->last();
    return s && s->temp() && *s->temp() >= 105;
  }, 20000));
  live.update_live();
  ASSERT_TRUE(live.alert_window());
  // "Parar os testes agora" asks the run to stop.
  live.alert_window()->stop_button()->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(live.alert_window());
  // With no test running, one update drops the hot count to zero, so a later run does not start
  // with old excesses.
  active = false;
  live.update_live();
  EXPECT_EQ(live.watch().hot_count(), 0);
  for (auto* f : fields) delete f;
}

// Closing the alert (its own close button, or the main window going away
// with it open) is no answer: nobody chose to go on hot, so nothing says
// so, and while the card stays hot the alert comes back.
TEST(LiveView, ClosingTheAlertIsNoConsent) {
  test::FakeNvml nv(ORV_FAKE_NVML);
  nv.full_card(0, "NVIDIA GeForce RTX 3070");
  nv.value(0, "temp", 99);
  auto rec = std::make_shared<test::Recorded>();
  GuiOptions o = test::recording_options(rec, fs::temp_directory_path());
  o.make_monitor = [](const std::optional<GpuEntry>& gpu) {
    return std::make_unique<Monitor>(0, 0.05, std::nullopt, gpu, false, test::quiet_sources(ORV_FAKE_NVML));
  };
  // The labels are null pointers here: the view must do without them, and this test looks only at
  // the alert and its signals.
  std::array<QLabel*, 5> fields{};
  LiveView live(o, fields, [] { return true; });
  std::vector<QString> log;
  QObject::connect(&live, &LiveView::log_line, [&](const QString& t, const QString&) { log.push_back(t); });
  int continued = 0, stops = 0;
  QObject::connect(&live, &LiveView::continued_hot, [&](double) { ++continued; });
  QObject::connect(&live, &LiveView::stop_requested, [&] { ++stops; });
  live.select(make_gpu_entry("NVIDIA GeForce RTX 3070", 8192));
  ASSERT_TRUE(live.monitor()->wait_samples(1, 20));
  for (int i = 0; i < 3; ++i) live.update_live();
  ASSERT_TRUE(live.alert_window());
  live.alert_window()->close();
  QCoreApplication::processEvents();
  EXPECT_FALSE(live.alert_window());
  EXPECT_EQ(continued, 0);
  EXPECT_EQ(stops, 0);
  for (const auto& l : log) EXPECT_FALSE(l.contains("optou por continuar")) << l.toStdString();
  // One update is enough to bring the alert back: closing neither raised the bar by 5 °C nor
  // restarted the count of three.
  live.update_live();
  EXPECT_TRUE(live.alert_window());
}

// The members are built in the order they stand, and the options need both the folder and the
// record, so they come last. The history database lies in the same folder and goes with it. Each
// test keeps its window as a local, destroyed before TearDown deletes the folder.
class WindowParts : public ::testing::Test {
 protected:
  fs::path docs = scratch("docs");
  std::shared_ptr<test::Recorded> rec = std::make_shared<test::Recorded>();
  GuiOptions opts = test::recording_options(rec, docs);
  void TearDown() override { fs::remove_all(docs); }
};

TEST_F(WindowParts, StartWhileTheCardListLoadsOnlyAsksToWait) {
  // The list function blocks on this promise, which holds the window in its searching state for as
  // long as the test needs. The future is shared because std::function demands a callable that can
  // be copied.
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  opts.list_gpus = [go] {
    go.wait();
    return std::vector<GpuEntry>{make_gpu_entry("NVIDIA GeForce RTX 3060", 12288),
                                 make_gpu_entry("NVIDIA GeForce RTX 3070", 8192),
                                 make_gpu_entry("Intel UHD Graphics 620", std::nullopt)};
  };
  MainWindow w(opts);
  EXPECT_EQ(w.gpu_choice()->currentText(), "Procurando GPUs…");
  w.start_button()->click();
  EXPECT_TRUE(rec->has_box("Placa de vídeo", "Aguarde a detecção da placa de vídeo terminar"));
  EXPECT_FALSE(w.controller().running());
  // A refused start leaves nothing on disk, not even an empty report folder.
  EXPECT_TRUE(fs::is_empty(docs));
  release.set_value();
  ASSERT_TRUE(test::wait_for([&] { return !w.gpu_choice()->currentText().startsWith("Procurando"); }, 20000));
  // Dedicated cards first, the larger one preselected.
  EXPECT_EQ(w.gpu_choice()->currentText().toStdString(), make_gpu_entry("NVIDIA GeForce RTX 3060", 12288).label);
  EXPECT_EQ(w.gpu_info()->text(), "GPU dedicada selecionada.");
  // Setting the index from code does not send activated, which Qt keeps for the user's own choice,
  // so the test emits it. Index 2 is the Intel card, after the two dedicated ones.
  w.gpu_choice()->setCurrentIndex(2);
  emit w.gpu_choice()->activated(2);
  EXPECT_EQ(w.gpu_info()->text(), "GPU integrada ao processador: o teste vai usar essa GPU.");
}

TEST_F(WindowParts, NoCardListedRefusesToStart) {
  opts.list_gpus = [] { return std::vector<GpuEntry>{}; };
  MainWindow w(opts);
  // An empty list is a finished search with its own text, unlike the searching state, so the click
  // below is refused for want of a card and not asked to wait.
  ASSERT_TRUE(test::wait_for([&] { return w.gpu_choice()->currentText() == "Nenhuma GPU detectada"; }, 20000));
  EXPECT_EQ(w.gpu_info()->text(), "");
  EXPECT_FALSE(w.selected_gpu());
  w.start_button()->click();
  EXPECT_TRUE(rec->has_box("Placa de vídeo"));
  EXPECT_FALSE(w.controller().running());
}

TEST_F(WindowParts, StartsThatCannotBegin) {
  // The setup changes a copy of the fixture's options, so one case's fault does not carry into the
  // next.
  struct Case {
    const char* what;
    std::function<void(GuiOptions&)> setup;
    QString title, text;
  };
  const std::vector<Case> cases = {
      {"rendering libraries missing", [](GuiOptions& o) { o.import_error = [] { return std::string("libGL.so.1 ausente"); }; },
       "Componentes ausentes", "libGL.so.1 ausente"},
      {"documents folder is a file",
       [this](GuiOptions& o) {
         std::ofstream(docs / "arquivo") << "x";
         // No folder can be created beneath a regular file, whatever the user's rights, so this
         // fails even for an administrator.
         o.documents = (docs / "arquivo").string();
       },
       "Erro", "Não foi possível criar a pasta do relatório"},
      {"worker cannot start", [](GuiOptions& o) { o.worker_exe = "/nonexistent/worker"; }, "Erro",
       "Não foi possível iniciar o teste:\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The record is shared by all the cases and two of them expect the title "Erro"; a box left
    // from the one before could satisfy the wait too early.
    rec->boxes.clear();
    GuiOptions o = opts;
    c.setup(o);
    MainWindow w(o);
    // A click during the search would only bring the request to wait, and the failure under test
    // would never be reached.
    ASSERT_TRUE(test::wait_for([&] { return !w.gpu_choice()->currentText().startsWith("Procurando"); }, 20000));
    w.start_button()->click();
    ASSERT_TRUE(test::wait_for([&] { return rec->has_box(c.title, c.text); }, 20000));
    // After the message the window must be ready for another try: the controller idle, the start
    // button enabled and the stop button not.
    EXPECT_TRUE(test::wait_for([&] { return !w.controller().running(); }, 20000));
    EXPECT_TRUE(w.start_button()->isEnabled());
    EXPECT_FALSE(w.stop_button()->isEnabled());
  }
}

// A card the shop tested before (known by its NVML UUID) says so under the
// card choice, once its history has been looked up.
TEST_F(WindowParts, ACardTestedBeforeSaysWhenAndWithWhatVerdict) {
  test::FakeNvml nv(ORV_FAKE_NVML);
  nv.full_card(0, "NVIDIA GeForce RTX 3070");
  Report earlier;
  earlier.meta.data = "03/12/2026 14:05:00";
  earlier.meta.os.numero = "4471";
  // The identifier must be the one the fake library reports for its card, since the lookup matches
  // on it. The name alone would not tell two cards of the same model apart.
  earlier.system.gpu["UUID (NVML)"] = "GPU-3f2a9c1e-7d4b-4e8a-9b1c-0a2f6d5e8b71";
  TestResult failed;
  failed.id = "alu";
  failed.status = ST_FALHOU;
  earlier.results = {failed};
  earlier.summary = summarize(earlier.results, {});
  // The report is written first because the history is recorded from its folder. It goes into the
  // database named in the options, the one the window is given.
  write_reports(earlier, docs / "4471");
  ASSERT_TRUE(record_finished_session(docs / "4471", opts.history_db).recorded);

  opts.list_gpus = [] { return std::vector<GpuEntry>{make_gpu_entry("NVIDIA GeForce RTX 3070", 8192)}; };
  opts.make_monitor = [](const std::optional<GpuEntry>& gpu) {
    return std::make_unique<Monitor>(0, 1.0, std::nullopt, gpu, false, test::quiet_sources(ORV_FAKE_NVML));
  };
  MainWindow w(opts);
  w.show();
  // The line about the card choice appears before the history has been looked up, so the test
  // waits for the second line and not just for some text.
  ASSERT_TRUE(test::wait_for([&] { return w.gpu_info()->text().contains("Esta placa"); }, 20000))
      << w.gpu_info()->text().toStdString();
  EXPECT_EQ(w.gpu_info()->text(),
            "GPU dedicada selecionada.\nEsta placa já foi testada em 03/12/2026 (OS 4471): REPROVADO");
  // The card grows for the second line: nothing of it is cut off.
  EXPECT_TRUE(test::wait_for([&] { return w.gpu_info()->height() >= w.gpu_info()->sizeHint().height(); }, 5000));
  test::snap(&w, "janela_placa_com_historico");
}

}  // namespace
}  // namespace orv
