// The VRAM test's host-side rules: patterns, sizing, shrinking and skips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.hpp"
#include "loads/vram_area.hpp"

namespace orv {
namespace {

TEST(VramPattern, ConstantWords) {
  struct Case {
    const char* name;
    std::uint32_t word;
  };
  for (Case c : {Case{"zeros", 0u}, Case{"ones", 0xFFFFFFFFu}, Case{"aa", 0xAAAAAAAAu},
                 Case{"55", 0x55555555u}}) {
    auto w = pattern_words(c.name, 3, 2, 100);
    ASSERT_EQ(w->size(), 100u) << c.name;
    for (auto x : *w) ASSERT_EQ(x, c.word) << c.name;
  }
}

TEST(VramPattern, ConstantPatternsAreCachedPerNameAndLength) {
  auto a = pattern_words("aa", 0, 0, 64);
  auto b = pattern_words("aa", 7, 3, 64);
  EXPECT_EQ(a.get(), b.get()) << "same name and length must share one array";
  EXPECT_NE(pattern_words("aa", 0, 0, 32).get(), a.get());
  EXPECT_NE(pattern_words("55", 0, 0, 64).get(), a.get());
}

TEST(VramPattern, AddressWords) {
  struct Case {
    std::int64_t i, p;
    std::size_t j;
    std::uint32_t word;
  };
  const Case cases[] = {
      {0, 0, 0, 0},                     // pass 0, block 0: the word index itself
      {0, 0, 12345, 12345},
      {0, 1, 0, 0x00009E37u},           // pass 1, block 0: index XOR 40503
      {0, 1, 5, 5u ^ 0x00009E37u},
      {1, 0, 0, 2654435761u},           // block 1: the golden-ratio key
      {2, 0, 7, 7u ^ static_cast<std::uint32_t>(2ull * 2654435761ull)},  // wraps mod 2^32
      {3, 2, 9, 9u ^ static_cast<std::uint32_t>(3ull * 2654435761ull + 2 * 40503)},
  };
  for (const Case& c : cases) {
    auto w = pattern_words("address", c.i, c.p, c.j + 1);
    EXPECT_EQ((*w)[c.j], c.word) << "i=" << c.i << " p=" << c.p << " j=" << c.j;
  }
}

TEST(VramPattern, WalkingBitMovesOnePlacePerWord) {
  struct Case {
    std::int64_t i, p;
    std::size_t j;
    std::uint32_t word;
  };
  const Case cases[] = {
      {0, 0, 0, 0x00000001u}, {0, 0, 1, 0x00000002u}, {0, 0, 31, 0x80000000u},
      {0, 0, 32, 0x00000001u},  // wraps round after 32 words
      {1, 0, 0, 0x00000002u},   // next block starts one bit further
      {0, 1, 0, 0x00000002u},   // and so does the next cycle of passes
      {31, 0, 0, 0x80000000u}, {31, 0, 1, 0x00000001u}, {20, 20, 0, 0x00000100u},
  };
  for (const Case& c : cases) {
    auto w = pattern_words("walking", c.i, c.p, 64);
    EXPECT_EQ((*w)[c.j], c.word) << "i=" << c.i << " p=" << c.p << " j=" << c.j;
  }
}

TEST(VramPattern, RandomRepeatsForTheSameSeedOnly) {
  auto a = pattern_words("random", 2, 1, 4096);
  auto b = pattern_words("random", 2, 1, 4096);
  EXPECT_NE(a.get(), b.get()) << "generated afresh, not cached";
  EXPECT_EQ(*a, *b);
  // Seeds 1000 p + i: block 2 of pass 1 differs from block 1 of pass 1 and
  // from block 2 of pass 0.
  EXPECT_NE(*a, *pattern_words("random", 1, 1, 4096));
  EXPECT_NE(*a, *pattern_words("random", 2, 0, 4096));
  // Not a constant: most words differ from their neighbours.
  int same = 0;
  for (std::size_t j = 1; j < a->size(); ++j) same += (*a)[j] == (*a)[j - 1];
  EXPECT_LT(same, 4);
}

// Both builds of the generator and the comparison against the one
// definition of each word: spans that start anywhere (the slices of a
// block, the tails of odd lengths) and one flipped bit wherever it falls
// in the 32-word steps of the loops, their tail, or the word before them.
TEST(VramPattern, EveryBuildGivesTheDefinedWordsAndSeesOneFlippedBit) {
  struct Span {
    std::uint64_t first;
    std::size_t n;
  };
  const Span spans[] = {{0, 1}, {0, 31}, {0, 32}, {5, 33}, {1048576, 1000}, {16777184, 67},
                        {4294967290ull, 40}};  // the word counter wraps mod 2^32
  std::vector<PatternCode> codes = {PatternCode::plain};
  for (PatternCode wide : {PatternCode::avx2, PatternCode::avx512})
    if (pattern_code_available(wide)) codes.push_back(wide);
  for (PatternCode code : codes) {
    for (std::size_t kind = 0; kind <= VRAM_ADDRESS_IN_ADDRESS; ++kind) {
      for (const Span& sp : spans) {
        const std::int64_t i = 3, p = 5;
        std::vector<std::uint32_t> w(sp.n);
        fill_pattern(code, kind, i, p, sp.first, w);
        const std::string where = "build " + std::to_string(int(code)) + " kind " + std::to_string(kind) +
                                  " first " + std::to_string(sp.first) + " n " + std::to_string(sp.n);
        for (std::size_t j = 0; j < sp.n; ++j)
          ASSERT_EQ(w[j], pattern_word(kind, i, p, sp.first + j)) << where << " word " << j;
        EXPECT_TRUE(matches_pattern(code, kind, i, p, sp.first, w)) << where;
        for (std::size_t at : {std::size_t{0}, sp.n / 2, sp.n - 1, std::size_t{31}, std::size_t{32}}) {
          if (at >= sp.n) continue;
          for (std::uint32_t bit : {0u, 17u, 31u}) {
            w[at] ^= 1u << bit;
            EXPECT_FALSE(matches_pattern(code, kind, i, p, sp.first, w)) << where << " flipped " << at;
            w[at] ^= 1u << bit;
          }
        }
        // One word further on is another word of the pattern.
        if (kind >= 4) {
          EXPECT_FALSE(matches_pattern(code, kind, i, p, sp.first + 1, w)) << where;
        }
      }
    }
  }
}

TEST(VramPattern, UnknownNameThrows) {
  EXPECT_THROW(pattern_words("checker", 0, 0, 4), std::invalid_argument);
}

TEST(VramSizing, Table) {
  struct Case {
    std::int64_t limit_cfg;
    std::optional<std::int64_t> total, phys;
    std::int64_t limit, blocks;
  };
  const Case cases[] = {
      // 85 % of 8192 = 6963 MB (108 blocks) capped by 10240 MB free: 5120 MB.
      {0, 8192, 10240, 5120, 80},
      // Unknown total, no configured limit: the 2048 MB default.
      {0, std::nullopt, std::nullopt, 2048, 32},
      {0, 8192, std::nullopt, 6963, 108},
      // The configured limit wins over the total...
      {64, 8192, std::nullopt, 64, 1},
      {100, std::nullopt, std::nullopt, 100, 1},
      {10, std::nullopt, std::nullopt, 10, 1},  // at least one block
      // ...but the free-RAM cap applies to it too.
      {4096, std::nullopt, 4000, 1376, 21},
      // Little free RAM: the cap never goes below 512 MB.
      {0, 8192, 1000, 512, 8},
      // A cap above the limit changes nothing.
      {0, 2048, 64000, 1740, 27},
  };
  for (const Case& c : cases) {
    auto s = vram_sizing(c.limit_cfg, c.total, c.phys);
    EXPECT_EQ(s.limit_mb, c.limit) << c.limit_cfg;
    EXPECT_EQ(s.blocks, c.blocks) << c.limit_cfg;
  }
}

// Drives the tally the way the test does when every pass runs short.
std::vector<std::int64_t> shrink_every_pass(std::int64_t blocks, std::string& skip) {
  VramTally t(blocks, "limite");
  std::vector<std::int64_t> seen;
  try {
    for (int pass = 0; pass < 20; ++pass) {
      t.shrunk(t.shrink_target(), "o driver/Windows ficou sem memória do PC durante a gravação");
      seen.push_back(t.blocks);
      t.pass_failed();
    }
  } catch (const SkipTest& e) {
    skip = e.what();
  }
  return seen;
}

TEST(VramTallyShrink, FortyBlocksEndAtTheSeventhFailedPass) {
  std::string skip;
  auto seen = shrink_every_pass(40, skip);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{30, 22, 16, 12, 9, 6, 4}));
  EXPECT_EQ(skip, vram_skip_failed_passes());
  EXPECT_EQ(skip,
            "Teste de VRAM inconclusivo: o PC/driver não manteve memória suficiente disponível. "
            "Isso NÃO indica defeito na placa.");
}

