// The environment on a real window: overlay, abort paths, the frame loop
// and the reference-frame verifier.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/errors.hpp"
#include "fake_feed.hpp"
#include "render/env.hpp"
#include "render/frame_loop.hpp"
#include "render/hud.hpp"
#include "render/verify.hpp"
#include "render/window.hpp"

namespace orv {
namespace {

using testing_support::FakeFeed;
using testing_support::sample_with;

// The 128x128 window lasts for the whole suite, while each test gets its own Env, feed, control
// and log file. Env works on the fixture's feed_ and control_, so a test steers it by changing
// those members after make_env.
class RenderGl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gl_ = create_gl(128, 128); }
  static void TearDownTestSuite() { close_gl(gl_.win); }

  void SetUp() override {
    // The close flag belongs to the shared window and one test raises it; left set, it would
    // interrupt the frame loop of later tests.
    glfwSetWindowShouldClose(gl_.win, GLFW_FALSE);
    log_path_ = std::filesystem::temp_directory_path() /
                (std::string("orv_render_gl_") +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
    // Leftovers of an earlier run would spoil the tests that count log lines.
    std::filesystem::remove(log_path_);
    logger_ = std::make_unique<Logger>(log_path_);
  }
  void TearDown() override {
    // Env holds a raw pointer to the logger, so it goes first; the log file is removed once its
    // writer is gone.
    env_.reset();
    logger_.reset();
    std::filesystem::remove(log_path_);
  }

  // A second call in the same test destroys the previous Env, so references from the earlier call
  // must not be used after it. The logger, feed and collected events carry over to the new one.
  Env& make_env(SessionConfig cfg = {}) {
    env_ = std::make_unique<Env>(cfg, [this](const Json& e) { events_.push_back(e); }, control_,
                                 &feed_, logger_.get());
    env_->attach(gl_.win, gl_.ctx);
    env_->begin_test();
    return *env_;
  }
  // Reads the file while the logger is still open, so the tests rely on each line having reached
  // the file by the time the logging call returns.
  std::vector<std::string> log_lines() const {
    std::ifstream in(log_path_);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // Reads from the framebuffer bound at that moment, with y counted from the bottom row, and drops
  // alpha.
  static std::array<int, 3> pixel(int x, int y) {
    unsigned char p[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
  }

  static GlWindow gl_;
  Control control_;
  FakeFeed feed_;
  std::vector<Json> events_;
  std::filesystem::path log_path_;
  std::unique_ptr<Logger> logger_;
  std::unique_ptr<Env> env_;
};
GlWindow RenderGl::gl_;

// Deterministic in (t, res): a clear colour from the time.
void clear_draw(double t, std::optional<Resolution>) {
  // Time 1.0 gives red 0.25 on every call, which is what lets the verifier compare a later frame
  // with its reference.
  glClearColor(static_cast<float>(t) * 0.25f, 0.5f, 0.25f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

TEST_F(RenderGl, AttachReadsTheWindowAndBuildsTheOverlay) {
  Env& env = make_env();
  EXPECT_EQ(env.fw, 128);
  EXPECT_EQ(env.fh, 128);
  EXPECT_EQ(env.gl43, gl_.ctx.version_code() >= 43);
  ASSERT_TRUE(env.hud);
  EXPECT_EQ(env.hud->scale, 2);
  // 27 columns of 6 font pixels at scale 2 make 324, plus 6 of padding on both sides: 336. Twelve
  // lines of 9 give 216 + 12 = 228. The panel is thus larger than this window and gets clipped.
  EXPECT_EQ(env.hud->w, 336);
  EXPECT_EQ(env.hud->h, 228);
  EXPECT_TRUE(log_lines().empty());
  // Xvfb's monitor reports 0 Hz: that is an unknown rate, not a real one.
  EXPECT_TRUE(!env.refresh_hz || *env.refresh_hz > 0);
}

TEST_F(RenderGl, WithoutOverlayDrawingIsANoOpAndTicksStillCome) {
  SessionConfig cfg;
  cfg.hud = false;
  Env& env = make_env(cfg);
  EXPECT_FALSE(env.hud);
  env.draw_hud();
  env.idle_hud();
  EXPECT_EQ(env.hud_frames_, 0);
  // Moves the start of the tick period one second back, so the tick is due without waiting.
  env.tick_start_ = mono() - 1.0;
  env.tick(1.0, 2.0);
  EXPECT_EQ(events_.size(), 1u);
}

TEST_F(RenderGl, PanelLinesShowReadingsProgressAndFrameRates) {
  // The fractions pin the rounding: 70.5 shows as 70 (halves go to even) and 99.6 as 100. The
  // hotspot is left out on purpose and must show as "--".
  feed_.sample = sample_with({{"temp", 65.4}, {"mtemp", 70.5}, {"clock", 1850.2}, {"power", 120},
                              {"util", 99.6}, {"mem_mb", 2048}, {"fan", 45}});
  Env& env = make_env();
  env.test_label = "Carga de geometria com rótulo longo demais";
  // Elapsed time is cut, not rounded: 75.9 s shows as 01:15.
  env.elapsed = 75.9;
  env.dur = 600;
  env.fps_now = 59.6;
  env.fps_min_ = 30.2;
  env.fps_max_ = 61.5;
  auto lines = env.hud->lines();
  ASSERT_EQ(lines.size(), 12u);
  // The title is cut at 27 characters, the panel's column count. The ó takes two bytes, so a cut
  // by bytes would end one letter earlier.
  EXPECT_EQ(lines[0].label, "Carga de geometria com rótu");
  EXPECT_EQ(lines[0].value, "");
  std::vector<std::pair<std::string, std::string>> expected = {
      {"TEMPERATURA  ", "65°C"},       {"HOTSPOT      ", "--"},        {"MEMORIA      ", "70°C"},
      {"CLOCK        ", "1850 MHZ"},   {"POTENCIA     ", "120 W"},     {"USO / VRAM   ", "100% / 2048 MB"},
      {"VENTOINHA    ", "45%"},        {"TEMPO        ", "01:15/10:00"}, {"FPS          ", "60"},
      {"FPS MIN / MAX ", "30 / 62"},   {"FPS MEDIA    ", "--"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines[i + 1].label, expected[i].first);
    EXPECT_EQ(lines[i + 1].value, expected[i].second) << expected[i].first;
  }
  env.hud_frames_total_ = 300;
  env.test_start_ = mono() - 10.0;
  // The average runs from hud_start_, not from the start of the test: 300 frames over the last 5 s
  // give 60, while the full 10 s would give 30.
  env.hud_start_ = env.test_start_ + 5.0;
  EXPECT_EQ(env.hud->lines()[11].value, "60");
  env.test_label.clear();
  // With no sample, readings fall back to dashes, and the combined usage line keeps one for each
  // half.
  feed_.sample.reset();
  lines = env.hud->lines();
  EXPECT_EQ(lines[0].label, "TESTE");
  EXPECT_EQ(lines[1].value, "--");
  EXPECT_EQ(lines[6].value, "-- / --");
}

TEST_F(RenderGl, PanelIsUploadedRightSideUpAtMostTwiceASecond) {
  Env& env = make_env();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, 128, 128);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  env.draw_hud();
  // The second call comes well within half a second, so it draws the texture already uploaded.
  env.draw_hud();
  EXPECT_EQ(env.hud->uploads, 1);
  // The green rule is the panel's top edge: 12 px below the window's top
  // (rows count from the bottom in GL).
  EXPECT_EQ(pixel(20, 128 - 12 - 1), (std::array<int, 3>{60, 190, 90}));
  // The rule is as thick as the scale, 2 pixels: rows 115 and 114.
  EXPECT_EQ(pixel(20, 128 - 12 - 2), (std::array<int, 3>{60, 190, 90}));
  // Below the rule: the translucent background over black.
  auto bg = pixel(40, 128 - 12 - 4);
  // Green 12 at alpha 120 of 255 over black comes to about 6, so the bound leaves room for
  // rounding. The pixel lies in the strip between the rule and the first text row.
  EXPECT_LE(bg[1], 12);
  // Left of the panel the scene is untouched.
  EXPECT_EQ(pixel(5, 100), (std::array<int, 3>{0, 0, 0}));
  // Makes the last rendering look long past, so the next draw rebuilds and uploads the panel.
  env.hud->last_render = 0.0;
  env.draw_hud();
  EXPECT_EQ(env.hud->uploads, 2);
}

TEST_F(RenderGl, ProgressBarFillsFromTheLeft) {
  Env& env = make_env();
  auto draw_at = [&](double frac) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 128, 128);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    env.hud->draw_progress(frac);
  };
  // The fill is blended over the background rectangle, both over black.
  const std::array<int, 3> fill{63, 197, 100}, back{49, 56, 53};
  // Allows 2 steps per channel, because blended colours round differently between drivers.
  auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
    for (int i = 0; i < 3; ++i)
      if (std::abs(a[i] - b[i]) > 2) return false;
    return true;
  };
  // Columns 40 and 88 lie on either side of the centre, 64, so a half-full bar must colour one and
  // not the other.
  draw_at(0.0);
  EXPECT_TRUE(near(pixel(40, 64), back));
  EXPECT_TRUE(near(pixel(88, 64), back));
  draw_at(0.5);
  EXPECT_TRUE(near(pixel(40, 64), fill));  // clip x -0.375
  EXPECT_TRUE(near(pixel(88, 64), back));  // clip x +0.375
  draw_at(1.5);                            // clamped to 1
  EXPECT_TRUE(near(pixel(40, 64), fill));
  EXPECT_TRUE(near(pixel(88, 64), fill));
  // Below the bar nothing may be painted.
  EXPECT_EQ(pixel(64, 20), (std::array<int, 3>{0, 0, 0}));
}

TEST_F(RenderGl, OverlayFailureSwitchesItOffForGood) {
  Env& env = make_env();
  feed_.broken = true;
  // Forces a fresh panel; otherwise a recent one could be reused without reading the broken feed.
  env.hud->last_render = 0.0;
  env.draw_hud();
  EXPECT_FALSE(env.hud);
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Legenda de telemetria desativada: leitura de sensor quebrada"),
            std::string::npos);
  feed_.broken = false;
  env.draw_hud();  // stays off, nothing more logged
  EXPECT_FALSE(env.hud);
  EXPECT_EQ(log_lines().size(), 1u);

