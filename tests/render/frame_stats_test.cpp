/*
 * Checks how frame times become rates and percentiles, and how long series are shortened for
 * output. FrameStats puts each frame time in a histogram bin for the percentiles but takes the
 * minimum and maximum rates from the real times. The bins are about 2.5% wide, so percentile tests
 * allow that much error while the other rates are held to tight tolerances.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render/frame_loop.hpp"

namespace orv {
namespace {

TEST(FrameStats, SteadyFrameRateIsExact) {
  FrameStats fs;
  for (int i = 0; i < 1000; ++i) fs.add(0.010);
  auto r = fs.stats();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->frames, 1000);
  EXPECT_NEAR(r->avg, 100.0, 1e-9);
  EXPECT_NEAR(r->min, 100.0, 1e-9);
  EXPECT_NEAR(r->max, 100.0, 1e-9);
  EXPECT_NEAR(r->p1_low, 100.0, 1e-9);  // capped by the longest frame
  EXPECT_NEAR(r->frametime_avg_ms, 10.0, 1e-9);
  EXPECT_NEAR(r->frametime_p99_ms, 10.0, 1e-9);
}

// Of 1000 frames, 990 take 10 ms, so the 99% count is reached in their bin and the ten 50 ms
// frames only set the minimum.
TEST(FrameStats, OnePercentLowComesFromTheBinWhereTheCountIsReached) {
  FrameStats fs;
  for (int i = 0; i < 990; ++i) fs.add(0.010);
  for (int i = 0; i < 10; ++i) fs.add(0.050);
  auto r = fs.stats();
  ASSERT_TRUE(r);
  EXPECT_LT(r->p1_low, 100.0);
  EXPECT_GT(r->p1_low, 100.0 / 1.0246);  // within one bin of 10 ms
  EXPECT_NEAR(r->min, 20.0, 1e-9);
  EXPECT_NEAR(r->max, 100.0, 1e-9);
  EXPECT_NEAR(fs.pct(1.0), 0.050 * 1.0246, 0.050 * 0.0246);
}

TEST(FrameStats, OutOfRangeFramesLandInTheEdgeBins) {
  FrameStats fs;
  fs.add(3.0);
  fs.add(1e-8);
  EXPECT_EQ(fs.hist[FrameStats::BINS - 1], 1);
  EXPECT_EQ(fs.hist[0], 1);
  auto r = fs.stats();
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->min, 1.0 / 3.0, 1e-12);
  EXPECT_NEAR(r->max, 1e8, 1.0);
}

TEST(FrameStats, BinEdgesAreAboutTwoAndAHalfPercentApart) {
  FrameStats fs;
  EXPECT_NEAR(fs.k, 14.50866, 1e-5);
  fs.add(0.0166667);
  double edge = fs.pct(0.5);
  EXPECT_GT(edge, 0.0166667);
  EXPECT_LT(edge, 0.0166667 * 1.0246);
  // pct returns the bin's upper edge, above the real time; stats() caps it at the longest frame.
  EXPECT_NEAR(fs.stats()->frametime_p99_ms, 16.6667, 1e-9);
}

TEST(FrameStats, NoFramesNoRecord) {
  FrameStats fs;
  EXPECT_FALSE(fs.stats());
}

TEST(BinSeries, ReducesLongSeriesByAveragingGroups) {
  struct Case {
    std::size_t in, out;
  };
  // The group size is the length over 600, rounded up: 1201 points make groups of 3, hence 401.
  for (Case c : {Case{601, 301}, Case{600, 600}, Case{1200, 600}, Case{1201, 401}, Case{5, 5}}) {
    Series s;
    for (std::size_t i = 0; i < c.in; ++i) s.emplace_back(i * 0.123456, static_cast<double>(i) / 3.0);
    Series b = bin_series(s);
    EXPECT_EQ(b.size(), c.out) << c.in;
    for (auto& p : b) EXPECT_DOUBLE_EQ(p.first, std::round(p.first * 100) / 100) << c.in;
  }
  Series s;
  for (int i = 0; i < 601; ++i) s.emplace_back(i, i / 3.0);
  Series b = bin_series(s);
  EXPECT_DOUBLE_EQ(b[0].first, 0.5);
  EXPECT_DOUBLE_EQ(b[0].second, 0.5 / 3.0);  // y is never rounded
  EXPECT_DOUBLE_EQ(b.back().first, 600.0);    // the last group holds one point
}

TEST(BinSeries, ShortSeriesOnlyRoundsX) {
  Series b = bin_series({{1.23456, 2.34567}, {2.005001, 1.0 / 3}});
  ASSERT_EQ(b.size(), 2u);
  // Only x is rounded, to two decimals.
  EXPECT_DOUBLE_EQ(b[0].first, 1.23);
  EXPECT_DOUBLE_EQ(b[0].second, 2.34567);
  EXPECT_DOUBLE_EQ(b[1].first, 2.01);
}

}  // namespace
}  // namespace orv