TEST(VramTallyShrink, EightBlocksEndWhenTheAreaFallsBelowFour) {
  std::string skip;
  auto seen = shrink_every_pass(8, skip);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{6, 4}));
  EXPECT_EQ(skip,
            "Teste de VRAM inconclusivo: o Windows/driver não liberou memória suficiente do PC "
            "para testar a placa (o driver/Windows ficou sem memória do PC durante a gravação). "
            "Isso NÃO indica defeito na placa. Use o memtest_vulkan (Programas externos) para "
            "validar a VRAM.");
}

TEST(VramTallyShrink, ReasonAndDistinctNotes) {
  VramTally t(16, "limite de 1024 MB atingido");
  t.shrunk(12, "o driver/Windows ficou sem memória do PC durante a leitura");
  EXPECT_EQ(t.reason, "reduzido: o driver/Windows ficou sem memória do PC durante a leitura");
  t.shrunk(12, "o driver/Windows ficou sem memória do PC durante a leitura");
  t.shrunk(9, "o driver/Windows ficou sem memória do PC durante a gravação");
  EXPECT_EQ(t.notes,
            (std::vector<std::string>{
                "a área testada foi reduzida para 768 MB porque o driver/Windows ficou sem memória "
                "do PC durante a leitura",
                "a área testada foi reduzida para 576 MB porque o driver/Windows ficou sem memória "
                "do PC durante a gravação"}));
}

