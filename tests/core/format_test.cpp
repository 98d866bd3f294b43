#include <gtest/gtest.h>

#include "core/format.hpp"

#include <cmath>
#include <limits>

using namespace orv;

TEST(Format, FmtTable) {
  struct Case { Json v; int dec; const char* unit; const char* want; };
  const Case cases[] = {
      {Json(nullptr), 1, "", "—"},
      {Json(3), 1, " °C", "3 °C"},
      {Json(3.0), 1, " °C", "3.0 °C"},
      {Json(2.345), 2, "", "2.35"},
      {Json("abc"), 1, " W", "abc"},
      {Json(true), 1, "", "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt(c.v, c.dec, c.unit), c.want) << c.v.dump();
}

TEST(Format, FmtDurTable) {
  struct Case { std::optional<double> s; const char* want; };
  const Case cases[] = {{7265, "2h01min"}, {59.6, "1min00s"}, {45, "45s"}, {0, "0s"},
                        {std::nullopt, "0s"}, {3599.5, "1h00min"}, {90, "1min30s"}, {0.5, "0s"}, {1.5, "2s"},
                        // Beyond a long long: the longest duration, not a wrapped one.
                        {1e300, "2562047788015215h30min"},
                        {INFINITY, "0s"}, {NAN, "0s"}};
  for (const auto& c : cases) EXPECT_EQ(fmt_dur(c.s), c.want);
}

TEST(Format, DownsampleBucketsAndLeavesShortListsAlone) {
  Series s;
  for (int i = 0; i < 1401; ++i) s.emplace_back(i, 2 * i);
  Series d = downsample(s, 700);
  ASSERT_EQ(d.size(), 467u);
  EXPECT_DOUBLE_EQ(d[0].first, 1.0);  // mean of 0, 1, 2
  EXPECT_DOUBLE_EQ(d[0].second, 2.0);
  EXPECT_DOUBLE_EQ(d.back().first, 1399.0);  // last bucket: 1398, 1399, 1400
  Series s700(s.begin(), s.begin() + 700);
  EXPECT_EQ(downsample(s700, 700), s700);
}

TEST(Format, Thousands) {
  EXPECT_EQ(thousands(0), "0");
  EXPECT_EQ(thousands(999), "999");
  EXPECT_EQ(thousands(1000), "1.000");
  EXPECT_EQ(thousands(1234567), "1.234.567");
  EXPECT_EQ(thousands(-1234), "-1.234");
  EXPECT_EQ(thousands(std::numeric_limits<long long>::min()), "-9.223.372.036.854.775.808");
}
