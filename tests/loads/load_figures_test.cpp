// Sizing, calibration, repetition and trend arithmetic of the compute,
// bandwidth and stress loads.
#include <gtest/gtest.h>

#include "loads/compute.hpp"
#include "loads/estresse.hpp"
#include "loads/gpu_check.hpp"

namespace orv {
namespace {

TEST(ComputeGroups, CalibrationTable) {
  struct Case {
    double seconds;
    int groups;
  };
  const Case cases[] = {
      {1.0, 64},       // 51.2 -> the lower bound
      {0.001, 8192},   // 51200 -> the upper bound
      {0.1, 512},      // already 0.1 s: keep the calibration size
      {0.05, 1024},
      {0.3, 170},      // 170.67 truncated
      {0.0, 8192},     // a zero reading cannot divide by zero
      {-1.0, 8192},
  };
  for (const Case& c : cases) EXPECT_EQ(work_groups_for(c.seconds), c.groups) << c.seconds;
}

// A fast card's 8192-group dispatch of 14 ms or batch of copies of 4 ms is
// repeated until a timed unit takes about 0.1 s.
TEST(TimedUnit, PiecesPerUnitTable) {
  struct Case {
    double piece_seconds;
    std::int64_t pieces;
  };
  const Case cases[] = {
      {1.0, 1},      // a slow card: one piece, never none
      {0.1, 1},      // already on target
      {0.05, 2},
      {0.014, 7},    // 7.14
      {0.0005, 200},
      {1e-9, 4096},  // the upper bound
      {0.0, 4096},   // a zero reading cannot divide by zero
      {-1.0, 4096},
  };
  for (const Case& c : cases) EXPECT_EQ(pieces_per_unit(c.piece_seconds), c.pieces) << c.piece_seconds;
}

TEST(CopyBufferBytes, Table) {
  struct Case {
    std::int64_t wanted;
    std::optional<std::int64_t> total;
    std::int64_t bytes;
  };
  const Case cases[] = {
      {BANDA_BUFFER_BYTES, std::nullopt, 134217728},
      {BANDA_BUFFER_BYTES, 512, 67108864},   // 512 MB known: 64 MiB
      {BANDA_BUFFER_BYTES, 8192, 134217728},
      {BANDA_BUFFER_BYTES, 100, 13107200},   // 12.5 MiB, a multiple of 4096
      {BANDA_BUFFER_BYTES, 3, 393216},
      {BANDA_BUFFER_BYTES, 0, 4096},         // never below one page
      {10000, std::nullopt, 8192},           // rounded down
  };
  for (const Case& c : cases)
    EXPECT_EQ(copy_buffer_bytes(c.wanted, c.total), c.bytes) << c.wanted << " " << c.total.value_or(-1);
}

TEST(StressLevels, MultiplierLabelAndCopySize) {
  struct Case {
    const char* key;
    int m;
    const char* label;
    std::int64_t copy_unknown_vram;
  };
  const Case cases[] = {
      {"normal", 1, "Normal", 134217728},   {"alta", 2, "Alta", 268435456},
      {"maxima", 5, "Máxima", 536870912},   {"extrema", 8, "Extrema", 536870912},
      {"turbo", 2, "Alta", 268435456},      {"", 2, "Alta", 268435456},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stress_multiplier(c.key), c.m) << c.key;
    EXPECT_EQ(stress_intensity_label(c.key), c.label) << c.key;
    EXPECT_EQ(stress_copy_bytes(c.m, std::nullopt), c.copy_unknown_vram) << c.key;
  }
  // "normal" with 2048 MB known: min(128 MiB, 256 MiB).
  EXPECT_EQ(stress_copy_bytes(1, 2048), 134217728);
  EXPECT_EQ(stress_copy_bytes(5, 2048), 268435456);
}

TEST(StressRepetitions, Table) {
  struct Case {
    double unit;
    int m;
    std::int64_t reps;
  };
  const Case cases[] = {
      {0.0001, 1, 200},  // round(600) capped
      {0.0001, 8, 200},
      {1.0, 1, 1},
      {1.0, 8, 1},       // 0.48 rounds to 0, at least 1
      {0.012, 1, 5},
      {0.024, 1, 2},     // 2.5 rounds to even
      {0.04, 1, 2},      // 1.5 rounds to even
      {0.017, 2, 7},     // 7.06
  };
  for (const Case& c : cases) EXPECT_EQ(stress_repetitions(c.unit, c.m), c.reps) << c.unit << " x" << c.m;
}

Series fifths(double first, double last) {
  // 10 points: the first two at `first`, the last two at `last`.
  Series s;
  for (int i = 0; i < 10; ++i) s.emplace_back(i, i < 2 ? first : i >= 8 ? last : 42.0);
  return s;
}

TEST(StressTrend, Table) {
  struct Case {
    double first, last;
    const char* metric;
    const char* warning;
    const char* info;
  };
  const Case cases[] = {
      {10.0, 7.0, "10.0 → 7.0 it/s (-30.0%)",
       "Queda de desempenho de 30% durante o estresse (possível limitação térmica ou de energia; "
       "avaliar o sistema de refrigeração).",
       nullptr},
      {10.0, 8.5, "10.0 → 8.5 it/s (-15.0%)", nullptr,
       "O desempenho variou cerca de 15% ao longo do teste, comportamento comum quando a placa "
       "aquece e ajusta o clock para se manter dentro dos limites de temperatura e energia."},
      {10.0, 9.5, "10.0 → 9.5 it/s (-5.0%)", nullptr, nullptr},
      {10.0, 11.0, "10.0 → 11.0 it/s (+10.0%)", nullptr, nullptr},
      {0.0, 3.0, "0.0 → 3.0 it/s (-0.0%)", nullptr, nullptr},  // no division by zero
      {10.0, 7.5, "10.0 → 7.5 it/s (-25.0%)", nullptr,          // exactly 25: info, not warning
       "O desempenho variou cerca de 25% ao longo do teste, comportamento comum quando a placa "
       "aquece e ajusta o clock para se manter dentro dos limites de temperatura e energia."},
  };
  for (const Case& c : cases) {
    LabelMap metrics = empty_map();
    std::vector<std::string> warnings, info;
    add_trend(fifths(c.first, c.last), metrics, warnings, info);
    EXPECT_EQ(metrics.value("Desempenho início → fim", ""), c.metric);
    EXPECT_EQ(warnings, c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
    EXPECT_EQ(info, c.info ? std::vector<std::string>{c.info} : std::vector<std::string>{});
  }
}

TEST(StressTrend, FewerThanFivePointsGiveNothing) {
  Series s{{0, 10}, {1, 5}, {2, 1}, {3, 0.5}};
  LabelMap metrics = empty_map();
  std::vector<std::string> warnings, info;
  add_trend(s, metrics, warnings, info);
  EXPECT_TRUE(metrics.empty());
  EXPECT_TRUE(warnings.empty());
  EXPECT_TRUE(info.empty());
}

TEST(StressTrend, FifthsOfSevenPointsAreOnePointEach) {
  Series s{{0, 10}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 8}};
  auto t = fit_trend(s);
  ASSERT_TRUE(t);
  EXPECT_DOUBLE_EQ(t->first, 10);
  EXPECT_DOUBLE_EQ(t->last, 8);
  EXPECT_DOUBLE_EQ(t->drop, 20);
}

TEST(CheckSchedule, FirstCheckAtMostThreeSecondsInThenEveryInterval) {
  CheckSchedule a(100.0, 4.0);
  EXPECT_FALSE(a.due(102.9));
  EXPECT_TRUE(a.due(103.0));
  a.done(103.5);  // counted from the end of the check
  EXPECT_FALSE(a.due(107.4));
  EXPECT_TRUE(a.due(107.5));
  CheckSchedule b(0.0, 1.5);
  EXPECT_TRUE(b.due(1.5));
  EXPECT_FALSE(b.due(1.4));
}

TEST(Digest16, KnownVectorAndTwoPartsEqualOne) {
  // BLAKE2b-128 of the empty input.
  auto d = digest16({});
  const Digest16 empty = {0xca, 0xe6, 0x69, 0x41, 0xd9, 0xef, 0xbd, 0x40,
                          0x4e, 0x4d, 0x88, 0x75, 0x8e, 0xa6, 0x76, 0x70};
  EXPECT_EQ(d, empty);
  std::vector<std::uint8_t> ab{1, 2, 3, 4, 5, 6}, a{1, 2, 3}, b{4, 5, 6};
  EXPECT_EQ(digest16(ab), digest16(a, b));
  EXPECT_NE(digest16(ab), digest16(b, a));
}

}  // namespace
}  // namespace orv
