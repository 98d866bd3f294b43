// The compute and bandwidth loads on llvmpipe: complete outputs, checks
// that catch a corrupted read-back, the non-determinism paths and the skip
// on a context without compute shaders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/errors.hpp"
#include "loads/compute.hpp"
#include "loads/loads.hpp"
#include "loads2_gl_fixture.hpp"
#include "render/verify.hpp"

namespace orv {
namespace {

using testing_support::Loads2Gl;

using ComputeLoads = Loads2Gl;

constexpr const char* COMPUTE_DIVERGED =
    "o resultado do compute shader divergiu do valor de referência (cálculo incorreto)";
constexpr const char* BANDA_DIVERGED =
    "dados copiados na VRAM divergiram da referência (corrupção de memória)";

// Flips one byte of every read-back after the first `clean` ones.
ComputeHooks corrupt_after(int clean, int* calls) {
  return ComputeHooks{[clean, calls](std::span<std::uint8_t> bytes) {
    if (++*calls > clean) bytes[bytes.size() / 3] ^= 0x01;
  }};
}

TEST_F(ComputeLoads, ComputeReturnsACompleteCheckedOutput) {
  Env& env = make_env();
  ASSERT_TRUE(env.gl43) << "llvmpipe gives a 4.5 core context";
  int reads = 0;
  TestOutput out = test_compute(env, 1.5, ComputeHooks{[&](std::span<std::uint8_t>) { ++reads; }});
  EXPECT_FALSE(out.fps);
  EXPECT_EQ(out.series_label, "GFLOPS");
  ASSERT_FALSE(out.series.empty());
  EXPECT_FALSE(out.info) << "no info key";
  EXPECT_TRUE(out.warnings.empty());
  EXPECT_EQ(keys(out.metrics),
            (std::vector<std::string>{"Desempenho médio (FP32)", "Pico (FP32)",
                                      "Despachos executados", "Observação"}));
  EXPECT_TRUE(matches(R"(^\d+ GFLOPS \(\d+\.\d\d TFLOPS\)$)", text(out.metrics, "Desempenho médio (FP32)")))
      << text(out.metrics, "Desempenho médio (FP32)");
  EXPECT_TRUE(matches(R"(^\d+ GFLOPS \(\d+\.\d\d TFLOPS\)$)", text(out.metrics, "Pico (FP32)")));
  ASSERT_TRUE(out.metrics["Despachos executados"].is_number_integer());
  const auto dispatches = out.metrics["Despachos executados"].get<std::int64_t>();
  EXPECT_GE(dispatches, 1);
  EXPECT_LE(out.series.size(), static_cast<std::size_t>(dispatches));
  for (auto [x, y] : out.series) {
    EXPECT_GE(x, 0);
    EXPECT_GT(y, 0);
    EXPECT_EQ(x, std::round(x * 100) / 100);  // binned: x to 2 decimals
  }
  EXPECT_EQ(text(out.metrics, "Observação"),
            "FMA = 2 FLOP; use para comparar execuções, não é o valor teórico oficial");
  ASSERT_TRUE(out.verificacao);
  EXPECT_GE(out.verificacao->checks, 1);
  // Two reference read-backs (compared with the exact answer: one check),
  // the planted copy, then one per check.
  EXPECT_EQ(reads, 2 + out.verificacao->checks);
  EXPECT_EQ(out.verificacao->erros, 0);
  EXPECT_EQ(out.verificacao->detector_comprovado, true);
  EXPECT_EQ(out.errors, 0);
  EXPECT_EQ(gl_.ctx.error(), "GL_NO_ERROR");
  // Progress events without a frame rate.
  for (const Json& e : events_) EXPECT_FALSE(e.contains("fps"));
}

TEST_F(ComputeLoads, ComputeDivergingResultIsCaughtAtEveryCheck) {
  Env& env = make_env(true, 0.2);
  int calls = 0;
  TestOutput out = test_compute(env, 1.2, corrupt_after(2, &calls));
  ASSERT_TRUE(out.verificacao);
  EXPECT_GE(out.verificacao->checks, 3);
  // Every check but the comparison of the references with the exact answer.
  EXPECT_EQ(out.verificacao->erros, out.verificacao->checks - 1);
  EXPECT_EQ(out.errors, out.verificacao->checks - 1);
  ASSERT_FALSE(out.verificacao->lista.empty());
  EXPECT_EQ(out.verificacao->lista[0].detalhe, COMPUTE_DIVERGED);
  auto msgs = log_messages();
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs[0].rfind(std::string("ERRO DE VERIFICAÇÃO: ") + COMPUTE_DIVERGED, 0), 0u)
      << msgs[0];
}

TEST_F(ComputeLoads, ComputeReferencesThatDifferTurnCheckingOffWithANote) {
  Env& env = make_env(true, 0.2);
  int calls = 0;
  // Only the second reference read-back differs, by one unit in the last
  // place: still within the exact answer's tolerance.
  TestOutput out = test_compute(env, 0.5, ComputeHooks{[&](std::span<std::uint8_t> b) {
                                  if (++calls == 2) b[0] ^= 0x01;
                                }});
  EXPECT_EQ(calls, 3) << "two references and the planted copy";
  EXPECT_EQ(out.warnings,
            (std::vector<std::string>{
                "Resultado do compute não determinístico neste driver: verificação desativada."}));
  ASSERT_TRUE(out.verificacao);
  EXPECT_EQ(out.verificacao->checks, 1) << "the exact answer only";
  EXPECT_EQ(out.errors, 0);
  EXPECT_EQ(out.verificacao->detector_comprovado, true) << "the exact answer's detector";
}

TEST_F(ComputeLoads, VerificationOffComparesNothingButKeepsTheRecord) {
  for (auto fn : {+[](Env& e, double d, const ComputeHooks& h) { return test_compute(e, d, h); },
                  +[](Env& e, double d, const ComputeHooks& h) { return test_banda(e, d, h); }}) {
    Env& env = make_env(false, 0.1);
    env.vram_total_mb = 64;
    int reads = 0;
    TestOutput out = fn(env, 0.4, ComputeHooks{[&](std::span<std::uint8_t>) { ++reads; }});
    EXPECT_EQ(reads, 0);
    ASSERT_TRUE(out.verificacao);
    EXPECT_EQ(out.verificacao->checks, 0);
    EXPECT_EQ(out.verificacao->erros, 0);
    EXPECT_EQ(out.errors, 0);
    EXPECT_FALSE(out.verificacao->detector_comprovado);
    EXPECT_TRUE(out.warnings.empty());
  }
}

TEST_F(ComputeLoads, BandaReturnsACompleteCheckedOutput) {
  Env& env = make_env();
  env.vram_total_mb = 64;  // an eighth: 8 MiB buffers
  TestOutput out = test_banda(env, 1.2);
  EXPECT_FALSE(out.fps);
  EXPECT_EQ(out.series_label, "GB/s");
  ASSERT_FALSE(out.series.empty());
  EXPECT_FALSE(out.info);
  EXPECT_TRUE(out.warnings.empty());
  EXPECT_EQ(keys(out.metrics),
            (std::vector<std::string>{"Largura de banda média", "Pico", "Buffer por teste"}));
  EXPECT_TRUE(matches(R"(^\d+\.\d GB/s$)", text(out.metrics, "Largura de banda média")));
  EXPECT_TRUE(matches(R"(^\d+\.\d GB/s$)", text(out.metrics, "Pico")));
  EXPECT_EQ(text(out.metrics, "Buffer por teste"), "8 MB (leitura + escrita)");
  ASSERT_TRUE(out.verificacao);
  EXPECT_GE(out.verificacao->checks, 2);
  EXPECT_EQ(out.verificacao->erros, 0);
  EXPECT_EQ(out.errors, 0);
  EXPECT_EQ(out.verificacao->detector_comprovado, true);
  EXPECT_EQ(gl_.ctx.error(), "GL_NO_ERROR");
}

TEST_F(ComputeLoads, BandaCorruptedCopyIsCaught) {
  Env& env = make_env(true, 0.2);
  env.vram_total_mb = 64;
  int calls = 0;
  // Each digest reads the head and the tail: the reference takes four
  // read-backs and the planted copy two; corrupt only the head of the
  // first check.
  TestOutput out = test_banda(env, 1.0, ComputeHooks{[&](std::span<std::uint8_t> b) {
                                if (++calls == 7) b[4] ^= 0x10;
                              }});
  ASSERT_TRUE(out.verificacao);
  EXPECT_GE(out.verificacao->checks, 3);
  EXPECT_EQ(out.verificacao->erros, 1);
  EXPECT_EQ(out.errors, 1);
  ASSERT_EQ(out.verificacao->lista.size(), 1u);
  EXPECT_EQ(out.verificacao->lista[0].detalhe, BANDA_DIVERGED);
}

// Copies that differ between two runs turn the digest off without a note;
// the one that differs from the uploaded data is a failure.
TEST_F(ComputeLoads, BandaReferencesThatDifferTurnCheckingOffAndMissTheExactAnswer) {
  Env& env = make_env(true, 0.1);
  env.vram_total_mb = 64;
  int calls = 0;
  TestOutput out = test_banda(env, 0.4, ComputeHooks{[&](std::span<std::uint8_t> b) {
                                if (++calls == 4) b[0] ^= 0x01;  // the second reference's tail
                              }});
  EXPECT_EQ(calls, 6) << "two references and the planted copy, head and tail each";
  EXPECT_TRUE(out.warnings.empty()) << "no note for the copy";
  ASSERT_TRUE(out.verificacao);
  EXPECT_EQ(out.verificacao->checks, 1) << "the exact answer only";
  ASSERT_EQ(out.verificacao->lista.size(), 1u);
  EXPECT_EQ(out.verificacao->lista[0].detalhe, BANDA_INEXACT);
}

using LoadFn = TestOutput (*)(Env&, double, const ComputeHooks&);
TestOutput run_compute(Env& e, double d, const ComputeHooks& h) { return test_compute(e, d, h); }
TestOutput run_banda(Env& e, double d, const ComputeHooks& h) { return test_banda(e, d, h); }

// Every third float 1 % off: the same wrong answer at every dispatch.
void fixed_fault(std::span<std::uint8_t> b) {
  for (std::size_t at = 0; at + 4 <= b.size(); at += 12) {
    float v = 0;
    std::memcpy(&v, b.data() + at, 4);
    v *= 1.01f;
    std::memcpy(b.data() + at, &v, 4);
  }
}

// A card wrong from its first dispatch passes a comparison with itself;
// only the answer worked out on the processor shows it. A random result
// also turns the digest off (with the compute load's note).
TEST_F(ComputeLoads, FaultsPresentFromTheFirstDispatchAreCaught) {
  struct Case {
    const char* name;
    LoadFn load;
    bool random;
    const char* detail;
    bool note;
  };
  const Case cases[] = {
      {"compute, fixed", run_compute, false, COMPUTE_INEXACT, false},
      {"compute, random", run_compute, true, COMPUTE_INEXACT, true},
      {"banda, fixed", run_banda, false, BANDA_INEXACT, false},
      {"banda, random", run_banda, true, BANDA_INEXACT, false},
  };
  for (const Case& c : cases) {
    Env& env = make_env(true, 0.1);
    env.vram_total_mb = 64;
    std::uint32_t state = 12345;
    ComputeHooks hooks{[&](std::span<std::uint8_t> b) {
      if (!c.random) return fixed_fault(b);
      for (auto& x : b) x = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
    }};
    TestOutput out = c.load(env, 0.3, hooks);
    ASSERT_TRUE(out.verificacao) << c.name;
    ASSERT_FALSE(out.verificacao->lista.empty()) << c.name;
    EXPECT_EQ(out.verificacao->lista[0].detalhe, c.detail) << c.name;
    EXPECT_GE(out.errors, 1) << c.name;
    EXPECT_EQ(out.warnings.size(), c.note ? 1u : 0u) << c.name;
    EXPECT_EQ(out.verificacao->detector_comprovado, true) << c.name;
  }
}

// A detector that cannot see the planted bit fails its test with a text
// saying the verification itself is broken.
TEST_F(ComputeLoads, BlindDetectorFailsTheTest) {
  for (LoadFn load : {run_compute, run_banda}) {
    Env& env = make_env(true, 0.1);
    env.vram_total_mb = 64;
    // A read-back that always looks the same, whatever the card wrote:
    // also not the exact answer.
    TestOutput out = load(env, 0.3, ComputeHooks{[](std::span<std::uint8_t> b) {
                            std::fill(b.begin(), b.end(), std::uint8_t{0});
                          }});
    ASSERT_TRUE(out.verificacao);
    EXPECT_EQ(out.verificacao->detector_comprovado, false);
    std::vector<std::string> details;
    for (const auto& f : out.verificacao->lista) details.push_back(f.detalhe);
    EXPECT_NE(std::find(details.begin(), details.end(), VerifyLog::DETAIL_DETECTOR_BLIND),
              details.end());
    EXPECT_GE(out.errors, 2);
  }
}

TEST_F(ComputeLoads, ContextWithoutComputeSkipsBeforeCreatingAnything) {
  for (auto fn : {+[](Env& e, double d, const ComputeHooks& h) { return test_compute(e, d, h); },
                  +[](Env& e, double d, const ComputeHooks& h) { return test_banda(e, d, h); }}) {
    Env& env = make_env();
    env.gl43 = false;  // what attach gives on a 3.3 context
    int reads = 0;
    try {
      fn(env, 5.0, ComputeHooks{[&](std::span<std::uint8_t>) { ++reads; }});
      FAIL() << "no skip";
    } catch (const SkipTest& e) {
      EXPECT_STREQ(e.what(),
                   "Requer OpenGL 4.3 (compute shaders) — indisponível neste driver/contexto.");
    }
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(events_.empty());
  }
}

TEST_F(ComputeLoads, StopRequestInterruptsAndReleases) {
  Env& env = make_env();
  env.vram_total_mb = 64;
  control_.stop = true;
  EXPECT_THROW(test_compute(env, 5.0), UserInterrupt);
  EXPECT_THROW(test_banda(env, 5.0), UserInterrupt);
  GLint bound = -1;
  glGetIntegerv(GL_SHADER_STORAGE_BUFFER_BINDING, &bound);
  if (bound != 0) {
    EXPECT_FALSE(glIsBuffer(static_cast<GLuint>(bound)));
  }
  EXPECT_EQ(gl_.ctx.error(), "GL_NO_ERROR");
}

}  // namespace
}  // namespace orv
