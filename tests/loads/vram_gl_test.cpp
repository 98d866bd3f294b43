// The VRAM load on llvmpipe (where "VRAM" is host memory): a complete run,
// a flipped word caught with its byte offset, the allocation stop reasons,
// shrinking when the PC's memory runs short mid-pass, and the skips.
#include <gtest/gtest.h>

#include <memory>

#include "core/errors.hpp"
#include "loads/loads.hpp"
#include "core/vram_errors.hpp"
#include "loads/vram.hpp"
#include "loads/vram_gpu.hpp"
#include "loads2_gl_fixture.hpp"
#include "render/verify.hpp"

namespace orv {
namespace {

using testing_support::Loads2Gl;
using VramLoad = Loads2Gl;

using Mb = std::optional<std::int64_t>;

// Plenty of memory unless a test says otherwise.
struct FakeMemory {
  Mb phys = 64000;
  Mb host = 64000;
  MemoryProbe probe() {
    return MemoryProbe{[this] { return host; }, [this] { return phys; }};
  }
};

TEST_F(VramLoad, CompleteRunWritesAndChecksEveryBlock) {
  Env& env = make_env();
  env.vram_limit_mb = 256;
  env.vram_total_mb = std::nullopt;
  FakeMemory mem;
  std::int64_t slices = 0;
  VramHooks hooks{mem.probe(), [&](std::int64_t, std::size_t, std::span<std::uint32_t> w) {
                    EXPECT_EQ(w.size(), VRAM_SLICE_WORDS);
                    ++slices;
                  },
                  {}};
  TestOutput out = test_vram(env, 0.8, hooks);
  EXPECT_FALSE(out.fps);
  EXPECT_TRUE(out.series.empty());
  EXPECT_EQ(out.series_label, "");
  EXPECT_FALSE(out.info);
  EXPECT_EQ(keys(out.metrics),
            (std::vector<std::string>{
                "VRAM alocada e testada", "Motivo do limite", "Passadas de padrão concluídas",
                "Dados escritos / lidos", "Velocidade de upload (CPU→GPU)",
                "Velocidade de leitura (GPU→CPU)", "Banda na GPU (escrita/verificação)",
                "Passagens na GPU", "Dados verificados na GPU"}));
  EXPECT_EQ(text(out.metrics, "VRAM alocada e testada"), "256 MB");
  EXPECT_EQ(text(out.metrics, "Motivo do limite"), "limite de 256 MB atingido");
  const std::string passes = text(out.metrics, "Passadas de padrão concluídas");
  EXPECT_TRUE(matches(R"(^\d+ \(zeros×\d+(, ones×\d+)?)", passes)) << passes;
  EXPECT_TRUE(matches(R"(^\d+ GB / \d+ GB$)", text(out.metrics, "Dados escritos / lidos")));
  EXPECT_TRUE(matches(R"(^\d+\.\d GB/s$)", text(out.metrics, "Velocidade de upload (CPU→GPU)")));
  EXPECT_TRUE(matches(R"(^\d+\.\d GB/s$)", text(out.metrics, "Velocidade de leitura (GPU→CPU)")));
  EXPECT_TRUE(matches(R"(^\d+\.\d GB/s / \d+\.\d GB/s$)",
                      text(out.metrics, "Banda na GPU (escrita/verificação)")));
  const std::string gpu_passes = text(out.metrics, "Passagens na GPU");
  EXPECT_TRUE(matches(R"(^\d+ \(zeros×\d+)", gpu_passes)) << gpu_passes;
  EXPECT_TRUE(matches(R"(^\d+\.\d GB$)", text(out.metrics, "Dados verificados na GPU")));
  // The technician gave the limit: an unknown total is nothing to warn about.
  EXPECT_TRUE(out.warnings.empty());
  ASSERT_TRUE(out.verificacao);
  const std::int64_t completed = std::stoll(passes);
  const std::int64_t on_card = std::stoll(gpu_passes);
  EXPECT_GE(completed, 1);
  EXPECT_GE(on_card, 1);
  // One check per block and pass of either kind; only the host's cross the bus.
  EXPECT_EQ(out.verificacao->checks, 4 * (completed + on_card));
  EXPECT_EQ(slices, 16 * 4 * completed);
  EXPECT_FALSE(out.extra.contains("erros_vram"));
  EXPECT_EQ(out.verificacao->erros, 0);
  EXPECT_EQ(out.errors, 0);
  EXPECT_EQ(out.verificacao->detector_comprovado, std::optional<bool>(true));
  EXPECT_EQ(gl_.ctx.error(), "GL_NO_ERROR");
}

// Each comparison (the host's and the card's) must report the copy with
// one flipped bit it is handed; one that misses it fails the test with the
// text that says the verification itself is broken.
TEST_F(VramLoad, ComparisonThatMissesItsPlantedFaultFailsTheTest) {
  struct Case {
    const char* name;
    bool gl43;
    bool hide_from_host, hide_from_card;
    bool proven;
    int blind;
  };
  const Case cases[] = {
      {"both see it", true, false, false, true, 0},
      {"host comparison blind", false, true, false, false, 1},
      {"card check blind", true, false, true, false, 1},
      {"both blind", true, true, true, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Env& env = make_env();
    env.vram_limit_mb = 256;
    env.vram_total_mb = std::nullopt;
    env.gl43 = c.gl43;
    FakeMemory mem;
    VramHooks hooks{mem.probe(), {}, {}};
    // The first pass of either kind writes zeros: a copy zeroed again no
    // longer holds the planted fault.
    hooks.planted = [&](std::span<std::uint32_t> w) {
      const bool card_copy = w.size() == VramGpuPasses::COPY_WORDS;
      if (card_copy ? c.hide_from_card : c.hide_from_host) std::fill(w.begin(), w.end(), 0u);
    };
    TestOutput out = test_vram(env, 0.01, hooks);
    ASSERT_TRUE(out.verificacao);
    EXPECT_EQ(out.verificacao->detector_comprovado, std::optional<bool>(c.proven));
    int blind = 0;
    for (const VerifyFailure& f : out.verificacao->lista)
      blind += f.detalhe == VerifyLog::DETAIL_DETECTOR_BLIND;
    EXPECT_EQ(blind, c.blind);
    EXPECT_EQ(out.errors, c.blind) << "a blind detector is the test's only failure here";
  }
}

// Block 2 is read with the helper beside this thread (the first blocks
// alternate, overlapped first): with a context of its own the helper reads
// and compares the odd slices, without one it compares every slice. Either
// way the block's message names its first differing word.
TEST_F(VramLoad, FlippedWordIsReportedWithItsByteOffset) {
  struct Flip {
    std::size_t slice, word;
    std::uint32_t value;
  };
  struct Case {
    const char* what;
    std::vector<Flip> flips;
    const char* detail;
  };
  const Case cases[] = {
      {"an even slice", {{0, 5, 0xDEADBEEF}},
       "padrão 'zeros', bloco 2: 1 palavra(s) divergentes; primeiro no byte 134217748 "
       "(esperado 0x00000000, lido 0xdeadbeef)"},
      {"an odd slice", {{3, 7, 0x100}},
       "padrão 'zeros', bloco 2: 1 palavra(s) divergentes; primeiro no byte 146800668 "
       "(esperado 0x00000000, lido 0x00000100)"},
      {"an odd slice before an even one", {{2, 9, 0x80000000}, {1, 0, 0x1}},
       "padrão 'zeros', bloco 2: 2 palavra(s) divergentes; primeiro no byte 138412032 "
       "(esperado 0x00000000, lido 0x00000001)"},
  };
  for (const bool helper_context : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (helper_context ? ", helper with its own context" : ", helper compares only"));
      Env& env = make_env();
      env.vram_limit_mb = 256;
      env.vram_total_mb = 8192;
      env.gl43 = false;  // the host round trip alone (the card's passes have tests of their own)
      FakeMemory mem;
      VramHooks hooks{mem.probe(),
                      [&](std::int64_t block, std::size_t first, std::span<std::uint32_t> w) {
                        for (const Flip& f : c.flips)
                          if (block == 2 && first == f.slice * VRAM_SLICE_WORDS) w[f.word] = f.value;
                      },
                      {}};
      hooks.helper_context = helper_context;
      VramFigures fig;
      hooks.figures = [&](const VramFigures& f) { fig = f; };
      // A duration this short ends after the first pass ("zeros").
      TestOutput out = test_vram(env, 0.01, hooks);
      EXPECT_EQ(fig.host_read_two_readers, helper_context);
      EXPECT_TRUE(out.warnings.empty()) << "total known";
      ASSERT_TRUE(out.verificacao);
      EXPECT_EQ(out.verificacao->checks, 4);
      EXPECT_EQ(out.verificacao->erros, 1);
      EXPECT_EQ(out.errors, 1);
      ASSERT_EQ(out.verificacao->lista.size(), 1u);
      EXPECT_EQ(out.verificacao->lista[0].detalhe, c.detail);
      EXPECT_EQ(text(out.metrics, "Passadas de padrão concluídas"), "1 (zeros×1)");
      // 256 of 8192 MB is under 60 %: the event log says how to cover the rest.
      auto msgs = log_messages();
      EXPECT_NE(std::find(msgs.begin(), msgs.end(),
                          "VRAM: foram testados 256 MB de 8192 MB. Para cobrir 100% da VRAM use também "
                          "o memtest_vulkan (Programas externos)."),
                msgs.end());
    }
  }
}

TEST_F(VramLoad, BlocksAreImmutableCardStorageWrittenAtAllocation) {
  Env& env = make_env();
  env.vram_limit_mb = 256;
  env.gl43 = false;  // host passes only
  FakeMemory mem;
  struct Seen {
    GLint immutable = 0, flags = 0;
    std::uint32_t middle = 1;
  };
  std::vector<Seen> seen;
  VramHooks hooks{mem.probe(), {}, [&](std::int64_t) {
                    Seen s;
                    glGetBufferParameteriv(GL_COPY_WRITE_BUFFER, GL_BUFFER_IMMUTABLE_STORAGE, &s.immutable);
                    glGetBufferParameteriv(GL_COPY_WRITE_BUFFER, GL_BUFFER_STORAGE_FLAGS, &s.flags);
                    glGetBufferSubData(GL_COPY_WRITE_BUFFER, 40000000, 4, &s.middle);
                    seen.push_back(s);
                  }};
  test_vram(env, 0.01, hooks);
  ASSERT_EQ(seen.size(), 4u);
  for (const Seen& s : seen) {
    EXPECT_TRUE(s.immutable);
    EXPECT_EQ(s.flags & GL_CLIENT_STORAGE_BIT, 0) << "no hint towards system memory";
    EXPECT_NE(s.flags & GL_DYNAMIC_STORAGE_BIT, 0) << "the host passes update it";
    EXPECT_EQ(s.middle, 0u) << "the card has written the whole block";
  }
}

// The patterns as the card computes them, against the host's definition:
// a small block written by the fill dispatch and read back.
TEST_F(VramLoad, CardPatternsMatchTheHostDefinition) {
  ASSERT_TRUE(gl_.ctx.version_code() >= 43);
  constexpr std::size_t WORDS = 65536;  // 256 KiB blocks
  VramGpuPasses gpu(8, WORDS);
  Buffer block = Buffer::create(GL_SHADER_STORAGE_BUFFER, WORDS * 4, nullptr, GL_DYNAMIC_COPY);
  struct Case {
    std::int64_t i, p;
  };
  std::vector<std::uint32_t> got(WORDS), want(WORDS);
  for (std::size_t kind = 0; kind < VRAM_GPU_PATTERNS.size(); ++kind) {
    for (Case c : {Case{0, 0}, Case{5, 3}, Case{300, 2}}) {
      SCOPED_TRACE(std::string(VRAM_GPU_PATTERNS[kind]) + " i=" + std::to_string(c.i) +
                   " p=" + std::to_string(c.p));
      ASSERT_EQ(pattern_kind(VRAM_GPU_PATTERNS[kind]), kind);
      gpu.write(block.id(), c.i, kind, c.p);
      glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
      glFinish();
      glBindBuffer(GL_COPY_READ_BUFFER, block.id());
      glGetBufferSubData(GL_COPY_READ_BUFFER, 0, WORDS * 4, got.data());
      fill_pattern(kind, c.i, c.p, 0, want);
      ASSERT_EQ(got, want);
      if (kind < 7) {
        ASSERT_EQ(want, *pattern_words(VRAM_PATTERNS[kind], c.i, c.p, WORDS));
      }
    }
  }
  EXPECT_EQ(gl_.ctx.error(), "GL_NO_ERROR");
}

// The check dispatch on a small block with three words changed behind the
// card's back: count, exact lowest and highest word, the flipped bits and
// their direction, and the samples.
TEST_F(VramLoad, CardCheckSummarisesTheDifferences) {
  constexpr std::size_t WORDS = 65536;
  VramGpuPasses gpu(4, WORDS);
  Buffer block = Buffer::create(GL_SHADER_STORAGE_BUFFER, WORDS * 4, nullptr, GL_DYNAMIC_COPY);
  const std::size_t kind = pattern_kind("aa");
  gpu.write(block.id(), 2, kind, 0);
  glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
  glFinish();
  const std::pair<std::uint32_t, std::uint32_t> changed[] = {
      {700, 0xAAAAAAABu},     // bit 0 rose
      {90, 0xAAAAAAABu},
      {60000, 0x2AAAAAABu}};  // bit 0 rose, bit 31 fell
  glBindBuffer(GL_COPY_WRITE_BUFFER, block.id());
  for (auto [w, v] : changed) glBufferSubData(GL_COPY_WRITE_BUFFER, w * 4, 4, &v);
  gpu.reset(4);
  gpu.check(block.id(), 2, kind, 0);
  auto found = gpu.results(4);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].count + found[1].count + found[3].count, 0u) << "other slots untouched";
  const GpuBlockCheck& c = found[2];
  EXPECT_EQ(c.count, 3u);
  EXPECT_EQ(c.first_word, 90u);
  EXPECT_EQ(c.last_word, 60000u);
  EXPECT_EQ(c.bits_or, 0x80000001u);
  EXPECT_EQ(c.bits_and, 0x00000001u);
  EXPECT_EQ(c.rose, 0x00000001u);
  EXPECT_EQ(c.fell, 0x80000000u);
  EXPECT_EQ(c.per_bit[0], 3u);
  EXPECT_EQ(c.per_bit[31], 1u);
  ASSERT_EQ(c.samples.size(), 3u);
  for (const auto& smp : c.samples) EXPECT_EQ(smp.expected, 0xAAAAAAAAu);
  EXPECT_EQ(gl_.ctx.error(), "GL_NO_ERROR");
}

