/*
 * Feeds hand-made sensor samples and series, with NaN, infinite and out-of-order values, to the
 * column lookup, the session statistics and the window search. SessionSamples gives per-column
 * statistics, a time order and extracted series from one sample list; SeriesWindows then cuts such
 * series by x. The expected values show that bad readings are skipped without dropping the rest of
 * their sample.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/sensor_stats.hpp"

using namespace orv;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

SensorSample at(double t, std::optional<double> temp, std::optional<double> clock = std::nullopt) {
  SensorSample s;
  s.t = t;
  s[SensorColumn::temp] = temp;
  s[SensorColumn::clock] = clock;
  return s;
}

TEST(SensorColumns, EveryKeyNamesItsColumnAndNoOther) {
  for (const auto& info : SENSOR_COLUMNS) EXPECT_EQ(sensor_column(info.key), info.column) << info.key;
  // Near misses in case or spacing must not match, nor may "t" and "lost", which belong to a
  // sample but are not columns.
  for (const char* other : {"", "t", "Temp", "temp ", "power_chip", "lost"}) EXPECT_FALSE(sensor_column(other)) << other;
}

TEST(SessionSamples, StatisticsOverFiniteValuesAndTimeOrderKeptStable) {
  // Out of order, a NaN time (sorts as 0), a NaN and an infinite reading.
  const std::vector<SensorSample> samples = {at(3, 70, 1500), at(1, NaN, 1800), at(NaN, 50),
                                             at(2, 60, INF), at(1, 65)};
  const SessionSamples s(samples);
  ASSERT_TRUE(s[SensorColumn::temp]);
  EXPECT_DOUBLE_EQ(s[SensorColumn::temp]->min, 50);
  // (70 + 50 + 60 + 65) / 4 = 61.25: the NaN reading is left out of both sum and count, while the
  // 50 taken at a NaN time still counts.
  EXPECT_DOUBLE_EQ(s[SensorColumn::temp]->avg, 61.25);
  EXPECT_DOUBLE_EQ(s[SensorColumn::temp]->max, 70);
  ASSERT_TRUE(s[SensorColumn::clock]);
  EXPECT_DOUBLE_EQ(s[SensorColumn::clock]->max, 1800);
  EXPECT_FALSE(s[SensorColumn::fan]);
  // The NaN time comes first as 0, and the two samples at time 1 keep their recorded order. The
  // pointers lead into the caller's vector, which must therefore outlive their use.
  std::vector<const SensorSample*> want = {&samples[2], &samples[1], &samples[4], &samples[3], &samples[0]};
  EXPECT_EQ(s.in_time_order(), want);

  const SensorColumn asked[] = {SensorColumn::temp};
  const PerColumn<Series> series = s.series(asked);
  const Series& temps = series[SensorColumn::temp];
  ASSERT_EQ(temps.size(), 4u) << "finite values only";
  EXPECT_EQ(temps[0], (SeriesPoint{3, 70})) << "in recorded order";
  // NaN never equals itself, so this point cannot be compared whole like its neighbours.
  EXPECT_TRUE(std::isnan(temps[1].first));
  EXPECT_EQ(temps[1].second, 50);
  EXPECT_EQ(temps[2], (SeriesPoint{2, 60}));
  EXPECT_EQ(temps[3], (SeriesPoint{1, 65}));
  EXPECT_TRUE(series[SensorColumn::clock].empty()) << "a column not asked for stays empty";

  const SessionSamples none;
  EXPECT_TRUE(none.in_time_order().empty());
  EXPECT_FALSE(none[SensorColumn::temp]);
}

TEST(SeriesWindows, SearchedOrWalkedTheSameWay) {
  const Series ordered = {{0, 1}, {1, 2}, {1, 3}, {2, 4}, {5, 5}};
  const Series shuffled = {{2, 4}, {0, 1}, {5, 5}, {1, 2}, {1, 3}};
  const Series with_nan = {{0, 1}, {NaN, 9}, {1, 2}};
  struct Case {
    double from, to;
    std::size_t in_ordered;
  };
  // The window 1 to 2 takes both points at 1 and the one at 2, giving 3. Reversed bounds or a NaN
  // bound give an empty window.
  const Case cases[] = {{1, 2, 3}, {-1, 10, 5}, {1, 1, 2}, {3, 4, 0}, {2, 1, 0}, {NaN, 2, 0}, {0, NaN, 0}, {5, 5, 1}};
  for (const auto& c : cases) {
    const Series a = SeriesWindows(ordered).between(c.from, c.to);
    EXPECT_EQ(a.size(), c.in_ordered) << c.from << ".." << c.to;
    // Both ends included, in the series' order, whether it was searched
    // (ordered) or walked (not ordered).
    Series walked;
    // A plain scan serves as the reference, since the shuffled series cannot be searched by
    // halving.
    for (const auto& p : shuffled)
      if (p.first >= c.from && p.first <= c.to) walked.push_back(p);
    EXPECT_EQ(SeriesWindows(shuffled).between(c.from, c.to), walked) << c.from << ".." << c.to;
  }
  EXPECT_EQ(SeriesWindows(ordered).between(1, 1), (Series{{1, 2}, {1, 3}}));
  EXPECT_EQ(SeriesWindows(with_nan).between(0, 1), (Series{{0, 1}, {1, 2}})) << "a NaN x is in no window";
}

}  // namespace
