/*
 * Runs a thread that wakes once per period, checks the phase deadline first and then how long the
 * heartbeat has been silent. Either finding is checked again under `results_mu` before anything is
 * recorded, because the segment loop may have moved on in between. Once a hang or overrun is
 * confirmed, the process is ended through the hooks and the thread returns.
 */
#include "session/watchdog.hpp"

#include <chrono>

namespace orv {

Watchdog::Watchdog(WatchdogState& state, WatchdogHooks hooks) : st_(state), hooks_(std::move(hooks)) {
  thread_ = std::thread([this] { run(); });
}

Watchdog::~Watchdog() { stop(); }

void Watchdog::stop() {
  st_.off.store(true);
  {
    std::lock_guard lk(mu_);
    // Set under `mu_` so the waiting thread cannot miss it between testing the predicate and going
    // to sleep.
    stopping_ = true;
  }
  cv_.notify_all();
  // The joinable test lets the destructor follow an explicit stop().
  if (thread_.joinable()) thread_.join();
}

void Watchdog::run() {
  for (;;) {
    {
      std::unique_lock lk(mu_);
      cv_.wait_for(lk, std::chrono::duration<double>(hooks_.period), [&] { return stopping_; });
      if (stopping_) return;
    }
    if (phase_overran()) {
      std::lock_guard lk(st_.results_mu);
      if (end_overrun()) return;
      continue;
    }
    if (st_.off.load() || st_.idx.load(std::memory_order_acquire) == 0) continue;
    double silence = hooks_.clock() - hooks_.beat();
    if (silence < hooks_.stall_seconds) continue;
    {
      std::lock_guard lk(st_.results_mu);
      // A phase's limit may have passed meanwhile: that overrun is the
      // decision, once.
      if (phase_overran()) {
        if (end_overrun()) return;
        continue;
      }
      // The test may have returned between the two readings.
      if (st_.off.load() || st_.idx.load(std::memory_order_acquire) == 0) continue;
      st_.off.store(true);
      hooks_.on_hang(silence);
    }
    hooks_.terminate();
    return;
  }
}

bool Watchdog::phase_overran() {
  const double until = st_.phase_until.load(std::memory_order_acquire);
  if (until > 0 && hooks_.clock() > until) {
    // Kept so end_overrun can tell this phase from a later one: if 100 was overrun and
    // `phase_until` now reads 130, nothing is ended.
    overran_until_ = until;
    return true;
  }
  return false;
}

bool Watchdog::end_overrun() {
  if (st_.phase_until.load(std::memory_order_acquire) != overran_until_) return false;  // the phase just ended
  st_.off.store(true);
  if (st_.phase_exit_ok) {
    if (hooks_.finish) hooks_.finish();
    return true;
  }
  if (hooks_.on_phase_hang) hooks_.on_phase_hang(st_.phase, hooks_.clock() - overran_until_);
  hooks_.terminate();
  return true;
}

}  // namespace orv