TEST_F(VramLoad, WordChangedBetweenTheCardsWriteAndCheckIsCaughtWithItsOffset) {
  Env& env = make_env();
  env.vram_limit_mb = 256;
  env.vram_total_mb = 8192;
  FakeMemory mem;
  VramHooks hooks{mem.probe(), {}, {}};
  hooks.gpu_written = [](std::span<const GLuint> blocks) {
    ASSERT_EQ(blocks.size(), 4u);
    const std::uint32_t v = 0xDEADBEEF;
    glBindBuffer(GL_COPY_WRITE_BUFFER, blocks[2]);
    glBufferSubData(GL_COPY_WRITE_BUFFER, 5 * 4, 4, &v);
    glBufferSubData(GL_COPY_WRITE_BUFFER, 9000 * 4, 4, &v);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  };
  TestOutput out = test_vram(env, 0.01, hooks);  // one host pass, then one on the card
  ASSERT_TRUE(out.verificacao);
  EXPECT_EQ(out.verificacao->checks, 8);
  EXPECT_EQ(out.errors, 1);
  ASSERT_EQ(out.verificacao->lista.size(), 1u);
  EXPECT_EQ(out.verificacao->lista[0].detalhe,
            "padrão 'zeros', bloco 2: 2 palavra(s) divergentes; primeiro no byte 134217748 "
            "(esperado 0x00000000, lido 0xdeadbeef) — passagem na GPU");
  EXPECT_EQ(text(out.metrics, "Passadas de padrão concluídas"), "1 (zeros×1)");
  EXPECT_EQ(text(out.metrics, "Passagens na GPU"), "1 (zeros×1)");
  ASSERT_TRUE(out.extra.contains("erros_vram"));
  const auto summary = out.extra["erros_vram"].get<VramErrorSummary>();
  ASSERT_EQ(summary.blocos.size(), 1u);
  const VramBlockErrors& b = summary.blocos[0];
  EXPECT_EQ(b.passagem, "GPU");
  EXPECT_EQ(b.padrao, "zeros");
  EXPECT_EQ(b.palavras, 2);
  EXPECT_EQ(b.primeiro_byte, 134217748);
  EXPECT_EQ(b.ultimo_byte, 2 * 67108864 + 36000);
  EXPECT_EQ(b.bits_ou, 0xDEADBEEFu);
  EXPECT_EQ(b.subiram, 0xDEADBEEFu);
  EXPECT_EQ(b.desceram, 0u);
  EXPECT_EQ(summary.area_bytes, 256 * 1048576);
  EXPECT_EQ(summary.passagens, (std::vector<std::string>{"CPU", "GPU"}));
}

