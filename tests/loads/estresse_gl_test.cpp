// The maximum-stress load on llvmpipe: a complete output, the merged
// compute and frame checks, corruption of either caught, the fallback
// without compute and verification off.
#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "loads/estresse.hpp"
#include "loads/loads.hpp"
#include "loads2_gl_fixture.hpp"
#include "render/verify.hpp"

namespace orv {
namespace {

using testing_support::Loads2Gl;
using StressLoad = Loads2Gl;

// Compared whole with the detail of each logged compute failure, so a change to the load's wording
// must be made here too.
constexpr const char* COMPUTE_DIVERGED =
    "o resultado do compute shader divergiu do valor de referência (cálculo incorreto)";
constexpr const char* UNITS_COMPUTE =
    "shaders (ALU + fractal) + textura 4096² + compute FMA + cópia de memória";
// Expected when gl43 is false: the compute and memory-copy units drop out of the list, while the
// shader and texture work stays.
constexpr const char* UNITS_NO_COMPUTE =
    "shaders (ALU + fractal) + textura 4096² (sem compute: OpenGL 4.3 indisponível)";

TEST_F(StressLoad, ReturnsACompleteCheckedOutput) {
  Env& env = make_env(true, 0.5, "normal");
  env.vram_total_mb = 64;  // copy buffers of 8 MiB
  int reads = 0;
  TestOutput out = test_estresse(env, 2.0, StressHooks{[&](std::span<std::uint8_t> b) {
                                   // An eighth of the 64 MB set above is 8 * 1048576 = 8388608
                                   // bytes, and each read-back hands the hook the whole buffer in
                                   // one call.
                                   EXPECT_EQ(b.size(), 8u * 1048576u);
                                   ++reads;
                                 }});
  ASSERT_TRUE(out.fps);
  EXPECT_GT(out.fps->frames, 0);
  EXPECT_EQ(out.series_label, "Iterações/s");
  ASSERT_TRUE(out.info);
  std::vector<std::string> want_keys = {"Intensidade", "Resolução", "Cargas por iteração",
                                        "Cargas totais executadas", "Unidades em uso"};
  // The start-to-end metric needs at least five series points. How many a two-second run gives
  // depends on the machine, so the expected keys follow the output that was really returned.
  if (out.series.size() >= 5) want_keys.push_back("Desempenho início → fim");
  EXPECT_EQ(keys(out.metrics), want_keys);
  EXPECT_EQ(text(out.metrics, "Intensidade"), "Normal");
  EXPECT_EQ(text(out.metrics, "Resolução"), "128x128");
  ASSERT_TRUE(out.metrics["Cargas por iteração"].is_number_integer());
  const auto reps = out.metrics["Cargas por iteração"].get<std::int64_t>();
  EXPECT_GE(reps, 1);
  EXPECT_LE(reps, 200);
  ASSERT_TRUE(out.metrics["Cargas totais executadas"].is_number_integer());
  // Each drawn frame runs the same number of loads, so 3 loads per iteration over 40 frames must
  // report 120.
  EXPECT_EQ(out.metrics["Cargas totais executadas"].get<std::int64_t>(), reps * out.fps->frames);
  EXPECT_EQ(text(out.metrics, "Unidades em uso"), UNITS_COMPUTE);
  ASSERT_TRUE(out.verificacao);
  // The compute references against the exact answer, then each
  // verification time checks the frame and the compute result.
  EXPECT_GE(out.verificacao->checks, 3);
  // One exact-answer check plus two per verification time is always odd: three times give 1 + 2 *
  // 3 = 7 checks.
  EXPECT_EQ(out.verificacao->checks % 2, 1);
  // Two references, the planted copy, one per verification time.
  EXPECT_EQ(reads, 3 + out.verificacao->checks / 2);
  EXPECT_EQ(out.verificacao->erros, 0);
  EXPECT_EQ(out.verificacao->detector_comprovado, true) << "frame and compute detectors";
  EXPECT_EQ(out.errors, 0);
  EXPECT_TRUE(out.warnings.empty());
  EXPECT_EQ(gl_.ctx.error(), "GL_NO_ERROR");
  // Progress events carry the frame rate.
  bool with_fps = false;
  for (const Json& e : events_) with_fps |= e.contains("fps");
  // A short run may send no progress event at all, which is accepted. If there are some, one with
  // a frame rate is enough.
  EXPECT_TRUE(events_.empty() || with_fps);
}

TEST_F(StressLoad, ComputeAndFrameFailuresAreMergedComputeFirst) {
  Env& env = make_env(true, 0.2, "normal");
  env.vram_total_mb = 64;
  env.on_verifier = [](FrameVerifier& v) {
    // Two reference digests, then every check's frame is spoilt.
    v.readback_hook = [n = 0](std::vector<std::uint8_t>& px) mutable {
      if (++n > 2) px[100] ^= 0x01;
    };
  };
  int calls = 0;
  TestOutput out = test_estresse(env, 1.0, StressHooks{[&](std::span<std::uint8_t> b) {
                                   // Calls 1 and 2 are the references and must stay intact, or
                                   // checking would be turned off instead of failing. Call 3 is
                                   // the planted copy, which is meant to differ from the reference
                                   // anyway, so the extra flipped bit does no harm there.
                                   if (++calls > 2) b[64] ^= 0x04;
                                 }});
  ASSERT_TRUE(out.verificacao);
  // Takes off the exact-answer check and halves the rest. With 7 checks there are 3 rounds, and as
  // both the compute result and the frame fail in each, 6 errors are expected.
  const std::int64_t rounds = (out.verificacao->checks - 1) / 2;
  ASSERT_GE(rounds, 1);
  EXPECT_EQ(out.verificacao->erros, 2 * rounds);
  EXPECT_EQ(out.errors, 2 * rounds);
  // Must stop the test on a wrong size, because the loop below indexes the list up to 2 * rounds -
  // 1.
  ASSERT_EQ(out.verificacao->lista.size(), static_cast<std::size_t>(2 * rounds));
  // The list is grouped by kind and not by time: with 3 rounds, entries 0 to 2 are compute
  // failures and 3 to 5 are frame failures.
  for (std::int64_t i = 0; i < rounds; ++i) {
    EXPECT_EQ(out.verificacao->lista[i].detalhe, COMPUTE_DIVERGED);
    EXPECT_EQ(out.verificacao->lista[rounds + i].detalhe, FrameVerifier::DETAIL_DIVERGED);
  }
}

// A card whose ALU pass goes wrong after the start must fail the frame
// check: the pass that follows it in the checked frame must not hide it.
TEST_F(StressLoad, AluFaultInTheCheckedFrameIsCaught) {
  Env& env = make_env(true, 0.2, "normal");
  env.gl43 = false;  // the frame check alone
  int frames = 0;
  StressHooks hooks;
  // Runs inside the load's own frame, between the ALU pass and the one that follows, so the
  // scissor state it changes has to be put back before it returns.
  hooks.after_checked_alu = [&] {
    if (++frames <= 2) return;  // the two reference frames are sound
    // Wrong pixels scattered over the frame, as a faulty ALU would leave.
    GLint vp[4] = {};
    glGetIntegerv(GL_VIEWPORT, vp);
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    // glClear ignores the viewport but obeys the scissor box, so a 1x1 box turns each clear into a
    // single-pixel write that needs no shader or geometry.
    glEnable(GL_SCISSOR_TEST);
    glClearColor(1, 0, 1, 1);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        // Puts one pixel at the centre of each cell of a 4x4 grid. For a viewport 128 pixels wide
        // starting at 0, the columns are 128 * 1 / 8 = 16, then 48, 80 and 112, giving 16 wrong
        // pixels in all.
        glScissor(vp[0] + vp[2] * (2 * i + 1) / 8, vp[1] + vp[3] * (2 * j + 1) / 8, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
      }
    // Left at 1x1 with the test enabled, the box would clip the following pass to one pixel and
    // the frame would differ for the wrong reason.
    glScissor(box[0], box[1], box[2], box[3]);
    if (!scissor) glDisable(GL_SCISSOR_TEST);
  };
  TestOutput out = test_estresse(env, 1.0, hooks);
  ASSERT_TRUE(out.verificacao);
  ASSERT_GE(out.verificacao->checks, 1);
  // Shows that the hook ran once for each reference and once for each check, so no checked frame
  // escaped the fault.
  EXPECT_EQ(frames, 2 + out.verificacao->checks);
  EXPECT_EQ(out.verificacao->erros, out.verificacao->checks);
  ASSERT_FALSE(out.verificacao->lista.empty());
  EXPECT_EQ(out.verificacao->lista[0].detalhe, FrameVerifier::DETAIL_DIVERGED);
  EXPECT_EQ(gl_.ctx.error(), "GL_NO_ERROR");
}

TEST_F(StressLoad, NonDeterministicComputeAndFrameNotesGoToWarnings) {
  Env& env = make_env(true, 0.2, "normal");
  env.vram_total_mb = 64;
  env.on_verifier = [](FrameVerifier& v) {
    v.readback_hook = [n = 0](std::vector<std::uint8_t>& px) mutable {
      // Spoils the second reference alone, so the two references disagree and the frame check is
      // given up with a note instead of counting errors.
      if (++n == 2) px[0] ^= 0x01;
    };
  };
  int calls = 0;
  TestOutput out = test_estresse(env, 0.6, StressHooks{[&](std::span<std::uint8_t> b) {
                                   // Changes only the lowest bit of the first float, which breaks
                                   // the bit-for-bit match between the references but stays within
                                   // the tolerance of the exact answer. That is why no error is
                                   // expected below.
                                   if (++calls == 2) b[0] ^= 0x01;
                                 }});
  EXPECT_EQ(calls, 3) << "two references and the planted copy";
  // The order matters in this comparison: the frame's note comes before the compute note, the
  // reverse of the order used for failures.
  EXPECT_EQ(out.warnings,
            (std::vector<std::string>{
                FrameVerifier::NOTE_NONDETERMINISTIC,
                "Resultado do compute não determinístico neste driver: verificação do cálculo "
                "desativada."}));
  ASSERT_TRUE(out.verificacao);
  EXPECT_EQ(out.verificacao->checks, 1) << "the compute result against the exact answer";
  EXPECT_EQ(out.errors, 0);
}

TEST_F(StressLoad, WithoutComputeChecksOnlyTheFrame) {
  Env& env = make_env(true, 0.3, "turbo");  // unknown level: like "alta"
  env.gl43 = false;                         // what attach gives on a 3.3 context
  int reads = 0;
  TestOutput out =
      test_estresse(env, 1.0, StressHooks{[&](std::span<std::uint8_t>) { ++reads; }});
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(text(out.metrics, "Intensidade"), "Alta");
  EXPECT_EQ(text(out.metrics, "Unidades em uso"), UNITS_NO_COMPUTE);
  ASSERT_TRUE(out.verificacao);
  // There is no exact-answer check without compute, so a single frame check is enough and the
  // odd-count rule of the full run does not apply.
  EXPECT_GE(out.verificacao->checks, 1);  // frame checks only
  EXPECT_EQ(out.errors, 0);
  EXPECT_TRUE(out.warnings.empty());
  EXPECT_EQ(gl_.ctx.error(), "GL_NO_ERROR");
}

TEST_F(StressLoad, VerificationOffStillReportsZeroChecks) {
  Env& env = make_env(false, 0.2, "normal");
  env.vram_total_mb = 64;
  int made = 0, reads = 0;
  // Called with each frame verifier the load sets up, so a count of zero shows that none was
  // handed out, not merely that none was used.
  env.on_verifier = [&](FrameVerifier&) { ++made; };
  TestOutput out =
      test_estresse(env, 0.6, StressHooks{[&](std::span<std::uint8_t>) { ++reads; }});
  EXPECT_EQ(made, 0);
  EXPECT_EQ(reads, 0);
  // The record must exist even with checking off, so that a reader sees zero checks instead of a
  // missing result.
  ASSERT_TRUE(out.verificacao);
  EXPECT_EQ(out.verificacao->checks, 0);
  EXPECT_EQ(out.verificacao->erros, 0);
  EXPECT_EQ(out.errors, 0);
}

TEST_F(StressLoad, StopRequestInterruptsAndReleases) {
  Env& env = make_env(true, 0.2, "normal");
  env.vram_total_mb = 64;
  GLuint fbo = 0;
  env.on_verifier = [&](FrameVerifier& v) { fbo = v.fbo.id(); };
  // Set before the call, so the load has to notice it during set-up and the 30 seconds are never
  // spent.
  control_.stop = true;
  try {
    test_estresse(env, 30.0);
    FAIL() << "no interruption";
  } catch (const UserInterrupt& e) {
    EXPECT_STREQ(e.what(), "Interrompido pelo usuário");
  }
  EXPECT_EQ(fbo, 0u) << "stopped during set-up, before the verifier";
  GLint bound = 0;
  glGetIntegerv(GL_SHADER_STORAGE_BUFFER_BINDING, &bound);
  // A binding of zero means nothing is attached. Any other name is accepted only if its buffer has
  // been deleted, which glIsBuffer reports as false.
  if (bound != 0) {
    EXPECT_FALSE(glIsBuffer(static_cast<GLuint>(bound)));
  }
  EXPECT_EQ(gl_.ctx.error(), "GL_NO_ERROR");
}

}  // namespace
}  // namespace orv