  // The new Env starts with a working overlay again, since the switch-off belongs to one Env. The
  // log is the same file, so the count of 1 below is still the line from the first failure.
  Env& env2 = make_env();
  feed_.broken = true;
  env2.elapsed = 1;
  env2.dur = 2;
  env2.idle_hud();  // fails silently
  EXPECT_FALSE(env2.hud);
  EXPECT_EQ(log_lines().size(), 1u);
}

TEST_F(RenderGl, ClosingTheWindowInterrupts) {
  Env& env = make_env();
  // Set after make_env, so it is the frame loop that has to notice it.
  glfwSetWindowShouldClose(gl_.win, GLFW_TRUE);
  try {
    run_frames(env, 5.0, clear_draw, "Teste");
    FAIL();
  } catch (const UserInterrupt& e) {
    EXPECT_STREQ(e.what(), "Janela de teste fechada pelo usuário");
  }
}

TEST_F(RenderGl, StopFlagInterruptsTheFrameLoop) {
  Env& env = make_env();
  int frames = 0;
  auto draw = [&](double t, std::optional<Resolution> r) {
    clear_draw(t, r);
    // Raised inside the fifth draw: a count of 5 shows that the loop looks at the flag before it
    // draws again.
    if (++frames == 5) control_.stop = true;
  };
  EXPECT_THROW(run_frames(env, 30.0, draw, "Teste"), UserInterrupt);
  EXPECT_EQ(frames, 5);  // three warm-up frames, two timed ones, then the check fired
}