TEST(VramTallyPasses, FailedPassesCountOverTheWholeRun) {
  VramTally t(8, "limite");
  for (int i = 0; i < 6; ++i) {
    t.pass_failed();
    t.pass_completed("zeros");  // successes in between do not reset the count
  }
  EXPECT_THROW(t.pass_failed(), SkipTest);
}

TEST(VramTallyPasses, CompletedTextKeepsFirstCompletionOrder) {
  VramTally t(8, "limite");
  for (const char* n : {"zeros", "ones", "aa", "55", "address", "walking", "random", "zeros", "ones"})
    t.pass_completed(n);
  EXPECT_EQ(t.completed_text(),
            "9 (zeros×2, ones×2, aa×1, 55×1, address×1, walking×1, random×1)");
}

TEST(VramSkipTexts, AllocationSkipNamesTheReason) {
  EXPECT_EQ(vram_skip_alloc("driver recusou o bloco 4 (memória cheia)"),
            "Teste de VRAM inconclusivo: não foi possível reservar nem 256 MB (driver recusou o "
            "bloco 4 (memória cheia)). Isso NÃO indica defeito na placa.");
}

TEST(VramWarnings, UnknownTotalWarnsOnlyWithoutAConfiguredLimit) {
  const std::string unknown =
      "VRAM total desconhecida (sem NVML); limite padrão de 2048 MB. Use --vram-limit-mb.";
  struct Case {
    std::int64_t limit;
    std::optional<std::int64_t> total;
    bool warned;
  };
  const Case cases[] = {
      {0, std::nullopt, true},      // the 2048 MB default was guessed
      {1024, std::nullopt, false},  // the technician sized the area
      {0, 8192, false},
      {1024, 8192, false},
  };
  for (const Case& c : cases) {
    const auto w = vram_warnings(c.limit, c.total);
    EXPECT_EQ(w, c.warned ? std::vector<std::string>{unknown} : std::vector<std::string>{})
        << c.limit << " " << c.total.value_or(-1);
  }
}

}  // namespace
}  // namespace orv
