#pragma once
// The hang watchdog: a thread that wakes every 2 s and, while an internal
// test runs, compares the monotonic clock with the environment's heartbeat;
// outside the tests it holds every other phase to its time limit.
// A test silent for the stall limit is recorded FALHOU, the report is
// rewritten, `hung` is emitted and the process ends with status 75 without
// any clean-up (the hung test is never returned to).
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/records.hpp"

namespace orv {

// Shared between the segment loop (the only writer) and the watchdog. The
// loop fills the segment fields first and publishes them by setting `idx`
// (release); the watchdog reads them only after seeing `idx` (acquire).
struct WatchdogState {
  std::atomic<int> idx{0};  // running internal segment's number; 0 = none
  std::string label, id, desc;
  double t0 = 0;     // start on the process clock
  double wall0 = 0;  // start on the wall clock (seconds since the epoch)
  std::atomic<bool> off{false};
  // Outside the tests: the phase the session is in (window and context,
  // sensors, system information, a report write, the clean-up) and the
  // clock time by which it must be over (0: no phase guarded). `phase` and
  // `phase_exit_ok` are written before `phase_until` (release).
  std::atomic<double> phase_until{0};
  std::string phase;
  bool phase_exit_ok = false;  // past `done`: an overrun only ends the process
  // Held by the loop while it appends a result or clears `idx`, and by the
  // watchdog from its decision to its record, so the two never meet.
  std::mutex results_mu;
};

struct WatchdogHooks {
  std::function<double()> clock;               // monotonic seconds (the heartbeat's clock)
  std::function<double()> beat;                // the heartbeat's last value
  double stall_seconds = 60;
  double period = 2.0;
  // Called with the state locked once a hang is found: record it, write
  // the report, emit `hung`. Failures inside are its own business.
  std::function<void(double silence)> on_hang;
  // Ends the process (kill_children, then exit 75). Tests may replace it.
  std::function<void()> terminate;
  // A phase outside the tests overran its time: say so (called with the
  // state locked), after which `terminate` runs; past `done`, `finish`
  // runs instead (the report is complete: the process just ends).
  std::function<void(const std::string& phase, double over)> on_phase_hang;
  std::function<void()> finish;
};

class Watchdog {
 public:
  Watchdog(WatchdogState& state, WatchdogHooks hooks);
  ~Watchdog();  // sets `off` and joins promptly
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void stop();

 private:
  void run();
  // The guarded phase is past its limit (noted in `overran_until_`).
  bool phase_overran();
  // With `results_mu` held: ends the process for the overrun unless the
  // phase ended meanwhile (false: nothing was decided).
  bool end_overrun();
  WatchdogState& st_;
  WatchdogHooks hooks_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  double overran_until_ = 0;
  std::thread thread_;
};

}  // namespace orv
