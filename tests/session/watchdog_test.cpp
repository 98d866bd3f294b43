// The hang watchdog's decisions, on a clock the test moves: each reading of
// the clock is the next value of a script, so the moments between two
// readings (where a test or a phase can end) are exact.
#include "session/watchdog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

namespace orv {
namespace {

struct Seen {
  std::mutex mu;
  std::vector<std::string> calls;
  std::promise<void> ended;
  void add(std::string c) {
    std::lock_guard lk(mu);
    calls.push_back(std::move(c));
  }
};

// Clock readings come from `script`; past its end the last value repeats.
WatchdogHooks hooks_for(Seen& seen, std::vector<double> script, double beat) {
  auto next = std::make_shared<std::atomic<std::size_t>>(0);
  auto values = std::make_shared<std::vector<double>>(std::move(script));
  WatchdogHooks h;
  h.clock = [next, values] {
    const std::size_t i = next->fetch_add(1);
    return (*values)[std::min(i, values->size() - 1)];
  };
  h.beat = [beat] { return beat; };
  h.stall_seconds = 5;
  h.period = 0.001;
  h.on_hang = [&seen](double) { seen.add("hang"); };
  h.on_phase_hang = [&seen](const std::string& phase, double) { seen.add("phase:" + phase); };
  h.terminate = [&seen] {
    seen.add("terminate");
    seen.ended.set_value();
  };
  h.finish = [&seen] {
    seen.add("finish");
    seen.ended.set_value();
  };
  return h;
}

struct Case {
  const char* what;
  int idx;                    // running test (0: none)
  double phase_until;         // 0: no phase guarded
  bool exit_ok;
  std::vector<double> clock;  // successive readings
  std::vector<std::string> expected;
};

TEST(Watchdog, DecidesOnceAndEndsTheProcess) {
  const std::vector<Case> cases = {
      {"a test silent for the stall limit", 1, 0, false, {10, 10, 10}, {"hang", "terminate"}},
      {"a phase past its limit", 0, 15, false, {20}, {"phase:relatório", "terminate"}},
      {"a phase past its limit after the report is done", 0, 15, true, {20}, {"finish"}},
      // The phase's limit passes between the check of the phase and the
      // check of the test's silence: decided as the phase's overrun, once.
      {"a phase whose limit passes during the silence check", 1, 15, false, {10, 10, 20, 20},
       {"phase:relatório", "terminate"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Seen seen;
    WatchdogState st;
    st.phase = "relatório";
    st.phase_exit_ok = c.exit_ok;
    st.phase_until = c.phase_until;
    st.idx = c.idx;
    auto ended = seen.ended.get_future();
    Watchdog wd(st, hooks_for(seen, c.clock, 0));
    ended.wait();
    wd.stop();
    EXPECT_EQ(seen.calls, c.expected);
    EXPECT_TRUE(st.off.load());
  }
}

}  // namespace
}  // namespace orv
