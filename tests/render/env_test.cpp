// The environment and the failure log without a window: settings, the
// abort check, the tick events and the verification record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/errors.hpp"
#include "fake_feed.hpp"
#include "render/env.hpp"
#include "render/frame_loop.hpp"
#include "render/verify.hpp"

namespace orv {
namespace {

using testing_support::FakeFeed;
using testing_support::sample_with;

// Builds an Env with no window, wired to a fake sensor feed, a vector that collects the emitted
// events and a real log file. Env gets a callback that captures this, plus raw pointers to the
// feed and the logger, so the harness must outlive its Env and stay at one address.
struct EnvHarness {
  Control control;
  FakeFeed feed;
  std::vector<Json> events;
  std::filesystem::path log_path;
  std::unique_ptr<Logger> logger;
  std::unique_ptr<Env> env;

  explicit EnvHarness(SessionConfig cfg = {}) {
    // The seed and the test name keep tests apart in the shared temporary directory.
    log_path = std::filesystem::temp_directory_path() /
               ("orv_env_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
    // A file left by an earlier run could add to the line counts that the log tests check.
    std::filesystem::remove(log_path);
    logger = std::make_unique<Logger>(log_path);
    feed.vram = 8192;
    env = std::make_unique<Env>(cfg, [this](const Json& e) { events.push_back(e); }, control, &feed,
                                logger.get());
  }
  ~EnvHarness() {
    // Order matters: Env goes first because it holds the raw logger pointer, and the logger goes
    // before its file is deleted.
    env.reset();
    logger.reset();
    std::filesystem::remove(log_path);
  }
  // Reads the file afresh on each call while the logger is still alive, so a line shows up only
  // once it has reached the file.
  std::vector<std::string> log_lines() const {
    std::ifstream in(log_path);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
};

TEST(Env, TriangleCountFollowsTheIntensity) {
  struct Case {
    const char* intensity;
    std::int64_t base, expected;
  };
  // The factors are 1 for normal, 1.5 for alta, 3 for maxima and 5 for extrema; an unknown or
  // empty name gets 1.5 as well. The last base shows that the fraction is dropped: 1001 * 1.5 =
  // 1501.5 gives 1501.
  for (Case c : {Case{"normal", 300000, 300000}, Case{"alta", 300000, 450000},
                 Case{"maxima", 300000, 900000}, Case{"extrema", 300000, 1500000},
                 Case{"turbo", 300000, 450000}, Case{"", 1001, 1501}}) {
    EXPECT_EQ(triangle_count(c.base, c.intensity), c.expected) << c.intensity;
  }
}

TEST(Env, ReadsItsSettingsFromTheConfiguration) {
  SessionConfig cfg;
  cfg.verify = false;
  cfg.verify_every = 2.5;
  cfg.intensity = "maxima";
  cfg.vram_limit_mb = 1024;
  cfg.hud = false;
  EnvHarness h(cfg);
  EXPECT_FALSE(h.env->verify);
  EXPECT_DOUBLE_EQ(h.env->verify_every, 2.5);
  EXPECT_EQ(h.env->triangles, 900000);
  EXPECT_EQ(h.env->vram_limit_mb, 1024);
  // The total comes from the feed, not from the configured limit of 1024.
  EXPECT_EQ(h.env->vram_total_mb, 8192);
  EXPECT_FALSE(h.env->hud_on);
  EXPECT_FALSE(h.env->win);
  EXPECT_FALSE(h.env->ctx);

  // With the default configuration the count is 1.5 times the base of 300000, where maxima above
  // gave 3 times.
  EnvHarness d;
  EXPECT_TRUE(d.env->verify);
  EXPECT_DOUBLE_EQ(d.env->verify_every, 4.0);
  EXPECT_EQ(d.env->triangles, 450000);
  EXPECT_TRUE(d.env->hud_on);
}

TEST(Env, StopFlagInterruptsAndRefreshesTheHeartbeat) {
  EnvHarness h;
  // Zeroing the heartbeat first makes the refresh visible, since the check must leave a positive
  // time behind.
  h.env->beat = 0.0;
  EXPECT_NO_THROW(h.env->check_abort());
  EXPECT_GT(h.env->beat.load(), 0.0);
  h.control.stop = true;
  try {
    h.env->check_abort();
    FAIL();
  } catch (const UserInterrupt& e) {
    EXPECT_STREQ(e.what(), "Interrompido pelo usuário");
  }
}

// Leftover values are planted first, so the expectations prove that begin_test cleared them and
// not that they were never set. A pending finish_ext request must not carry over and end the new
// test.
TEST(Env, BeginTestResetsThePerTestState) {
  EnvHarness h;
  h.control.finish_ext = true;
  h.env->fps_now = 50;
  h.env->fps_min_ = 10;
  h.env->hud_frames_total_ = 99;
  h.env->elapsed = 12;
  h.env->dur = 30;
  h.env->beat = 0.0;
  h.env->begin_test();
  EXPECT_FALSE(h.control.finish_ext);
  EXPECT_FALSE(h.env->fps_now);
  EXPECT_FALSE(h.env->fps_min_);
  EXPECT_EQ(h.env->hud_frames_total_, 0);
  EXPECT_EQ(h.env->elapsed, 0.0);
  EXPECT_EQ(h.env->dur, 30.0);  // kept until the first tick
  EXPECT_GT(h.env->beat.load(), 0.0);
}

TEST(Env, TickEmitsAtMostOncePerSecond) {
  EnvHarness h;
  h.env->begin_test();
  // The first argument is the test's own elapsed time; the one-second window is timed separately,
  // from tick_start_ on the mono() clock. The loop therefore relies on finishing within a real
  // second.
  for (int i = 0; i < 5; ++i) h.env->tick(0.1 * i, 10.0, 1);
  EXPECT_TRUE(h.events.empty());  // still within the first second
  EXPECT_EQ(h.env->tick_frames_, 5);

  h.env->tick_start_ = mono() - 1.0;  // the window's second has passed
  h.env->tick(1.0, 10.0, 1);
  ASSERT_EQ(h.events.size(), 1u);
  const Json& ev = h.events[0];
  EXPECT_EQ(ev["type"], "tick");
  EXPECT_DOUBLE_EQ(ev["elapsed"].get<double>(), 1.0);
  EXPECT_DOUBLE_EQ(ev["dur"].get<double>(), 10.0);
  EXPECT_TRUE(ev.contains("t"));
  ASSERT_TRUE(ev.contains("fps"));
  // Five frames from the loop plus this one, over about 1.0 s, give 6. The tolerance covers the
  // time that passes after tick_start_ is set.
  EXPECT_NEAR(ev["fps"].get<double>(), 6.0, 0.1);
  // The count starts over with each emission, so a frame is not reported in two windows.
  EXPECT_EQ(h.env->tick_frames_, 0);

  h.env->tick(1.1, 10.0, 1);
  EXPECT_EQ(h.events.size(), 1u);  // a new window started
}

TEST(Env, TicksWithoutFramesHaveNoFps) {
  EnvHarness h;
  h.env->begin_test();
  h.env->tick_start_ = mono() - 1.5;
  // With the frame argument left out the window counts no frames, and the event omits fps instead
  // of reporting 0.
  h.env->tick(3.0, 20.0);
  ASSERT_EQ(h.events.size(), 1u);
  EXPECT_FALSE(h.events[0].contains("fps"));
  EXPECT_DOUBLE_EQ(h.env->elapsed, 3.0);
  EXPECT_DOUBLE_EQ(h.env->dur, 20.0);
}

// The stored list is capped while the totals and the log file go on: of 60 failures, numbers 0 to
// 49 stay in the report, yet the error count and the log both reach 60.
TEST(VerifyLog, KeepsTheFirstFiftyAndCountsAll) {
  EnvHarness h;
  h.feed.sample = sample_with({{"temp", 71.25}, {"clock", 1800}});
  VerifyLog vl(*h.env);
  // Set by hand because fail() does not add to checks: the report still says 70 after 60 failures.
  vl.checks = 70;
  for (int i = 0; i < 60; ++i) vl.fail("falha " + std::to_string(i));
  VerifyReport r = vl.report();
  EXPECT_EQ(r.errors, 60);
  EXPECT_EQ(r.verificacao.erros, 60);
  EXPECT_EQ(r.verificacao.checks, 70);
  ASSERT_EQ(r.verificacao.lista.size(), 50u);
  EXPECT_EQ(r.verificacao.lista[0].detalhe, "falha 0");
  EXPECT_EQ(r.verificacao.lista[49].detalhe, "falha 49");
  EXPECT_EQ(r.verificacao.lista[0].temp, 71.25);
  EXPECT_EQ(r.verificacao.lista[0].clock, 1800);
  double t = r.verificacao.lista[0].t;
  // The time is stored to one decimal, so rounding it again must change nothing.
  EXPECT_DOUBLE_EQ(t, std::round(t * 10) / 10);
  auto lines = h.log_lines();
  ASSERT_EQ(lines.size(), 60u);
  EXPECT_NE(lines[0].find("ERRO DE VERIFICAÇÃO: falha 0 (temp=71.25, clock=1800)"), std::string::npos)
      << lines[0];
}

// The feed's sample stays unset here. The failure is still recorded, with empty readings that read
// as null in JSON and print as -- in the log.
TEST(VerifyLog, FailureWithoutSampleHasNullReadings) {
  EnvHarness h;
  VerifyLog vl(*h.env);
  vl.fail("x");
  ASSERT_EQ(vl.errors.size(), 1u);
  EXPECT_FALSE(vl.errors[0].temp);
  EXPECT_FALSE(vl.errors[0].clock);
  Json j = vl.report().verificacao;
  EXPECT_TRUE(j["lista"][0]["temp"].is_null());
  EXPECT_NE(h.log_lines().at(0).find("(temp=--, clock=--)"), std::string::npos);
}

TEST(FrameOutput, PacksStatisticsMetricsAndTheVerifierNote) {
  EnvHarness h;
  FrameStats fs;
  fs.add(0.02);
  LabelMap m = empty_map();
  // A map that sorts its keys would put Alfa first.
  m["Zeta"] = "1";
  m["Alfa"] = 2;
  VerifyLog vl(*h.env);
  vl.note = "nota";
  vl.checks = 3;
  TestOutput out = frame_output(fs, {{0.5, 50}}, m, {"aviso"}, &vl, {"info"});
  ASSERT_TRUE(out.fps);
  EXPECT_NEAR(out.fps->avg, 50, 1e-9);
  EXPECT_EQ(out.series_label, "FPS");
  EXPECT_EQ(out.metrics.begin().key(), "Zeta");  // insertion order kept
  EXPECT_EQ(out.warnings, (std::vector<std::string>{"aviso", "nota"}));
  EXPECT_EQ(out.info, std::vector<std::string>{"info"});
  ASSERT_TRUE(out.verificacao);
  EXPECT_EQ(out.verificacao->checks, 3);
  // A present zero, because a verifier was passed. Without one, as below, errors is empty, which
  // keeps "checked, nothing found" apart from "not checked".
  EXPECT_EQ(out.errors, 0);

  TestOutput bare = frame_output(FrameStats{}, {});
  EXPECT_FALSE(bare.fps);
  EXPECT_FALSE(bare.verificacao);
  EXPECT_FALSE(bare.errors);
  EXPECT_TRUE(bare.info && bare.info->empty());
  EXPECT_TRUE(bare.metrics.is_object() && bare.metrics.empty());
}

TEST(Blake2b, MatchesTheReferenceVectorAndHonoursTheLength) {
  // RFC 7693 appendix A: BLAKE2b-512("abc") begins ba 80 a5 3f.
  auto d64 = blake2b_digest("abc", 3, 64);
  EXPECT_EQ(d64[0], 0xba);
  EXPECT_EQ(d64[1], 0x80);
  EXPECT_EQ(d64[2], 0xa5);
  EXPECT_EQ(d64[3], 0x3f);
  auto d16 = blake2b_fixed<16>("abc", 3);
  // A 16-byte digest is its own hash, not the first bytes of the long one.
  EXPECT_FALSE(std::equal(d16.begin(), d16.end(), d64.begin()));
  EXPECT_EQ(blake2b_fixed<16>("abc", 3), d16);
  EXPECT_NE(blake2b_fixed<16>("abd", 3), d16);
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// The measured phase gets what is left of the plan, but at least the smaller of 4 s and dur; the
// overrun is how far that floor goes past the plan. With 1 s left of a 60 s test it measures 4 s
// and overruns by 3; 10 s late, the overrun is 4 + 10 = 14.
TEST(Env, SegmentBudgetPaysForTheSetUp) {
  // Times relative to "now"; the slack covers the few microseconds between
  // setting the plan and asking.
  struct Case {
    const char* what;
    std::optional<double> left;  // seconds of the plan left when the set-up ends; nullopt: no plan
    double dur;
    double measure;  // expected measured phase
    double overrun;  // expected stretch past the plan
  };
  const Case cases[] = {
      {"plenty left: measures what is left", 50.0, 60.0, 50.0, 0.0},
      {"set-up ate the plan: the floor, noted", 1.0, 60.0, 4.0, 3.0},
      {"plan already over", -10.0, 60.0, 4.0, 14.0},
      {"a short test keeps its own length as floor", -1.0, 0.6, 0.6, 1.6},
      {"no plan: the whole dur after the set-up", std::nullopt, 60.0, 60.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EnvHarness h;
    h.env->begin_test(c.left ? std::optional<double>(100.0) : std::nullopt);
    // Replaces the 100 s plan with a deadline counted from this moment; a negative value puts it
    // in the past.
    if (c.left) h.env->segment_end = mono() + *c.left;
    const double m = h.env->measure_seconds(c.dur);
    EXPECT_NEAR(m, c.measure, 0.05);
    EXPECT_NEAR(h.env->budget_overrun, c.overrun, 0.05);
    EXPECT_GE(h.env->setup_seconds, 0.0);
  }
  // A new segment forgets the last one's budget.
  EnvHarness h;
  h.env->begin_test(5.0);
  // Ten seconds late, so measure_seconds records an overrun that the next begin_test has to clear.
  h.env->segment_end = mono() - 10;
  h.env->measure_seconds(60);
  ASSERT_GT(h.env->budget_overrun, 0.0);
  h.env->begin_test();
  EXPECT_FALSE(h.env->segment_end);
  EXPECT_EQ(h.env->budget_overrun, 0.0);
  h.env->begin_test(30.0);
  ASSERT_TRUE(h.env->segment_end);
  EXPECT_NEAR(*h.env->segment_end - mono(), 30.0, 0.5);
}

// Word-by-word comparison (what a memory test does) proved on a planted
// bit: every detector outcome is kept, and one miss is enough to fail.
TEST(VerifyLog, ProveDetectorKeepsEveryOutcome) {
  EnvHarness h;
  VerifyLog log(*h.env);
  const std::vector<std::uint8_t> expected(64, 0xA5);
  // A detector returns true when it sees a difference, so true means the planted bit was caught.
  auto compare = [&](std::vector<std::uint8_t>& got) { return got != expected; };
  EXPECT_TRUE(log.prove_detector(expected, 17, compare, 3));
  EXPECT_EQ(log.detector, true);
  // A planted bit that is caught does not count as a failure.
  EXPECT_EQ(log.count, 0);
  // A comparison that only looks at the first 16 bytes misses byte 40.
  auto partial = [&](std::vector<std::uint8_t>& got) {
    // Bytes 0 to 15 are untouched by the change, so this returns false and the miss is recorded as
    // one error.
    return !std::equal(got.begin(), got.begin() + 16, expected.begin());
  };
  EXPECT_FALSE(log.prove_detector(expected, 40, partial));
  EXPECT_EQ(log.detector, false);
  EXPECT_TRUE(log.prove_detector(expected, 0, compare));
  EXPECT_EQ(log.detector, false) << "a later success does not clear a miss";
  const VerifyReport r = log.report();
  EXPECT_EQ(r.verificacao.detector_comprovado, false);
  EXPECT_EQ(r.errors, 1);
  ASSERT_EQ(r.verificacao.lista.size(), 1u);
  EXPECT_EQ(r.verificacao.lista[0].detalhe, VerifyLog::DETAIL_DETECTOR_BLIND);
  // Proving the detector does not count as a check of real data.
  EXPECT_EQ(r.verificacao.checks, 0);
  ASSERT_EQ(h.log_lines().size(), 1u);
  EXPECT_NE(h.log_lines()[0].find("ERRO DE VERIFICAÇÃO: a própria verificação está com defeito"),
            std::string::npos);
}

}  // namespace
}  // namespace orv
