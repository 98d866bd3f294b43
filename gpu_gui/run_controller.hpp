#pragma once
// One test run of the window: writes the configuration, starts the worker
// (this program with --worker), turns its output into events handled in
// arrival order on the UI thread, and after the worker exits asks the
// engine's supervisor whether to relaunch it, record a crash or rebuild
// the report. No widgets here: the window follows the signals.
#include <QObject>
#include <QProcess>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QElapsedTimer>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/json_io.hpp"
#include "core/line_splitter.hpp"
#include "core/records.hpp"
#include "gpu_gui/background_work.hpp"
#include "gpu_gui/gui_options.hpp"
#include "platform/child_process.hpp"
#include "session/crash_events.hpp"
#include "session/launch.hpp"
#include "session/supervisor.hpp"

namespace orv {

// What the window's choices put into a run.
struct RunRequest {
  std::optional<GpuEntry> gpu;
  std::vector<GpuEntry> gpus;
  int minutes = 20;
  std::string intensity = "normal";
  std::string resolution = "1280x720";  // "WxH" or "Tela cheia"
};

// The session configuration the window writes for a run in `outdir`.
SessionConfig window_session_config(const RunRequest& req, const GuiOptions& opts, const std::filesystem::path& outdir);

class RunController : public QObject {
  Q_OBJECT
 public:
  explicit RunController(const GuiOptions& options, QObject* parent = nullptr);
  ~RunController() override;

  // "Iniciar teste" after the window's own checks: makes the folder, writes
  // the configuration and starts the worker. False (with an error box
  // already shown) when the run did not begin.
  bool start(const RunRequest& req);
  // "Parar": asks the worker for a partial report; a worker still alive
  // after the forced-kill delay is killed with its descendants.
  void stop();
  // "Abrir relatório": the PDF when it exists, else the HTML.
  void open_report();
  void open_folder();
  // The window is closing during a run: stop request, then the worker tree
  // is killed shortly after; `done` runs once it is gone. A report being
  // rebuilt is let finish first, so closing never leaves it half written.
  void abandon(std::function<void()> done);

  // A worker runs, a relaunch is pending or the report is being rebuilt.
  bool running() const { return running_ || recovering_; }
  // A worker is (or is about to be) testing the card.
  bool worker_running() const { return running_ && !recovering_; }
  // The report is being rebuilt from the folder (no worker left to stop).
  bool recovering() const { return recovering_; }
  bool stopping() const { return sup_.stopping(); }
  const RunSupervisor& supervisor() const { return sup_; }
  std::optional<std::filesystem::path> outdir() const { return outdir_; }
  std::optional<std::filesystem::path> last_html() const { return last_html_; }
  // The worker's process id (0 when none runs).
  qint64 worker_pid() const;

 signals:
  void log_line(const QString& text, const QString& tag);
  void status_changed(const QString& text);
  void description_changed(const QString& text);
  void test_progress(int percent);
  void overall_progress(int percent);
  void fps_text(const QString& text);
  void overall_text(const QString& text);
  // The four buttons follow this: a run is going (or not).
  void buttons_changed(bool running);
  // A run began (thermal counters start again).
  void run_started();
  // A worker event, after the controller handled it.
  void event_handled(const QString& type);
  // The run is over: no worker, no relaunch pending, no recovery running.
  void run_ended();

 private:
  // With `resume_done`, the worker continues the run recorded in the folder.
  bool launch_worker(std::optional<int> resume_done);
  void on_output();
  void on_finished(int code, QProcess::ExitStatus status);
  void on_error(QProcess::ProcessError error);
  void handle(const Json& ev);
  void on_worker_exit(int code);
  void carry_out(ExitPlan plan);
  void final_recovery(const ExitPlan& plan);
  // The run's final report goes into the shop's history (off the UI thread).
  void record_history();
  // A recovery thread finished: true when the window was closed meanwhile
  // (its `done` has then run and nothing else is to be done).
  bool finish_recovery();
  void send(const Json& cmd);
  void force_kill(QProcess* proc);
  void restore_pref();
  void set_buttons(bool running);
  void open_file(const std::filesystem::path& p);

  GuiOptions opts_;
  RunSupervisor sup_;
  QPointer<QProcess> proc_;
  LineSplitter lines_{MAX_CHILD_LINE_BYTES};  // the worker's output, line by line
  bool running_ = false;
  bool recovering_ = false;  // a recovery thread is writing the report
  std::function<void()> abandon_done_;  // close requested during a recovery
  std::optional<std::filesystem::path> outdir_;
  std::optional<std::filesystem::path> last_html_, last_pdf_;
  SessionConfig cfg_run_;
  RestoreFn restore_pref_;
  int generation_ = 0;  // bumps per worker, so late timers find their worker gone
  std::optional<ExitPlan> pending_relaunch_;  // the relaunch waiting out its pause
  QTimer silence_timer_;                      // watches for a worker gone silent
  QElapsedTimer since_output_;                // since the worker last wrote anything
  bool answered_stop_ = false;                // the worker wrote after the stop request
  // What the system logs during each test, for the record of a crash (the
  // recovery threads share it).
  std::shared_ptr<CrashEvents> system_log_ = std::make_shared<CrashEvents>();
  // Declared last: waited for before anything above goes away.
  BackgroundWork work_;
};

}  // namespace orv
