// What the customer's window costs (run under a display, e.g.
// tools/with-display.sh bench/gui/bench_gui):
// - start-up: from the process start to the window shown with its card
//   list filled (the real card listing and sensor monitor);
// - the longest stall of the UI event loop while a short real run goes
//   (a 10 ms probe timer; target under 50 ms);
// - the window process's CPU (share of one core, target under 2 %) and
//   peak memory during that run. The probe timer's own cost is included.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "gpu_gui/main_window.hpp"
#include "gpu_gui/run_controller.hpp"
#include "inventory/gpu_list.hpp"

namespace fs = std::filesystem;
using namespace orv;

namespace {

const auto g_start = std::chrono::steady_clock::now();

double cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QApplication app(argc, argv);
  const fs::path docs = fs::temp_directory_path() / "orv_bench_gui";
  fs::remove_all(docs);
  fs::create_directories(docs);

  GuiOptions o;
  o.worker_exe = ORV_EXE;
  o.profile_seconds = 1;
  o.test_window = std::make_pair(96, 96);
  o.tests = std::vector<std::string>{"alu"};
  o.pdf = false;
  o.allow_software_renderer = true;
  o.documents = docs.string();
  o.opener = [](const QString&) { return true; };
  // The real listing; a machine without a listed card (a VM) still gets a
  // run, on a card name that the renderer check accepts.
  o.list_gpus = [] {
    auto gpus = list_gpus();
    if (gpus.empty()) gpus.push_back(make_gpu_entry("Placa de Teste Orvalen", 4096));
    return gpus;
  };
  Prompts p;
  p.confirm = p.ask_yes_no = [](const QString&, const QString&) { return true; };
  p.info = p.warning = p.error = [](const QString& t, const QString& s) {
    std::fprintf(stderr, "%s: %s\n", t.toUtf8().constData(), s.toUtf8().constData());
  };
  o.prompts = p;

  MainWindow w(o);
  w.show();
  (void)QTest::qWaitFor([&] { return !w.gpu_choice()->currentText().startsWith("Procurando"); }, 60000);
  const double startup = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
  std::printf("window shown with its card list: %.3f s after process start (%s)\n", startup,
              w.gpu_choice()->currentText().toUtf8().constData());

  bool ended = false;
  QObject::connect(&w.controller(), &RunController::run_ended, [&] { ended = true; });
  QElapsedTimer probe_clock;
  qint64 last = 0, worst = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = probe_clock.elapsed();
    worst = std::max(worst, now - last - 10);
    last = now;
  });
  const double cpu0 = cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  probe_clock.start();
  probe.start(10);
  w.start_button()->click();
  (void)QTest::qWaitFor([&] { return ended; }, 300000);
  probe.stop();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = cpu_seconds() - cpu0;
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("run: %s in %.1f s\n", w.status_label()->text().toUtf8().constData(), wall);
  std::printf("longest UI stall: %lld ms (target 50 ms, ratio %.2f)\n", static_cast<long long>(worst),
              worst / 50.0);
  const double share = 100.0 * cpu / wall;
  std::printf("window CPU during the run: %.2f %% of one core (target 2 %%, ratio %.2f)\n", share, share / 2.0);
  std::printf("window peak memory: %.1f MB\n", ru.ru_maxrss / 1024.0);
  fs::remove_all(docs);
  return ended ? 0 : 1;
}
