// The relaunch-or-recover rule the console and the window share, driven by
// event sequences as a worker writes them.
#include <gtest/gtest.h>

#include "session/supervisor.hpp"

namespace orv {
namespace {

// Builds the plan event a worker sends first. Segments are named T1 to Tn, counted from 1 like the
// idx of the other events, so the names in a recovery's remaining list can be matched to indices.
Json plan_of(int n, const char* kind = "internal") {
  Json segs = Json::array();
  for (int i = 1; i <= n; ++i)
    segs.push_back(Json{{"name", "T" + std::to_string(i)}, {"dur", 20.0}, {"id", "t"}, {"kind", kind}});
  return Json{{"type", "plan"}, {"segments", segs}};
}
// The name follows plan_of's numbering. The kind is fixed to internal, which is why the external
// case in the table writes its event by hand.
Json start(int idx, double t = 10.0) {
  return Json{{"type", "test_start"}, {"idx", idx}, {"name", "T" + std::to_string(idx)}, {"kind", "internal"},
              {"t", t}};
}
Json end(int idx) { return Json{{"type", "test_end"}, {"idx", idx}, {"status", "PASSOU"}}; }

// One exit scenario. The fields after first are read only when the step they belong to is reached,
// so rows leave the others at their defaults.
struct Case {
  const char* what;
  std::vector<Json> events;
  bool stop = false;
  ExitStep first;
  std::optional<bool> recorded;  // answer to a record_crash step
  // Compared only after a record_crash step, as the answer to recorded.
  ExitStep then = ExitStep::finished;
  // Segments a relaunched worker must skip, counting the one that crashed or hung: a hang in T2
  // gives 2, so the run goes on at T3.
  int resume_done = 0;
  std::vector<std::string> remaining;
  bool records_test = false;  // the final recovery records the running test
};

TEST(RunSupervisor, ExitDecisions) {
  const Json tick{{"type", "tick"}, {"t", 14.5}};
  const std::vector<Case> cases = {
      {"done ends the run", {plan_of(3), start(1), end(1), Json{{"type", "done"}}}, false, ExitStep::finished},
      {"aborted ends the run", {Json{{"type", "aborted"}, {"reason", "x"}}}, false, ExitStep::finished},
      {"hung mid-plan relaunches after the hung segment",
       {plan_of(3), start(1), end(1), start(2), Json{{"type", "hung"}, {"idx", 2}, {"done", 2}}}, false,
       ExitStep::relaunch, std::nullopt, ExitStep::finished, 2},
      {"hung in the last segment recovers with nothing remaining",
       {plan_of(2), start(1), end(1), start(2), Json{{"type", "hung"}, {"idx", 2}, {"done", 2}}}, false,
       ExitStep::final_recovery, std::nullopt, ExitStep::finished, 0, {}, false},
      {"crash in a test is recorded, then relaunched", {plan_of(3), start(1), tick}, false, ExitStep::record_crash,
       true, ExitStep::relaunch, 1},
      {"crash whose recording failed goes to the final recovery", {plan_of(3), start(1)}, false,
       ExitStep::record_crash, false, ExitStep::final_recovery, 0, {"T2", "T3"}, true},
      {"crash in the last test is recorded and recovered", {plan_of(2), start(1), end(1), start(2)}, false,
       ExitStep::record_crash, true, ExitStep::final_recovery, 0, {}, false},
      {"death between segments relaunches without recording anything", {plan_of(3), start(1), end(1)}, false,
       ExitStep::relaunch, std::nullopt, ExitStep::finished, 1},
      {"death after a test whose record could not be written records it",
       {plan_of(3), start(1), Json{{"type", "test_end"}, {"idx", 1}, {"status", "FALHOU"}, {"gravado", false}}}, false,
       ExitStep::record_crash, true, ExitStep::relaunch, 1},
      {"a hang whose record could not be written is recorded by the parent",
       {plan_of(3), start(1), Json{{"type", "hung"}, {"idx", 1}, {"done", 1}, {"gravado", false}}}, false,
       ExitStep::record_crash, true, ExitStep::relaunch, 1},
      {"death before the plan recovers everything", {}, false, ExitStep::final_recovery},
      {"exit 0 with an empty plan ran nothing to recover", {plan_of(0)}, false, ExitStep::finished},
      {"death in the set-up is recorded, then relaunched at the same point", {plan_of(2)}, false,
       ExitStep::record_crash, true, ExitStep::relaunch, 0},
      {"death in the set-up whose recording failed recovers the whole plan", {plan_of(2)}, false,
       ExitStep::record_crash, false, ExitStep::final_recovery, 0, {"T1", "T2"}, true},
      {"death during a stop is never relaunched", {plan_of(3), start(1)}, true, ExitStep::final_recovery,
       std::nullopt, ExitStep::finished, 0, {"T2", "T3"}, true},
      {"a hang during a stop is not recorded twice",
       {plan_of(3), start(1), Json{{"type", "hung"}, {"idx", 1}, {"done", 1}}}, true, ExitStep::final_recovery,
       std::nullopt, ExitStep::finished, 0, {"T2", "T3"}, false},
      {"an external test's crash is not a relaunch",
       {plan_of(2, "external"), Json{{"type", "test_start"}, {"idx", 1}, {"name", "T1"}, {"kind", "external"}}},
       false, ExitStep::final_recovery, std::nullopt, ExitStep::finished, 0, {"T2"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunSupervisor sup;
    sup.begin_run();
    for (const auto& ev : c.events) sup.observe(ev);
    if (c.stop) sup.request_stop();
    ExitPlan p = sup.on_exit(c.events.size() == 1 && c.events[0]["type"] == "plan" ? 0 : 137);
    ASSERT_EQ(p.step, c.first);
    if (p.step == ExitStep::record_crash) {
      // The running test, or the set-up of a worker that started none.
      if (sup.current()) EXPECT_EQ(p.test, sup.current());
      else EXPECT_EQ((*p.test)["id"], SETUP_ID);
      ASSERT_TRUE(c.recorded);
      p = sup.after_crash_recorded(*c.recorded);
      ASSERT_EQ(p.step, c.then);
    }
    if (p.step == ExitStep::relaunch) {
      EXPECT_EQ(p.resume_done, c.resume_done);
    }
    if (p.step == ExitStep::final_recovery) {
      EXPECT_EQ(p.remaining, c.remaining);
      EXPECT_EQ(p.test.has_value(), c.records_test);
    }
  }
}

TEST(RunSupervisor, FourthUnexpectedExitGoesToTheFinalRecoveryAndABeginResets) {
  RunSupervisor sup;
  sup.begin_run();
  sup.observe(plan_of(9));
  // Each pass crashes one test. The plan is sent only once, so it has to survive relaunched(): at
  // the fourth exit T5 to T9 are still known as the five remaining.
  for (int idx = 1; idx <= 4; ++idx) {
    sup.observe(start(idx, 10.0 * idx));
    sup.observe(Json{{"type", "tick"}, {"t", 10.0 * idx + 3}});
    ExitPlan p = sup.on_exit(137);
    if (idx == 4) {
      // No relaunch left: the final recovery records the running test.
      ASSERT_EQ(p.step, ExitStep::final_recovery);
      EXPECT_EQ(p.test, sup.current());
      EXPECT_EQ(p.remaining.size(), 5u);
      break;
    }
    ASSERT_EQ(p.step, ExitStep::record_crash) << idx;
    // The latest tick gives the time of the crash: for the second test 10 * 2 + 3 = 23, not the 20
    // of its start.
    EXPECT_DOUBLE_EQ(p.last_t, 10.0 * idx + 3);
    p = sup.after_crash_recorded(true);
    ASSERT_EQ(p.step, ExitStep::relaunch) << idx;
    EXPECT_EQ(p.resume_done, idx);
    sup.relaunched();
  }
  EXPECT_EQ(sup.restarts(), 3);
  sup.begin_run();
  EXPECT_EQ(sup.restarts(), 0);
  EXPECT_TRUE(sup.plan().empty());
  EXPECT_FALSE(sup.current());
}

TEST(RunSupervisor, HungCountIsConsumedByTheRelaunch) {
  // A hang answered by a relaunch must not steer the next worker's exit.
  RunSupervisor sup;
  sup.begin_run();
  sup.observe(plan_of(4));
  sup.observe(start(1));
  sup.observe(Json{{"type", "hung"}, {"idx", 1}, {"done", 1}});
  ASSERT_EQ(sup.on_exit(75).step, ExitStep::relaunch);
  // The hang's count of 1 has to be dropped by now. If it stayed, the next exit would look like a
  // hang already dealt with and the crash of T2 would go unrecorded.
  sup.relaunched();
  sup.observe(plan_of(4));
  sup.observe(start(2));
  EXPECT_EQ(sup.on_exit(139).step, ExitStep::record_crash);
}

TEST(RunSupervisor, RelaunchedWorkerDyingBeforeItsFirstTestIsRelaunchedAtTheSamePoint) {
  // The crashed T1 is already in the report; the new worker dies after its
  // plan (driver still down): its set-up failure is recorded (never T1
  // again) and the next worker resumes after T1 once more, while
  // relaunches remain; then the run is recovered from T2 on.
  RunSupervisor sup;
  sup.begin_run();
  sup.observe(plan_of(3));
  sup.observe(start(1));
  ASSERT_EQ(sup.on_exit(137).step, ExitStep::record_crash);
  ASSERT_EQ(sup.after_crash_recorded(true).step, ExitStep::relaunch);
  sup.relaunched();
  for (int relaunch = 2; relaunch <= 3; ++relaunch) {
    sup.observe(plan_of(3));
    ExitPlan p = sup.on_exit(139);
    ASSERT_EQ(p.step, ExitStep::record_crash);
    EXPECT_EQ((*p.test)["id"], SETUP_ID);
    p = sup.after_crash_recorded(true);
    ASSERT_EQ(p.step, ExitStep::relaunch);
    EXPECT_EQ(p.resume_done, 1);
    sup.relaunched();
  }
  sup.observe(plan_of(3));
  ExitPlan p = sup.on_exit(139);
  EXPECT_EQ(p.step, ExitStep::final_recovery);
  ASSERT_TRUE(p.test);
  EXPECT_EQ((*p.test)["id"], SETUP_ID);
  EXPECT_EQ(p.remaining, (std::vector<std::string>{"T2", "T3"}));
}

TEST(RunSupervisor, RefusalOfARelaunchedWorkerStillFinishesTheReport) {
  // T1 crashed and is recorded; the relaunched worker opens on another card
  // and refuses: the recorded failure must reach a final report.
  RunSupervisor sup;
  sup.begin_run();
  sup.observe(plan_of(3));
  sup.observe(start(1));
  ASSERT_EQ(sup.on_exit(139).step, ExitStep::record_crash);
  ASSERT_EQ(sup.after_crash_recorded(true).step, ExitStep::relaunch);
  sup.relaunched();
  sup.observe(plan_of(3));
  sup.observe(Json{{"type", "aborted"}, {"reason", "outra placa"}});
  ExitPlan p = sup.on_exit(0);
  EXPECT_EQ(p.step, ExitStep::final_recovery);
  EXPECT_FALSE(p.test);
  EXPECT_EQ(p.remaining, (std::vector<std::string>{"T2", "T3"}));
}

TEST(RunSupervisor, StopWhileACrashIsRecordedEndsTheRun) {
  RunSupervisor sup;
  sup.begin_run();
  sup.observe(plan_of(3));
  sup.observe(start(1));
  ASSERT_EQ(sup.on_exit(137).step, ExitStep::record_crash);
  // Without this stop the successful recording would lead to a relaunch, as T2 and T3 are still to
  // run.
  sup.request_stop();
  ExitPlan p = sup.after_crash_recorded(true);
  EXPECT_EQ(p.step, ExitStep::final_recovery);
  EXPECT_FALSE(p.test);
  EXPECT_EQ(p.remaining, (std::vector<std::string>{"T2", "T3"}));
}

TEST(RunSupervisor, StopDuringTheRelaunchPauseEndsWithTheRestNeverRun) {
  RunSupervisor sup;
  sup.begin_run();
  sup.observe(plan_of(4));
  sup.observe(start(2));
  sup.observe(Json{{"type", "hung"}, {"idx", 2}, {"done", 2}});
  ExitPlan relaunch = sup.on_exit(75);
  ASSERT_EQ(relaunch.step, ExitStep::relaunch);
  // The caller already holds a relaunch step when the stop arrives. The step's count of 2 done out
  // of four segments leaves T3 and T4 as never run.
  ExitPlan p = sup.stopped_before_relaunch(relaunch);
  EXPECT_EQ(p.step, ExitStep::final_recovery);
  EXPECT_FALSE(p.test);
  EXPECT_EQ(p.remaining, (std::vector<std::string>{"T3", "T4"}));
  // The call above marks the run as stopping by itself; request_stop was not used here.
  EXPECT_TRUE(sup.stopping());
}

// Silence counts only while the parent could listen, and is confirmed at
// a second look.
TEST(SilenceWatch, CountsOnlyTheTimeTheParentCouldListen) {
  using V = SilenceWatch::Verdict;
  SilenceWatch w(1.0);
  w.heard(100);
  // Looks every half second: 8 s of real silence pass a limit of 8 s...
  double t = 100;
  V v = V::talking;
  while (v == V::talking) v = w.look(t += 0.5, 8);
  EXPECT_DOUBLE_EQ(t, 108);
  EXPECT_EQ(v, V::seems_silent);
  // ...and are a verdict only at the next look.
  EXPECT_EQ(w.look(t += 0.5, 8), V::silent);
  // Heard again: talking, and the count starts over.
  w.heard(t);
  EXPECT_EQ(w.look(t += 0.5, 8), V::talking);
  EXPECT_DOUBLE_EQ(w.silent_for(), 0.5);
  // The parent stopped for 345 s between two looks: one step of it counts.
  EXPECT_EQ(w.look(t += 345, 8), V::talking);
  EXPECT_DOUBLE_EQ(w.silent_for(), 1.5);
  // A look that found the limit passed, then a line: no verdict.
  SilenceWatch x(1.0);
  x.heard(0);
  for (int i = 1; i <= 8; ++i) x.look(i, 8);
  x.heard(8.25);
  EXPECT_EQ(x.look(8.5, 8), V::talking);
  // A clock that went backwards adds nothing.
  EXPECT_EQ(x.look(1.0, 8), V::talking);
  EXPECT_DOUBLE_EQ(x.silent_for(), 0.25);
}

}  // namespace
}  // namespace orv