// A word the card's sweep saw wrong but that reads right again when the
// block is gone over word by word is an intermittent fault: the pass fails
// with its own text, and no word position is claimed for it.
TEST_F(VramLoad, DifferenceGoneOnTheSecondLookStillFailsTheCardPass) {
  Env& env = make_env();
  env.vram_limit_mb = 256;
  env.vram_total_mb = 8192;
  FakeMemory mem;
  VramHooks hooks{mem.probe(), {}, {}};
  auto put = [](GLuint block, std::uint32_t v) {
    glBindBuffer(GL_COPY_WRITE_BUFFER, block);
    glBufferSubData(GL_COPY_WRITE_BUFFER, 5 * 4, 4, &v);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  };
  hooks.gpu_written = [&](std::span<const GLuint> blocks) { put(blocks[1], 0xDEADBEEF); };
  hooks.gpu_checked = [&](std::span<const GLuint> blocks) { put(blocks[1], 0); };
  TestOutput out = test_vram(env, 0.01, hooks);  // one host pass, then one on the card
  ASSERT_TRUE(out.verificacao);
  EXPECT_EQ(out.errors, 1);
  ASSERT_EQ(out.verificacao->lista.size(), 1u);
  EXPECT_EQ(out.verificacao->lista[0].detalhe,
            "padrão 'zeros', bloco 1: palavra(s) divergentes na verificação que não se repetiram "
            "ao reler o bloco (falha intermitente) — passagem na GPU");
  EXPECT_FALSE(out.extra.contains("erros_vram")) << "no position to show";
}

