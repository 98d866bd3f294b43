#pragma once
// What the operating system logged about the card while the test that
// crashed its worker ran. The worker cannot say it any more, and a new
// worker takes those kernel lines into its own starting point, where no
// record would ever show them; so the parent watches too: its starting
// point moves on at every test's end (what came before belongs to tests
// the worker recorded itself), and a crash record gets what came since.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/records.hpp"
#include "sensors/event_watcher.hpp"

namespace orv {

class CrashEvents {
 public:
  using Factory = std::function<std::unique_ptr<EventWatcher>()>;
  // Without a factory, the system's own event log.
  explicit CrashEvents(Factory make = {});
  ~CrashEvents();
  CrashEvents(const CrashEvents&) = delete;
  CrashEvents& operator=(const CrashEvents&) = delete;

  // Follows one worker event: a plan starts watching, a test_start notes
  // its wall-clock start (`wall`), a test_end moves the starting point on.
  // The log is read in the background: the caller never waits.
  void observe(const Json& ev);
  // What was logged since the end of the last finished test, for the test
  // that was running (waits for the reads queued before). Never throws.
  std::vector<SystemEvent> since_start();

 private:
  void post(std::function<void()> task);
  void run();

  Factory make_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool busy_ = false, quit_ = false;
  std::unique_ptr<EventWatcher> watcher_;  // touched only by the thread
  double wall0_ = 0;
  std::thread thread_;
};

}  // namespace orv
