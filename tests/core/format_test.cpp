#include <gtest/gtest.h>

#include "core/format.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>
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
  for (const auto& c : cases) EXPECT_EQ(orv::format_number(c.v, c.dec, c.unit), c.want) << c.v.dump();
}

TEST(Format, FmtDurTable) {
  struct Case { std::optional<double> s; const char* want; };
  const Case cases[] = {{7265, "2h01min"}, {59.6, "1min00s"}, {45, "45s"}, {0, "0s"},
                        {std::nullopt, "0s"}, {3599.5, "1h00min"}, {90, "1min30s"}, {0.5, "0s"}, {1.5, "2s"},
                        // Beyond a long long: the longest duration, not a wrapped one.
                        {1e300, "2562047788015215h30min"},
                        {INFINITY, "0s"}, {NAN, "0s"}};
  for (const auto& c : cases) EXPECT_EQ(format_duration(c.s), c.want);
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

// The CSV and chart writer's fast path must write what "{:.Nf}" writes:
// ties that only look like ties in decimal (0.15 is just below), negative
// zero and values that round to it, the non-finite ones, huge values, and a
// sweep of random doubles at each precision.
TEST(Format, AppendFixedWritesWhatFixedFormattingWrites) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> values = {0.0,    -0.0,    0.05,  0.15,  0.25,  0.35,  2.5,    -2.5,  -0.04,
                                1e-300, 1e21,    1e300, -1e308, 123456.785, 99.95, 99.949999999,
                                inf,    -inf,    std::nan(""), -std::nan(""), 4.35, 65.25};
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int k = 0; k < 20000; ++k) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    values.push_back(static_cast<double>(static_cast<std::int64_t>(x % 2000001) - 1000000) / 64.0);
    values.push_back(static_cast<double>(x >> 11) * 0x1.0p-53 * 200.0 - 50.0);
  }
  for (int decimals : {0, 1, 2, 3}) {
    for (double v : values) {
      std::string got = "x";
      append_fixed(got, v, decimals);
      ASSERT_EQ(got, "x" + ::fmt::format("{:.{}f}", v, decimals)) << "value " << v << " decimals " << decimals;
    }
  }
}