TEST_F(RenderGl, FrameLoopCountsFramesBinsThemAndVerifies) {
  SessionConfig cfg;
  // At this interval 1.2 s has room for about five checks, so asking for at least three tolerates
  // a slow machine.
  cfg.verify_every = 0.2;
  Env& env = make_env(cfg);
  auto verifier = make_verifier(env, clear_draw);
  ASSERT_TRUE(verifier);
  FrameRun run = run_frames(env, 1.2, clear_draw, "Teste", verifier.get());
  ASSERT_TRUE(run.fs.stats());
  EXPECT_GT(run.fs.n, 3);
  // 1.2 s holds two full bins. The first value of a bin is its end time, hence at least 0.5.
  ASSERT_GE(run.series.size(), 2u);  // bins of 0.5 s
  EXPECT_GE(run.series[0].first, 0.5);
  EXPECT_GT(run.series[0].second, 0.0);
  EXPECT_TRUE(verifier->enabled);
  EXPECT_TRUE(verifier->ref);
  EXPECT_GE(verifier->checks, 3);
  EXPECT_EQ(verifier->count, 0);
  EXPECT_GT(env.elapsed, 1.0);
  EXPECT_EQ(env.dur, 1.2);
  // The frame loop leaves the window's framebuffer bound at the window size.
  GLint fb = -1, vp[4] = {};
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fb);
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(fb, 0);
  EXPECT_EQ(vp[2], 128);
  EXPECT_EQ(gl_.ctx.error(), "GL_NO_ERROR");
  verifier->release();
}

