#pragma once
// What a front end does when its worker process ends: the run finished, a
// hung or crashed test is recorded and a fresh worker continues with the
// next segment, or the report is rebuilt from what was collected. The
// console and the desktop window both follow a run through this one record,
// so the two can never decide differently. Nothing here starts processes,
// writes files or waits: the caller carries out each step.
#include <optional>
#include <string>
#include <vector>

#include "core/json_io.hpp"

namespace orv {

// The record of a worker that died in its set-up, after its plan and
// before its first test (window, context, sensors): the crash is a failure
// of the card's driver as much as one inside a test.
inline constexpr const char* SETUP_ID = "preparacao";
inline constexpr const char* SETUP_NAME = "Preparação do teste";
inline constexpr const char* SETUP_DESC = "Abertura da janela de teste, do contexto OpenGL e dos sensores.";

// A run relaunches its worker at most this many times.
inline constexpr int MAX_RELAUNCHES = 3;
// Pause before a relaunch, so a driver that has just reset settles first.
inline constexpr double RELAUNCH_PAUSE_S = 6.0;
// A worker that writes nothing for this long is wedged, its watchdog too:
// tests tick every second and the watchdog acts after 60 s; the longest
// quiet phase is the final report with its PDF (two tries of 120 s).
inline constexpr double WORKER_SILENCE_LIMIT_S = 330.0;
// After `done` the report is complete: a worker still alive this long
// later is wedged in its clean-up and is ended.
inline constexpr double WORKER_EXIT_GRACE_S = 30.0;

// How long a worker has said nothing while its parent was able to listen.
// The parent looks often; a gap between two looks longer than `max_step`
// means the parent itself was not running (stopped with Ctrl+Z, the machine
// suspended) and counts only as `max_step`: what the worker wrote meanwhile
// waits in the pipe and is read on waking, so that time says nothing about
// the worker. And a silence that seems past its limit is confirmed only at
// the next look, after the parent's reader had a moment to hand over what
// was already waiting.
class SilenceWatch {
 public:
  enum class Verdict { talking, seems_silent, silent };
  explicit SilenceWatch(double max_step) : max_step_(max_step) {}
  // Something came from the worker at `now` (seconds on a steady clock).
  void heard(double now);
  // A look at `now` against `limit` seconds.
  Verdict look(double now, double limit);
  double silent_for() const { return silent_; }

 private:
  double max_step_;
  double last_ = 0;
  double silent_ = 0;
  bool seemed_ = false;
};

struct PlannedSegment {
  std::string name;
  double dur = 0;
  std::string kind;
};

enum class ExitStep {
  // The worker reported done or aborted (or no run was going): nothing to do.
  finished,
  // Record the test that was running as failed (crash recovery without PDF),
  // or the set-up of a worker that died before its first test, and then
  // call after_crash_recorded with whether that worked.
  record_crash,
  // Start a worker that resumes after `resume_done` segments.
  relaunch,
  // Rebuild the final report (crash recovery with PDF) and end the run.
  final_recovery,
};

struct ExitPlan {
  ExitStep step = ExitStep::finished;
  int code = 0;
  int resume_done = 0;                   // relaunch (always with `resume`, even at 0)
  std::optional<Json> test;              // record_crash / final_recovery: the test_start to record FALHOU
  double last_t = 0;                     // the worker clock of the last event seen
  std::vector<std::string> remaining;    // final_recovery: names of the segments that never ran
  std::string test_name;                 // the name of the test that was running (messages)
  // final_recovery: the run ends because its folder takes no more files,
  // not because a worker died (see RunSupervisor::folder_refused).
  bool folder_refused = false;
  // final_recovery: the run ends because the user stopped it in the pause
  // before a relaunch.
  bool stopped = false;
};

class RunSupervisor {
 public:
  // A new run: every counter back to its start.
  void begin_run();
  // Follows one worker event (plan, test_start, tick, hung, done, aborted);
  // other events are ignored.
  void observe(const Json& ev);
  void request_stop() { stopping_ = true; }

  // The worker ended with `code` (its status only travels into messages and
  // the recovery; a hang is known by the event before the exit).
  ExitPlan on_exit(int code);
  // After a record_crash step: whether crash recovery recorded the test.
  ExitPlan after_crash_recorded(bool recorded);
  // A relaunch step is being carried out: one more relaunch counted.
  void relaunched();
  // The output folder takes no more files (a worker said so, or the
  // configuration of a relaunch could not be written): no worker is started
  // again and nothing is recorded against the card. A run with a plan ends
  // in the final recovery of what is there.
  void folder_refused(std::string reason) { folder_error_ = std::move(reason); }
  const std::optional<std::string>& folder_error() const { return folder_error_; }
  // A stop came during the pause before a relaunch: the run ends with the
  // report made final (the failed test is already recorded; the segments
  // after `relaunch.resume_done` never ran).
  ExitPlan stopped_before_relaunch(const ExitPlan& relaunch);

  bool finished() const { return finished_; }
  bool stopping() const { return stopping_; }
  int restarts() const { return restarts_; }
  int seg_idx() const { return seg_idx_; }
  const std::optional<Json>& current() const { return current_; }
  const std::vector<PlannedSegment>& plan() const { return plan_; }
  double total_planned() const { return total_planned_; }

 private:
  ExitPlan decide(int code, bool recorded, std::optional<int> done);
  ExitPlan final_plan(int code, bool recorded) const;
  Json setup_record() const;
  bool died_in_setup() const { return plan_known_ && !worker_tested_; }
  std::string current_kind() const;

  std::vector<PlannedSegment> plan_;
  bool plan_known_ = false;
  double total_planned_ = 0;
  std::optional<Json> current_;
  bool current_ended_ = false;  // its test_end arrived: already in the report
  bool worker_tested_ = false;  // the current worker sent a test_start
  int resume_point_ = 0;        // segments recorded when the current worker started
  int pending_done_ = 0;        // where a relaunch resumes once a crash is recorded
  int next_resume_point_ = 0;   // where the relaunch being carried out resumes
  int seg_idx_ = 0;
  double last_t_ = 0;
  std::optional<int> hung_done_;
  int restarts_ = 0;
  bool finished_ = false;
  bool aborted_ = false;  // the last worker refused the card
  bool stopping_ = false;
  int pending_code_ = 0;  // the exit status while a crash is being recorded
  std::optional<std::string> folder_error_;
  std::optional<std::string> hung_phase_;  // the set-up phase the worker's watchdog found stuck
};

// The console and window messages of the relaunch rule.
std::string hung_message(const std::string& test_name);
// The message for a `hung` event: a hung test, or a phase outside them.
std::string hung_event_message(const Json& ev);
std::string crash_during_test_message(const std::string& test_name);
std::string final_recovery_message(int code);
std::string folder_refused_message();
std::string silent_worker_message(double seconds);

}  // namespace orv
