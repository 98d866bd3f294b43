// The VRAM load on llvmpipe (where "VRAM" is host memory): a complete run,
// a flipped word caught with its byte offset, the allocation stop reasons,
// shrinking when the PC's memory runs short mid-pass, and the skips.
#include <gtest/gtest.h>

#include <memory>

#include "core/errors.hpp"
#include "loads/loads.hpp"
#include "loads/vram.hpp"
#include "loads2_gl_fixture.hpp"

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
            (std::vector<std::string>{"VRAM alocada e testada", "Motivo do limite",
                                      "Passadas de padrão concluídas", "Dados escritos / lidos",
                                      "Velocidade de upload (CPU→GPU)",
                                      "Velocidade de leitura (GPU→CPU)"}));
  EXPECT_EQ(text(out.metrics, "VRAM alocada e testada"), "256 MB");
  EXPECT_EQ(text(out.metrics, "Motivo do limite"), "limite de 256 MB atingido");
  const std::string passes = text(out.metrics, "Passadas de padrão concluídas");
  EXPECT_TRUE(matches(R"(^\d+ \(zeros×\d+(, ones×\d+)?)", passes)) << passes;
  EXPECT_TRUE(matches(R"(^\d+ GB / \d+ GB$)", text(out.metrics, "Dados escritos / lidos")));
  EXPECT_TRUE(matches(R"(^\d+\.\d GB/s$)", text(out.metrics, "Velocidade de upload (CPU→GPU)")));
  EXPECT_TRUE(matches(R"(^\d+\.\d GB/s$)", text(out.metrics, "Velocidade de leitura (GPU→CPU)")));
  EXPECT_EQ(out.warnings,
            (std::vector<std::string>{
                "VRAM total desconhecida (sem NVML); limite padrão de 2048 MB. Use --vram-limit-mb."}));
  ASSERT_TRUE(out.verificacao);
  const std::int64_t completed = std::stoll(passes);
  EXPECT_GE(completed, 1);
  EXPECT_EQ(out.verificacao->checks, 4 * completed);  // one check per block and pass
  EXPECT_EQ(slices, 16 * out.verificacao->checks);
  EXPECT_EQ(out.verificacao->erros, 0);
  EXPECT_EQ(out.errors, 0);
  EXPECT_EQ(gl_.ctx.error(), "GL_NO_ERROR");
}

TEST_F(VramLoad, FlippedWordIsReportedWithItsByteOffset) {
  Env& env = make_env();
  env.vram_limit_mb = 256;
  env.vram_total_mb = 8192;
  FakeMemory mem;
  VramHooks hooks{mem.probe(),
                  [](std::int64_t block, std::size_t first, std::span<std::uint32_t> w) {
                    if (block == 2 && first == 0) w[5] = 0xDEADBEEF;
                  },
                  {}};
  // A duration this short ends after the first pass ("zeros").
  TestOutput out = test_vram(env, 0.01, hooks);
  EXPECT_TRUE(out.warnings.empty()) << "total known";
  ASSERT_TRUE(out.verificacao);
  EXPECT_EQ(out.verificacao->checks, 4);
  EXPECT_EQ(out.verificacao->erros, 1);
  EXPECT_EQ(out.errors, 1);
  ASSERT_EQ(out.verificacao->lista.size(), 1u);
  EXPECT_EQ(out.verificacao->lista[0].detalhe,
            "padrão 'zeros', bloco 2: 1 palavra(s) divergentes; primeiro no byte 134217748 "
            "(esperado 0x00000000, lido 0xdeadbeef)");
  EXPECT_EQ(text(out.metrics, "Passadas de padrão concluídas"), "1 (zeros×1)");
  // 256 of 8192 MB is under 60 %: the event log says how to cover the rest.
  auto msgs = log_messages();
  EXPECT_NE(std::find(msgs.begin(), msgs.end(),
                      "VRAM: foram testados 256 MB de 8192 MB. Para cobrir 100% da VRAM use também "
                      "o memtest_vulkan (Programas externos)."),
            msgs.end());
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