TEST_F(RenderGl, ExcludedFramesStayInTheSeriesOnly) {
  Env& env = make_env();
  // The predicate excludes every frame, so the statistics stay empty. The series still gets its
  // one full 0.5 s bin, and the remaining 0.1 s adds no second entry.
  FrameRun run = run_frames(env, 0.6, clear_draw, "Teste", nullptr, [](double) { return true; });
  EXPECT_EQ(run.fs.n, 0);
  EXPECT_FALSE(run.fs.stats());
  EXPECT_EQ(run.series.size(), 1u);
}

TEST_F(RenderGl, OwnClockAnimationSwitchesVerificationOff) {
  Env& env = make_env();
  auto own_clock = [](double, std::optional<Resolution>) {
    // The fraction of the current millisecond, so two draws at the same t practically never match.
    glClearColor(static_cast<float>(std::fmod(mono() * 1000.0, 1.0)), 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  };
  FrameVerifier v(env, own_clock);
  v.init_reference();
  EXPECT_FALSE(v.enabled);
  EXPECT_FALSE(v.ref);
  EXPECT_EQ(v.note, FrameVerifier::NOTE_NONDETERMINISTIC);
  // A verifier that is off reports success and counts nothing, so callers need no special case.
  EXPECT_TRUE(v.check());
  EXPECT_EQ(v.checks, 0);
  EXPECT_FALSE(v.detector) << "no reference, nothing to prove";
  EXPECT_FALSE(v.report().verificacao.detector_comprovado);
}

// Before the test relies on its detector, the detector must see one bit
// flipped in a copy of the reference frame; a detector blind to it fails
// the test with a text of its own.
TEST_F(RenderGl, DetectorProvesItselfOnAPlantedFault) {
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> hook;
    bool caught;
  };
  const Case cases[] = {
      {"sound", nullptr, true},
      {"blind: every read-back looks the same",
       [](std::vector<std::uint8_t>& px) { std::fill(px.begin(), px.end(), 0); }, false},
  };
  for (const Case& c : cases) {
    Env& env = make_env();
    FrameVerifier v(env, clear_draw);
    // The hook has to be in place first, because init_reference also runs the detector's proof.
    v.readback_hook = c.hook;
    v.init_reference();
    ASSERT_TRUE(v.ref) << c.name;
    EXPECT_EQ(v.detector, c.caught) << c.name;
    const VerifyReport r = v.report();
    EXPECT_EQ(r.verificacao.detector_comprovado, c.caught) << c.name;
    EXPECT_EQ(r.verificacao.checks, 0) << c.name << ": the proof is not a check";
    // A blind detector counts as one error even though no check has run, so the session cannot
    // pass on an unproven verifier.
    EXPECT_EQ(r.errors, c.caught ? 0 : 1) << c.name;
    if (!c.caught) {
      ASSERT_EQ(r.verificacao.lista.size(), 1u);
      EXPECT_EQ(r.verificacao.lista[0].detalhe, VerifyLog::DETAIL_DETECTOR_BLIND);
    }
  }
}

