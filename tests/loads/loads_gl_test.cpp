// The five frame loads in a small window for about a second each: complete
// outputs, interruption with clean-up, verification on, off and failing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "core/errors.hpp"
#include "core/regex.hpp"
#include "loads/fullscreen_pass.hpp"
#include "loads/loads.hpp"
#include "render/frame_loop.hpp"
#include "render/verify.hpp"
#include "render/window.hpp"

namespace orv {
namespace {

using LoadFn = TestOutput (*)(Env&, double);
// The metrics list is ordered: EachLoad walks it in step with the output's own metrics, so a
// pattern in the wrong place fails even when its label exists.
struct Load {
  const char* name;
  LoadFn fn;
  std::vector<std::pair<std::string, std::string>> metrics;  // label -> pattern
};

// Built on the first call and then shared, so the references handed out stay valid. The position
// of an entry is its test parameter.
const std::vector<Load>& loads() {
  static const std::vector<Load> all = {
      {"geometria", test_geometria,
       {{"Triângulos por frame", "^2\\.000$"},
        {"Throughput de triângulos", "^\\d+\\.\\d Mtri/s$"},
        {"Resolução", "^128x128$"}}},
      {"fractal", test_fractal,
       {{"Resolução", "^128x128$"}, {"Throughput de pixels", "^\\d+ Mpixel/s$"}}},
      {"alu", test_alu, {{"Resolução", "^128x128$"}, {"Throughput de pixels", "^\\d+ Mpixel/s$"}}},
      {"hotspot", test_hotspot,
       {{"Resolução", "^128x128$"}, {"Throughput de pixels", "^\\d+ Mpixel/s$"}}},
      {"textura", test_textura,
       {{"Textura", "^4096x4096 RGBA8 \\(64 MB\\)$"},
        {"Camadas por frame", "^16$"},
        {"Fill rate (texturizado)", "^\\d+\\.\\d\\d Gpixel/s$"}}},
  };
  return all;
}

// One window and context serve a whole suite, while the control, events and environment are new
// for each test. Whatever a test leaves in the GL state or the window is therefore seen by the
// next one.
class LoadsGl : public ::testing::Test {
 protected:
  // Inherited by EachLoad, which is a suite of its own: each suite fills the shared gl_ at its
  // start and closes that window at its end.
  static void SetUpTestSuite() { gl_ = create_gl(128, 128); }
  static void TearDownTestSuite() { close_gl(gl_.win); }
  // The close flag lives in the shared window. Without this reset, the test that sets it would
  // interrupt the loads run after it.
  void SetUp() override { glfwSetWindowShouldClose(gl_.win, GLFW_FALSE); }

  // Replaces env_, so a reference from an earlier call in the same test dangles. The 2000
  // triangles at "normal" intensity (factor 1.0) are what the geometry pattern expects as "2.000".
  Env& make_env(bool verify = true, double verify_every = 0.3) {
    SessionConfig cfg;
    cfg.triangles = 2000;
    cfg.intensity = "normal";
    cfg.verify = verify;
    cfg.verify_every = verify_every;
    env_ = std::make_unique<Env>(cfg, [this](const Json& e) { events_.push_back(e); }, control_,
                                 nullptr, nullptr);
    env_->attach(gl_.win, gl_.ctx);
    env_->begin_test();
    return *env_;
  }

