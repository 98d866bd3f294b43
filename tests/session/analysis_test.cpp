/*
 * Checks how analyze() turns a finished test's sensor statistics and frame rate into warnings and
 * informational notes. Each case fills a fresh TestResult by hand, passes it to analyze() with an
 * optional refresh rate, then reads back the lists changed in place. Texts already in those lists
 * matter too, because analyze() also removes repeats.
 */
#include <gtest/gtest.h>

#include "session/analysis.hpp"

namespace orv {
namespace {

// Derives the lower figures from the maximum, so 95 gives min 85 and average 90. An unknown key
// leaves the statistics without any reading.
SensorStats stats_with(const char* key, double max) {
  SensorStats s;
  s.samples = 10;
  if (auto c = sensor_column(key)) s.keys[*c] = MinAvgMax{max - 10, max - 5, max};
  return s;
}

struct TempCase {
  const char* key;
  double max;
  std::vector<std::string> warnings;
  std::vector<std::string> info;
};

TEST(Analyze, TemperatureAndHotspotThresholds) {
  // Limits apply to the unrounded reading: 94.9 prints as 95 °C yet stays a note, and 82.9 gives
  // nothing although it would round to 83.
  const std::vector<TempCase> cases = {
      {"temp", 95.0, {"Temperatura máxima muito alta: 95 °C."}, {}},
      {"temp", 94.9, {}, {"Temperatura máxima de 95 °C: faixa esperada para placas de vídeo sob carga máxima."}},
      {"temp", 83.0, {}, {"Temperatura máxima de 83 °C: faixa esperada para placas de vídeo sob carga máxima."}},
      {"temp", 82.9, {}, {}},
      {"hotspot", 108.0, {"Hotspot (junction) muito próximo do limite: 108 °C."}, {}},
      {"hotspot", 107.9, {}, {}},
  };
  for (const auto& c : cases) {
    TestResult r;
    r.sensors = stats_with(c.key, c.max);
    analyze(r, std::nullopt);
    EXPECT_EQ(r.warnings, c.warnings) << c.key << " " << c.max;
    EXPECT_EQ(r.info.value_or(std::vector<std::string>{}), c.info) << c.key << " " << c.max;
  }
}

TEST(Analyze, ReplaysThrottleLostSensorsAndDuplicates) {
  TestResult r;
  // The first text equals what a replay_delta of 3.7 produces, cut to 3, so it must appear once;
  // the empty entry must vanish.
  r.warnings = {"3 retransmissão(ões) PCIe durante o teste (possível problema de slot/riser/cabo).", ""};
  r.info = std::vector<std::string>{THROTTLE_INFO};
  SensorStats s;
  s.replay_delta = 3.7;
  s.thermal_throttle = true;
  s.power_cap = true;
  s.sensor_lost = 2;
  r.sensors = s;
  analyze(r, std::nullopt);
  ASSERT_EQ(r.warnings.size(), 2u);
  EXPECT_EQ(r.warnings[0], "3 retransmissão(ões) PCIe durante o teste (possível problema de slot/riser/cabo).");
  EXPECT_NE(r.warnings[1].find("perdeu contato com a GPU"), std::string::npos);
  EXPECT_EQ(*r.info, (std::vector<std::string>{THROTTLE_INFO, POWERCAP_INFO}));

  // No count, zero, and what no count can be (from a damaged results file).
  for (std::optional<double> none : {std::optional<double>(), std::optional<double>(0.0), std::optional<double>(NAN),
                                     std::optional<double>(1e300), std::optional<double>(-INFINITY)}) {
    TestResult q;
    SensorStats z;
    z.replay_delta = none;
    q.sensors = z;
    analyze(q, std::nullopt);
    EXPECT_TRUE(q.warnings.empty());
  }
}

TEST(Analyze, VSyncObservationNeedsKnownRefreshAndSteadyRate) {
  struct Case {
    std::optional<int> hz;
    double avg, min, max;
    bool expected;
  };
  // Only the first row qualifies: the others break steadiness (a minimum of 30), lack a refresh
  // rate, or sit far from 144 Hz.
  const std::vector<Case> cases = {
      {60, 59.5, 58, 61, true},
      {60, 60.0, 30, 61, false},
      {std::nullopt, 59.5, 58, 61, false},
      {144, 59.5, 58, 61, false},
  };
  for (const auto& c : cases) {
    TestResult r;
    FrameRate f;
    f.avg = c.avg;
    f.min = c.min;
    f.max = c.max;
    r.fps = f;
    analyze(r, c.hz);
    // Dereferences info unchecked, so analyze() must leave it set even with nothing to report.
    bool said = !r.info->empty() && r.info->front().find("V-Sync") != std::string::npos;
    EXPECT_EQ(said, c.expected) << c.avg << " " << c.min;
    if (said) {
      EXPECT_NE(r.info->front().find("(60 Hz)"), std::string::npos);
    }
  }
}

TEST(Analyze, RecordWithoutSensorsOrFramesIsOnlyDeduplicated) {
  TestResult r;
  r.warnings = {"a", "b", "a"};
  r.info = std::vector<std::string>{"x", "x"};
  r.status = ST_FALHOU;
  analyze(r, 60);
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(*r.info, (std::vector<std::string>{"x"}));
  EXPECT_EQ(r.status, ST_FALHOU);
}

}  // namespace
}  // namespace orv