TEST_F(RenderGl, CorruptedReadBackIsAFailure) {
  feed_.sample = sample_with({{"temp", 80}, {"clock", 1500}});
  Env& env = make_env();
  FrameVerifier v(env, clear_draw);
  v.init_reference();
  ASSERT_TRUE(v.ref);
  EXPECT_TRUE(v.check());
  // Flips the lowest bit of a single byte, the smallest difference a read-back can have.
  v.readback_hook = [](std::vector<std::uint8_t>& px) { px[px.size() / 2] ^= 1; };
  EXPECT_FALSE(v.check());
  v.readback_hook = nullptr;
  // Passing again shows that the failed check left the reference as it was.
  EXPECT_TRUE(v.check());
  EXPECT_EQ(v.checks, 3);
  EXPECT_EQ(v.count, 1);
  ASSERT_EQ(v.errors.size(), 1u);
  EXPECT_EQ(v.errors[0].detalhe, FrameVerifier::DETAIL_DIVERGED);
  // The error entry carries the sensor reading from the feed.
  EXPECT_EQ(v.errors[0].temp, 80);
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("ERRO DE VERIFICAÇÃO: o quadro de referência"), std::string::npos);
}

TEST_F(RenderGl, VerifierDrawsAtTimeOneAndItsOwnSize) {
  Env& env = make_env();
  std::vector<std::pair<double, std::optional<Resolution>>> calls;
  FrameVerifier v(env, [&](double t, std::optional<Resolution> r) {
    calls.emplace_back(t, r);
    clear_draw(t, r);
  });
  v.init_reference();
  // The second draw is the one that tests whether the scene repeats itself. Both ask for 256x256,
  // larger than the 128x128 window, so the result does not depend on the window's size.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, 1.0);
  ASSERT_TRUE(calls[0].second);
  EXPECT_EQ(calls[0].second->w, 256.0);
  EXPECT_EQ(calls[0].second->h, 256.0);
  SessionConfig off;
  off.verify = false;
  Env& env2 = make_env(off);
  // With verification off there is no verifier at all, and run_frames accepts null.
  EXPECT_FALSE(make_verifier(env2, clear_draw));
}

TEST_F(RenderGl, FrameLoopMeasuresOnlyWhatTheSegmentLeaves) {
  // A 30-s test whose segment has half a second left once it is set up:
  // the loop keeps to the floor instead of its own 30 s, and says so.
  Env& env = make_env();
  env.begin_test(30.0);
  // Set after begin_test, so the half second is what remains when the loop starts.
  env.segment_end = mono() + 0.5;
  FrameRun run = run_frames(env, 30.0, clear_draw, "Teste");
  EXPECT_EQ(env.dur, Env::MIN_MEASURE_SECONDS);
  ASSERT_FALSE(run.series.empty());
  // The last bin ends before 10 s, which a full 30 s run would go past.
  EXPECT_LT(run.series.back().first, 10.0);
  // The time measured beyond the segment's end is recorded rather than hidden.
  EXPECT_GT(env.budget_overrun, 3.0);
}

}  // namespace
}  // namespace orv