  static GlWindow gl_;
  Control control_;
  std::vector<Json> events_;
  // Declared last so that it is destroyed first, while the control and the event list its callback
  // writes to still exist.
  std::unique_ptr<Env> env_;
};
GlWindow LoadsGl::gl_;

class EachLoad : public LoadsGl, public ::testing::WithParamInterface<std::size_t> {
 protected:
  const Load& load() const { return loads()[GetParam()]; }
};

TEST_P(EachLoad, ReturnsACompleteVerifiedOutput) {
  Env& env = make_env();
  TestOutput out = load().fn(env, 1.2);
  ASSERT_TRUE(out.fps);
  EXPECT_GT(out.fps->frames, 0);
  EXPECT_GT(out.fps->avg, 0);
  EXPECT_LE(out.fps->min, out.fps->avg);
  EXPECT_GE(out.fps->max, out.fps->avg);
  EXPECT_EQ(out.series_label, "FPS");
  ASSERT_FALSE(out.series.empty());
  EXPECT_GE(out.series[0].first, 0.5);
  EXPECT_GT(out.series[0].second, 0);
  // Must stop the test on a mismatch, because the loop below advances the output's iterator
  // without checking for its end.
  ASSERT_EQ(out.metrics.size(), load().metrics.size());
  auto it = out.metrics.begin();
  for (const auto& [label, pattern] : load().metrics) {
    EXPECT_EQ(it.key(), label);
    // A metric may be a JSON number, such as the 16 layers; dump() turns it into text for the
    // pattern. Strings are taken directly, since dump() would put quotes round them.
    std::string text = it.value().is_string() ? it.value().get<std::string>() : it.value().dump();
    EXPECT_TRUE(Regex(pattern).search(text)) << label << ": " << text;
    ++it;
  }
  EXPECT_TRUE(out.warnings.empty());
  ASSERT_TRUE(out.info);
  // The info object has to be present but empty, which is not the same as absent.
  EXPECT_TRUE(out.info->empty());
  ASSERT_TRUE(out.verificacao);
  EXPECT_GE(out.verificacao->checks, 1);
  EXPECT_EQ(out.verificacao->erros, 0);
  EXPECT_EQ(out.verificacao->detector_comprovado, true);
  EXPECT_EQ(out.errors, 0);
  EXPECT_EQ(gl_.ctx.error(), "GL_NO_ERROR");
  // Progress went out as tick events with a frame rate.
  ASSERT_FALSE(events_.empty());
  EXPECT_TRUE(events_[0].contains("fps"));
}

TEST_P(EachLoad, StopRequestInterruptsAndReleasesEverything) {
  Env& env = make_env();
  GLuint fbo = 0;
  env.on_verifier = [&](FrameVerifier& v) { fbo = v.fbo.id(); };
  // Set before the load starts, so the 30 seconds asked for below are only reached if the request
  // is ignored.
  control_.stop = true;
  try {
    load().fn(env, 30.0);
    FAIL() << "no interruption";
  } catch (const UserInterrupt& e) {
    EXPECT_STREQ(e.what(), "Interrompido pelo usuário");
  }
  // Shows that the hook ran. With the name still 0 the next check would pass for nothing, as 0 is
  // never a framebuffer object.
  ASSERT_NE(fbo, 0u);
  EXPECT_FALSE(glIsFramebuffer(fbo));
  GLint prog = 0, deleted = 0;
  // GL only marks a program for deletion while it is current, so its name can still be queried
  // here. Unbinding it further down lets the driver free it before the next test.
  glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
  ASSERT_NE(prog, 0);  // the test's program is still bound...
  glGetProgramiv(static_cast<GLuint>(prog), GL_DELETE_STATUS, &deleted);
  EXPECT_EQ(deleted, GL_TRUE);  // ...but already released
  GLint tex = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
  EXPECT_EQ(tex, 0);
  glUseProgram(0);
  EXPECT_EQ(gl_.ctx.error(), "GL_NO_ERROR");
}

// The upper end is excluded, giving indices 0 to 4. A load added to the table needs a larger range
// here, and its name must be unique and valid in a test name.
INSTANTIATE_TEST_SUITE_P(Loads, EachLoad, ::testing::Range<std::size_t>(0, 5),
                         [](const auto& info) { return std::string(loads()[info.param].name); });

TEST_F(LoadsGl, ClosingTheWindowInterruptsTheLoad) {
  Env& env = make_env();
  glfwSetWindowShouldClose(gl_.win, GLFW_TRUE);
  try {
    test_alu(env, 30.0);
    FAIL();
  } catch (const UserInterrupt& e) {
    EXPECT_STREQ(e.what(), "Janela de teste fechada pelo usuário");
  }
}

TEST_F(LoadsGl, VerificationOffLeavesNoRecord) {
  Env& env = make_env(false);
  int made = 0;
  env.on_verifier = [&](FrameVerifier&) { ++made; };
  TestOutput out = test_hotspot(env, 0.6);
  // No verifier may even be built, which is stronger than finding no record in the output.
  EXPECT_EQ(made, 0);
  EXPECT_TRUE(out.fps);
  EXPECT_FALSE(out.verificacao);
  // An empty optional means "not verified"; a verified run without faults reports 0 instead.
  EXPECT_FALSE(out.errors);
}

TEST_F(LoadsGl, CorruptedReadBackBetweenChecksFailsTheOutput) {
  Env& env = make_env(true, 0.2);
  env.on_verifier = [](FrameVerifier& v) {
    // Calls 1 and 2 take the reference and 3 proves the detector on a
    // planted copy; spoil call 4, the first check, so the failure does not
    // depend on how many checks a busy machine fits in.
    v.readback_hook = [n = 0](std::vector<std::uint8_t>& px) mutable {
      // XOR changes the byte whatever it held. Only one call is spoiled, so exactly one error is
      // expected however many checks follow.
      if (++n == 4) px[12345] ^= 0x80;
    };
  };
  TestOutput out = test_alu(env, 1.2);
  ASSERT_TRUE(out.verificacao);
  EXPECT_GE(out.verificacao->checks, 1);
  EXPECT_EQ(out.verificacao->erros, 1);
  EXPECT_EQ(out.errors, 1);
  ASSERT_EQ(out.verificacao->lista.size(), 1u);
  EXPECT_EQ(out.verificacao->lista[0].detalhe, FrameVerifier::DETAIL_DIVERGED);
  EXPECT_FALSE(out.verificacao->lista[0].temp);  // no sensor feed
}

TEST_F(LoadsGl, AnimationOnItsOwnClockTurnsVerificationOff) {
  Env& env = make_env(true, 0.2);
  FullscreenPass pass(with_iter(
      "#version 330 core\nuniform float t; out vec4 f;\n"
      "void main() { float s = 0.0; for (int i = 0; i < %ITER%; ++i) s += t; f = vec4(fract(s)); }",
      3));
  const double t0 = mono();
  // Ignores the time it is given and reads the clock, so drawing the same instant twice gives
  // different pictures and no reference can hold. It captures pass and t0 by reference, so both
  // must outlive its use.
  DrawFn own_clock = [&](double, std::optional<Resolution>) {
    pass.draw({{"t", static_cast<float>(mono() - t0)}, {"res", std::array<float, 2>{1, 1}}});
  };
  auto verifier = make_verifier(env, own_clock);
  FrameRun run = run_frames(env, 0.6, own_clock, "Relógio próprio", verifier.get());
  TestOutput out = frame_output(run.fs, run.series, empty_map(), {"do teste"}, verifier.get());
  // The caller's warnings come first and the verifier's note is appended.
  EXPECT_EQ(out.warnings, (std::vector<std::string>{"do teste", FrameVerifier::NOTE_NONDETERMINISTIC}));
  ASSERT_TRUE(out.verificacao);
  // Unlike a run with verification off, the record exists but counts no checks, and the errors are
  // 0 rather than absent.
  EXPECT_EQ(out.verificacao->checks, 0);
  EXPECT_EQ(out.errors, 0);
  EXPECT_TRUE(out.fps);
  EXPECT_EQ(gl_.ctx.error(), "GL_NO_ERROR");  // the missing `res` uniform was skipped
  verifier.reset();
}

}  // namespace
}  // namespace orv
