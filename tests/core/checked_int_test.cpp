/*
 * Pins down how doubles become integers: checked_int drops the fraction and gives nullopt when the
 * result does not fit, while clamped_int goes to the nearest limit and gives NaN a value of its
 * own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/checked_int.hpp"

using namespace orv;

TEST(CheckedInt, EdgesOfTheRange) {
  // 2^63 is one past the largest int64_t but exact as a double. The nearest double below it is
  // 2^63 - 1024, the largest one that still fits.
  constexpr double two63 = 9223372036854775808.0;
  struct Case {
    double v;
    std::optional<std::int64_t> i64;
    std::optional<int> i32;
  };
  const Case cases[] = {
      {0.0, 0, 0},
      {-0.0, 0, 0},
      {2.9, 2, 2},
      {-2.9, -2, -2},
      {2147483647.9, 2147483647, 2147483647},
      {2147483648.0, 2147483648, std::nullopt},
      {-2147483648.9, -2147483648, -2147483648},
      {-2147483649.0, -2147483649, std::nullopt},
      {two63, std::nullopt, std::nullopt},
      {-two63, std::numeric_limits<std::int64_t>::min(), std::nullopt},
      {std::nextafter(two63, 0.0), 9223372036854774784, std::nullopt},
      {1e300, std::nullopt, std::nullopt},
      {-1e300, std::nullopt, std::nullopt},
      {INFINITY, std::nullopt, std::nullopt},
      {-INFINITY, std::nullopt, std::nullopt},
      {NAN, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checked_int<std::int64_t>(c.v), c.i64) << c.v;
    EXPECT_EQ(checked_int<int>(c.v), c.i32) << c.v;
  }
  // The range is judged after truncation: -0.5 becomes 0 and fits an unsigned, -1.0 does not.
  EXPECT_EQ(checked_int<unsigned>(-0.5), 0u);
  EXPECT_EQ(checked_int<unsigned>(-1.0), std::nullopt);
  EXPECT_EQ(checked_int<std::uint64_t>(18446744073709549568.0), 18446744073709549568ull);
  EXPECT_EQ(checked_int<std::uint64_t>(18446744073709551616.0), std::nullopt);
}

TEST(CheckedInt, ClampedSaturatesAndNamesNaN) {
  EXPECT_EQ(clamped_int<int>(1e300), std::numeric_limits<int>::max());
  EXPECT_EQ(clamped_int<int>(-INFINITY), std::numeric_limits<int>::min());
  // NaN has no nearest limit, so it gives 0 or the caller's second argument.
  EXPECT_EQ(clamped_int<int>(NAN), 0);
  EXPECT_EQ(clamped_int<int>(NAN, -1), -1);
  EXPECT_EQ(clamped_int<long long>(-7.5), -7);
}
