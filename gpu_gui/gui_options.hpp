#pragma once
// What the window takes from its creator. The product uses the defaults;
// tests give a stand-in worker, seconds-long profiles, a tiny test window
// and openers and message boxes that record instead of showing.
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/records.hpp"
#include "session/supervisor.hpp"

namespace orv {

class Monitor;

// The tests every profile runs, in this order.
inline const std::vector<std::string>& basic_tests() {
  static const std::vector<std::string> ids = {"geometria", "fractal", "alu",  "textura", "compute",
                                               "banda",     "vram",    "jogo", "estresse"};
  return ids;
}

struct Prompts {
  // OK/Cancel question; true for OK.
  std::function<bool(const QString& title, const QString& text)> confirm;
  // Yes/No question; true for yes.
  std::function<bool(const QString& title, const QString& text)> ask_yes_no;
  std::function<void(const QString& title, const QString& text)> info;
  std::function<void(const QString& title, const QString& text)> warning;
  std::function<void(const QString& title, const QString& text)> error;
};

struct GuiOptions {
  QString worker_exe;                     // empty: this program
  std::optional<double> profile_seconds;  // replaces every profile's minutes × 60
  std::optional<std::pair<int, int>> test_window;  // replaces the chosen resolution
  std::optional<std::vector<std::string>> tests;   // replaces basic_tests()
  std::optional<bool> pdf;                // the product always asks for the PDF
  bool allow_software_renderer = false;
  std::optional<std::string> documents;   // replaces documents_dir()
  int relaunch_pause_ms = 6000;
  int force_kill_ms = 30000;
  // A worker that writes nothing for this long is wedged (its own watchdog
  // too) and is ended; after its last event, WORKER_EXIT_GRACE_S.
  int silence_limit_ms = static_cast<int>(WORKER_SILENCE_LIMIT_S * 1000);
  int live_ms = 1000;
  // Opens a file, folder or link (the system's default program).
  std::function<bool(const QString& target)> opener;
  std::function<std::vector<GpuEntry>()> list_gpus;  // the machine's cards
  // The window's own sensor monitor for a card (not started yet).
  std::function<std::unique_ptr<Monitor>(const std::optional<GpuEntry>&)> make_monitor;
  std::optional<Prompts> prompts;  // message boxes
  // Whether the rendering libraries are missing (their load failure).
  std::function<std::string()> import_error;
  // The shop's history file; empty: the one in the settings folder.
  std::optional<std::string> history_db;
  // Qt met an error it cannot go on from (no platform plugin could start,
  // for one); it would end the process. Called with Qt's message; expected
  // to tell the user and end the process itself. Unset: Qt's own handling.
  std::function<void(const std::string& qt_message)> on_fatal;
};

}  // namespace orv