TEST_F(VramLoad, WithoutComputeTheCardPassesAreSkippedWithANote) {
  Env& env = make_env();
  env.vram_limit_mb = 256;
  env.gl43 = false;  // what a 3.3 context reports
  FakeMemory mem;
  TestOutput out = test_vram(env, 0.01, VramHooks{mem.probe(), {}, {}});
  EXPECT_EQ(keys(out.metrics),
            (std::vector<std::string>{"VRAM alocada e testada", "Motivo do limite",
                                      "Passadas de padrão concluídas", "Dados escritos / lidos",
                                      "Velocidade de upload (CPU→GPU)",
                                      "Velocidade de leitura (GPU→CPU)", "Passagens na GPU"}));
  EXPECT_EQ(text(out.metrics, "Passagens na GPU"),
            "não executadas: requer OpenGL 4.3 (compute shaders)");
  ASSERT_TRUE(out.verificacao);
  EXPECT_EQ(out.verificacao->checks, 4);  // the host pass alone
  auto msgs = log_messages();
  EXPECT_NE(std::find(msgs.begin(), msgs.end(),
                      "VRAM: passagens na GPU não executadas: requer OpenGL 4.3 (compute shaders)"),
            msgs.end());
}

// Synthetic faults of each kind through the read-back hook, one host pass
// each: what the result keeps for the explanation.
TEST_F(VramLoad, HostPassKeepsTheBitsDirectionAndPlaceOfEachFault) {
  struct Case {
    const char* what;
    std::function<void(std::int64_t block, std::size_t first, std::span<std::uint32_t> w)> corrupt;
    std::uint32_t bits_or, bits_and, rose;
    std::int64_t blocks, first_byte;
    const char* reading;  // one sentence the explanation must hold
  };
  const Case cases[] = {
      // Every block: the first blocks read back overlapped with the
      // comparison and in turn with it, alternately.
      {"one stuck data bit in every block",
       [](std::int64_t, std::size_t first, std::span<std::uint32_t> w) {
         if (first == 0) w[100] |= 1u << 7, w[4000] |= 1u << 7;
       },
       0x80u, 0x80u, 0x80u, 4, 400,
       "Um bit fixo na mesma posição em todos os erros (bit 7): típico de chip de memória ou "
       "trilha com defeito."},
      {"random words in one corner",
       [](std::int64_t block, std::size_t first, std::span<std::uint32_t> w) {
         if (block == 1 && first == 0) w[0] = 0x12345678, w[1] = 0xEDCBA987;
       },
       0xFFFFFFFFu, 0x00000000u, 0xFFFFFFFFu, 1, 67108864,
       "Os erros se concentram numa faixa de endereços (de 64 MB a 65 MB da área testada): típico "
       "de um chip ou canal de memória com defeito."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Env& env = make_env();
    env.vram_limit_mb = 256;
    env.gl43 = false;  // host passes only
    FakeMemory mem;
    TestOutput out = test_vram(env, 0.01, VramHooks{mem.probe(), c.corrupt, {}});
    ASSERT_TRUE(out.extra.contains("erros_vram"));
    const auto s = out.extra["erros_vram"].get<VramErrorSummary>();
    ASSERT_EQ(static_cast<std::int64_t>(s.blocos.size()), c.blocks);
    std::uint32_t any = 0, every = ~0u, rose = 0;
    for (const auto& b : s.blocos) {
      EXPECT_EQ(b.passagem, "CPU");
      any |= b.bits_ou, every &= b.bits_e, rose |= b.subiram;
      EXPECT_EQ(b.desceram, 0u) << "zeros can only rise";
    }
    EXPECT_EQ(any, c.bits_or);
    EXPECT_EQ(every, c.bits_and);
    EXPECT_EQ(rose, c.rose);
    EXPECT_EQ(s.blocos[0].primeiro_byte, c.first_byte);
    const auto reading = vram_error_reading(s);
    EXPECT_NE(std::find(reading.begin(), reading.end(), c.reading), reading.end())
        << ::testing::PrintToString(reading);
  }
}

TEST_F(VramLoad, AllocationStopReasons) {
  struct Case {
    const char* what;
    std::function<void(FakeMemory&, int allocated)> on_block;  // after block `allocated`
    std::function<void(std::int64_t n)> after_alloc;
    const char* reason;
  };
  const Case cases[] = {
      {"RAM low", [](FakeMemory& m, int a) { if (a == 4) m.phys = 1500; }, {},
       "RAM do PC quase esgotada (o driver usa RAM junto com a VRAM)"},
      {"RAM plus page file low", [](FakeMemory& m, int a) { if (a == 4) m.host = 2047; }, {},
       "memória do PC quase esgotada (o driver reserva RAM junto com a VRAM)"},
      {"driver error", {},
       [](std::int64_t n) {
         if (n == 5) glEnable(0xFFFF);  // leaves GL_INVALID_ENUM in the error state
       },
       "driver recusou o bloco 5 (memória cheia)"},
      {"allocation raises", {},
       [](std::int64_t n) {
         if (n == 5) throw std::runtime_error("sem memória");
       },
       "falha de alocação no bloco 5: sem memória"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Env& env = make_env();
    env.vram_limit_mb = 512;  // 8 blocks wanted
    env.vram_total_mb = 1024;
    env.gl43 = false;  // host passes only
    FakeMemory mem;
    int allocated = 0;
    VramHooks hooks{mem.probe(), {}, [&](std::int64_t n) {
                      allocated = static_cast<int>(n);
                      if (c.on_block) c.on_block(mem, allocated);
                      if (c.after_alloc) c.after_alloc(n);
                    }};
    TestOutput out = test_vram(env, 0.01, hooks);
    EXPECT_EQ(text(out.metrics, "VRAM alocada e testada"), "256 MB");
    EXPECT_EQ(text(out.metrics, "Motivo do limite"), c.reason);
    EXPECT_EQ(out.errors, 0);
    EXPECT_EQ(gl_.ctx.error(), "GL_NO_ERROR");  // a handled refusal does not fail the segment
  }
}

TEST_F(VramLoad, TooLittleMemorySkipsWithTheReason) {
  struct Case {
    std::int64_t limit;
    Mb host;
    const char* reason;
  };
  const Case cases[] = {
      {64, 64000, "limite de 64 MB atingido"},
      // Checked for the first block too.
      {512, 1000, "memória do PC quase esgotada (o driver reserva RAM junto com a VRAM)"},
  };
  for (const Case& c : cases) {
    Env& env = make_env();
    env.vram_limit_mb = c.limit;
    FakeMemory mem;
    mem.host = c.host;
    try {
      test_vram(env, 1.0, VramHooks{mem.probe(), {}, {}});
      FAIL() << "no skip";
    } catch (const SkipTest& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("Teste de VRAM inconclusivo: não foi possível reservar nem 256 MB (") +
                    c.reason + "). Isso NÃO indica defeito na placa.");
    }
    EXPECT_EQ(gl_.ctx.error(), "GL_NO_ERROR");
  }
}

// Memory that runs short only during the first write or the first read.
struct PhaseShortage {
  const char* why;
  int short_call;  // which free-RAM question after the allocation answers 900 MB
  std::int64_t checks;                 // blocks compared before the shortage
  std::vector<std::uint32_t> firsts;   // first word of block 0 in the first three reads
};
// The first pass asks once per block: 8 times while writing, 8 while reading.
const PhaseShortage SHORTAGES[] = {
    // At the first block written: "zeros" is never read; "ones" and "aa" follow.
    {"o driver/Windows ficou sem memória do PC durante a gravação", 1, 0,
     {0xFFFFFFFFu, 0xAAAAAAAAu, 0x55555555u}},
    // At the fourth block read: three blocks of "zeros" were compared.
    {"o driver/Windows ficou sem memória do PC durante a leitura", 12, 3,
     {0x00000000u, 0xFFFFFFFFu, 0xAAAAAAAAu}},
};

MemoryProbe short_once(FakeMemory& mem, bool& allocated, int& calls, int short_call) {
  return MemoryProbe{[&mem] { return mem.host; },
                     [&mem, &allocated, &calls, short_call]() -> Mb {
                       if (!allocated) return mem.phys;
                       return ++calls == short_call ? Mb(900) : mem.phys;
                     }};
}

TEST_F(VramLoad, ShortageInOnePhaseShrinksTheArea) {
  for (const PhaseShortage& c : SHORTAGES) {
    SCOPED_TRACE(c.why);
    Env& env = make_env();
    env.vram_limit_mb = 512;
    env.vram_total_mb = 512;
    env.gl43 = false;  // host passes only
    FakeMemory mem;
    bool allocated = false;
    int calls = 0;
    VramHooks hooks{short_once(mem, allocated, calls, c.short_call), {},
                    [&](std::int64_t n) { allocated = n == 8; }};
    // Past the deadline after the first (failed) pass.
    TestOutput out = test_vram(env, 0.01, hooks);
    EXPECT_EQ(text(out.metrics, "VRAM alocada e testada"), "384 MB");
    EXPECT_EQ(text(out.metrics, "Motivo do limite"), std::string("reduzido: ") + c.why);
    EXPECT_EQ(text(out.metrics, "Passadas de padrão concluídas"), "0 ()");
    ASSERT_TRUE(out.verificacao);
    EXPECT_EQ(out.verificacao->checks, c.checks);
    EXPECT_EQ(out.errors, 0);
    auto msgs = log_messages();
    EXPECT_NE(std::find(msgs.begin(), msgs.end(),
                        std::string("VRAM: a área testada foi reduzida para 384 MB porque ") + c.why),
              msgs.end());
    EXPECT_EQ(gl_.ctx.error(), "GL_NO_ERROR");
  }
}

TEST_F(VramLoad, FailedPatternIsNotRepeated) {
  for (const PhaseShortage& c : SHORTAGES) {
    SCOPED_TRACE(c.why);
    Env& env = make_env();
    env.vram_limit_mb = 512;
    std::vector<std::size_t> blocks_read;  // per read phase
    FakeMemory mem;
    bool allocated = false;
    int calls = 0;
    // The first word of block 0 at each read phase; the third read phase
    // ends the run through a stop request.
    std::vector<std::uint32_t> firsts;
    VramHooks hooks{short_once(mem, allocated, calls, c.short_call),
                    [&](std::int64_t block, std::size_t first, std::span<std::uint32_t> w) {
                      if (first != 0) return;
                      if (block == 0) {
                        firsts.push_back(w[0]);
                        blocks_read.push_back(0);
                      }
                      ++blocks_read.back();
                      if (firsts.size() == 3) control_.stop = true;
                    },
                    [&](std::int64_t n) { allocated = n == 8; }};
    EXPECT_THROW(test_vram(env, 600.0, hooks), UserInterrupt);
    control_.stop = false;
    // The failed pass's pattern is not written again: the next pass takes
    // the next pattern, on the smaller area.
    EXPECT_EQ(firsts, c.firsts);
    ASSERT_EQ(blocks_read.size(), 3u);
    EXPECT_EQ(blocks_read[1], 6u);  // the whole smaller area
    EXPECT_EQ(gl_.ctx.error(), "GL_NO_ERROR");
  }
}

TEST_F(VramLoad, ShortageInEveryPassEndsInTheSkip) {
  Env& env = make_env();
  env.vram_limit_mb = 512;  // 8 blocks: 6, 4, then 3 would be too few
  FakeMemory mem;
  bool allocated = false;
  MemoryProbe probe{[&] { return mem.host; }, [&]() -> Mb { return allocated ? Mb(900) : mem.phys; }};
  try {
    test_vram(env, 30.0, VramHooks{probe, {}, [&](std::int64_t n) { allocated = n == 8; }});
    FAIL() << "no skip";
  } catch (const SkipTest& e) {
    EXPECT_EQ(std::string(e.what()),
              "Teste de VRAM inconclusivo: o Windows/driver não liberou memória suficiente do PC "
              "para testar a placa (o driver/Windows ficou sem memória do PC durante a gravação). "
              "Isso NÃO indica defeito na placa. Use o memtest_vulkan (Programas externos) para "
              "validar a VRAM.");
  }
  auto msgs = log_messages();
  EXPECT_EQ(std::count_if(msgs.begin(), msgs.end(),
                          [](const std::string& m) { return m.rfind("VRAM: a área testada", 0) == 0; }),
            3);  // 384, 256 and 192 MB
  EXPECT_EQ(gl_.ctx.error(), "GL_NO_ERROR");
}

TEST_F(VramLoad, StopRequestDuringAllocationInterruptsAndReleases) {
  Env& env = make_env();
  env.vram_limit_mb = 512;
  FakeMemory mem;
  std::vector<GLuint> names;
  VramHooks hooks{mem.probe(), {}, [&](std::int64_t n) {
                    GLint b = 0;
                    glGetIntegerv(GL_COPY_WRITE_BUFFER_BINDING, &b);
                    names.push_back(static_cast<GLuint>(b));
                    if (n == 3) control_.stop = true;
                  }};
  EXPECT_THROW(test_vram(env, 5.0, hooks), UserInterrupt);
  ASSERT_EQ(names.size(), 3u);
  for (GLuint n : names) EXPECT_FALSE(glIsBuffer(n));
  EXPECT_EQ(gl_.ctx.error(), "GL_NO_ERROR");
}

TEST_F(VramLoad, GlErrorNameReadsAndClears) {
  glEnable(0xFFFF);
  EXPECT_EQ(pending_gl_error(gl_.ctx), "GL_INVALID_ENUM");
  EXPECT_EQ(pending_gl_error(gl_.ctx), "GL_NO_ERROR");
}

}  // namespace
}  // namespace orv
