#pragma once
// What the window's tests share: options that record message boxes and
// opened files, a test card, and a sensor monitor that reads nothing (or
// the fake NVIDIA library).
#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

#include <QString>
#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/util.hpp"
#include "gpu_gui/gui_options.hpp"
#include "inventory/gpu_list.hpp"
#include "platform/process.hpp"
#include "sensors/monitor.hpp"

namespace orv::test {

// The exit status of a process killed outright, as a shell reports it
// (128 + SIGKILL); on Windows the killer gives the same code.
constexpr int KILLED_STATUS = 137;

// Ends a process at once, as a crash or the task manager would.
inline void kill_now(long long pid) {
#ifdef _WIN32
  if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
    TerminateProcess(h, KILLED_STATUS);
    CloseHandle(h);
  }
#else
  ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

// A program the build made. The Linux build names it by its absolute path;
// the Windows build (run under Wine, where the build machine's paths mean
// nothing) by its path from this test program's folder.
inline QString built_program(const char* path) {
#ifdef _WIN32
  return QString::fromStdString(path_utf8((exe_path().parent_path() / utf8_path(path)).lexically_normal()));
#else
  return QString::fromUtf8(path);
#endif
}

struct Recorded {
  std::vector<std::pair<QString, QString>> boxes;  // title, text
  std::vector<QString> opened;
  bool answer_yes = true;
  bool has_box(const QString& title, const QString& text_part = {}) const {
    for (const auto& [t, s] : boxes)
      if (t == title && s.contains(text_part)) return true;
    return false;
  }
};

inline MonitorSources quiet_sources(const std::string& nvml = "/nonexistent/libnvidia-ml.so") {
  MonitorSources s;
  s.sysfs_root = "/nonexistent";
  s.runner = [](const std::vector<std::string>&, double) { return std::string(); };
  s.has_program = [](const std::string&) { return false; };
  s.nvml_library = nvml;
  s.registry = no_registry_lookup();
  s.native = [](int, const std::string&) { return std::optional<NativeReaders>(); };
  s.gpuz = [] { return GpuzOpen{}; };
  return s;
}

inline GuiOptions recording_options(const std::shared_ptr<Recorded>& rec, const std::filesystem::path& docs) {
  GuiOptions o;
  o.documents = docs.string();
  o.history_db = (docs / "historico.sqlite").string();
  o.list_gpus = [] { return std::vector<GpuEntry>{make_gpu_entry("Placa de Teste Orvalen", 4096)}; };
  o.make_monitor = [](const std::optional<GpuEntry>& gpu) {
    return std::make_unique<Monitor>(0, 1.0, std::nullopt, gpu, false, quiet_sources());
  };
  o.opener = [rec](const QString& target) {
    rec->opened.push_back(target);
    return true;
  };
  Prompts p;
  auto note = [rec](const QString& t, const QString& s) { rec->boxes.emplace_back(t, s); };
  p.confirm = [rec](const QString& t, const QString& s) {
    rec->boxes.emplace_back(t, s);
    return true;
  };
  p.ask_yes_no = [rec](const QString& t, const QString& s) {
    rec->boxes.emplace_back(t, s);
    return rec->answer_yes;
  };
  p.info = p.warning = p.error = note;
  o.prompts = p;
  o.relaunch_pause_ms = 0;
  o.live_ms = 3600 * 1000;  // tests call the live view themselves
  o.import_error = [] { return std::string(); };
  return o;
}

// With ORV_SCREENSHOT_DIR set, saves what the widget shows as NAME.png
// there (for looking at the window at different scale factors).
inline void snap(QWidget* w, const char* name) {
  const char* dir = std::getenv("ORV_SCREENSHOT_DIR");
  if (!dir || !*dir || !w) return;
  QCoreApplication::processEvents();
  w->grab().save(QString(dir) + "/" + name + ".png");
}

// Waits (spinning the event loop) until `pred` holds; false after `ms`.
template <class Pred>
bool wait_for(Pred pred, int ms = 120000) {
  return QTest::qWaitFor(pred, ms);
}

}  // namespace orv::test
