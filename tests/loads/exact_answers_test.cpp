// The processor's answers for the compute and copy kernels: what a correct
// card may give, and what a faulty one cannot hide in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "loads/exact_answers.hpp"
#include "render/verify.hpp"

namespace orv {
namespace {

TEST(SpreadSample, FirstAndLastIncludedAndEvenlySpread) {
  struct Case {
    std::uint32_t n;
    int count;
    std::vector<std::uint32_t> want;
  };
  // The wanted values are i * (n - 1) / (count - 1) rounded down: for 100 and 5 that is 99 / 4 =
  // 24.75, giving 24, then 49.5 giving 49, 74.25 giving 74, and 99.
  const Case cases[] = {
      {100, 5, {0, 24, 49, 74, 99}},
      {3, 5, {0, 1, 2}},  // fewer invocations than samples: each once
      {1, 48, {0}},
      {0, 48, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(spread_sample(c.n, c.count), c.want) << c.n;
  // Without a count argument 48 samples are taken, and the last one is still the final invocation,
  // 524287.
  EXPECT_EQ(spread_sample(2048 * 256).size(), 48u);
  EXPECT_EQ(spread_sample(2048 * 256).back(), 2048u * 256 - 1);
}

// The kernel's chain computed here both ways: fused and separate rounding.
std::vector<std::uint8_t> kernel_output(std::uint32_t n, float seed, int iterations, bool fused) {
  // Each of the four components has its own factor and addend. The factors lie so close to 1 that
  // values stay near their start even after hundreds of steps.
  const float b[4] = {0.999999f, 1.000001f, 0.999998f, 1.000002f};
  const float c[4] = {1e-7f, 2e-7f, 3e-7f, 4e-7f};
  std::vector<std::uint8_t> out(std::size_t(n) * 16);
  for (std::uint32_t id = 0; id < n; ++id) {
    for (int k = 0; k < 4; ++k) {
      // Storing the product in a volatile forces it to be rounded to float before the addition.
      // Otherwise the compiler could fuse the two operations and both variants would test the same
      // rounding.
      volatile float start = float(id) * 1e-6f;
      float a = fused ? std::fma(float(id), 1e-6f, seed) : start + seed;
      // Every iteration stands for four multiply-add steps, so 64 iterations make 256.
      for (int s = 0; s < iterations * 4; ++s) {
        if (fused) {
          a = std::fma(a, b[k], c[k]);
        } else {
          volatile float p = a * b[k];
          a = p + c[k];
        }
      }
      // Each invocation owns 16 bytes: component 3 of invocation 2 starts at byte 2 * 16 + 3 * 4 =
      // 44.
      std::memcpy(out.data() + id * 16 + k * 4, &a, 4);
    }
  }
  return out;
}

// The index counts floats, not bytes.
void set_float(std::vector<std::uint8_t>& bytes, std::size_t index, float v) {
  std::memcpy(bytes.data() + index * 4, &v, 4);
}
float get_float(const std::vector<std::uint8_t>& bytes, std::size_t index) {
  float v = 0;
  std::memcpy(&v, bytes.data() + index * 4, 4);
  return v;
}

TEST(FmaExactCheck, AcceptsEitherRoundingAndRejectsWhatAFaultyCardGives) {
  constexpr std::uint32_t n = 300;
  constexpr int iterations = 64;
  const FmaExactCheck check(n, 0.5f, iterations);
  const auto fused = kernel_output(n, 0.5f, iterations, true);
  const auto apart = kernel_output(n, 0.5f, iterations, false);
  EXPECT_FALSE(check.first_mismatch(fused));
  EXPECT_FALSE(check.first_mismatch(apart));

  const std::uint32_t last = n - 1;  // always sampled
  // Float 299 * 4 + 2 = 1198, the third component of the last invocation. The fault must lie in a
  // sampled invocation, since the check does not look at the others.
  const std::size_t word = std::size_t(last) * 4 + 2;
  struct Case {
    const char* name;
    float value;
    bool caught;
  };
  const float good = get_float(fused, word);
  // The good value is close to 0.5, where one step of nextafter is about 6e-8 while 0.1 % is about
  // 5e-4. NaN needs its own case because it compares false with everything, so a plain "difference
  // too large" test would let it through.
  const Case cases[] = {
      {"within the tolerance", std::nextafter(good, 2.0f), false},
      {"0.1 % off", good * 1.001f, true},
      {"zero", 0.0f, true},
      {"negated", -good, true},
      {"not a number", std::numeric_limits<float>::quiet_NaN(), true},
      {"infinite", std::numeric_limits<float>::infinity(), true},
  };
  for (const Case& c : cases) {
    auto bytes = fused;
    set_float(bytes, word, c.value);
    const auto miss = check.first_mismatch(bytes);
    EXPECT_EQ(miss.has_value(), c.caught) << c.name;
    if (c.caught && miss) {
      // The result is the invocation number, 299, and not the float index 1198.
      EXPECT_EQ(*miss, last) << c.name;
    }
  }
  // A read-back shorter than the sampled range cannot pass.
  EXPECT_TRUE(check.first_mismatch(std::span(fused).first(16 * 10)));
}

TEST(FmaExactCheck, PlantedBitIsFarOutsideTheTolerance) {
  const FmaExactCheck check(1000, 0.5f, 8);
  auto bytes = kernel_output(1000, 0.5f, 8, true);
  ASSERT_FALSE(check.first_mismatch(bytes));
  const std::size_t at = check.planted_byte();
  // On a little-endian machine byte 2 of a float holds its upper mantissa bits, so even its lowest
  // bit moves a value between 0.5 and 1 by 1/256.
  EXPECT_EQ(at % 16, 2u) << "inside a sampled result's first component";
  auto planted = with_flipped_bit(bytes, at, FmaExactCheck::PLANTED_BIT);
  EXPECT_TRUE(check.first_mismatch(planted));
}

TEST(WithFlippedBit, OneBitOfACopy) {
  const std::vector<std::uint8_t> bytes{0x00, 0xF0, 0x0F};
  // The bit defaults to 0, the lowest, so 0xF0 becomes 0xF1; bit 7 below turns 0x0F into 0x8F.
  EXPECT_EQ(with_flipped_bit(bytes, 1), (std::vector<std::uint8_t>{0x00, 0xF1, 0x0F}));
  EXPECT_EQ(with_flipped_bit(bytes, 2, 7), (std::vector<std::uint8_t>{0x00, 0xF0, 0x8F}));
  EXPECT_EQ(with_flipped_bit(bytes, 9), (std::vector<std::uint8_t>{0x00, 0xF0, 0x0E}))
      << "past the end: the last byte";
  EXPECT_TRUE(with_flipped_bit({}, 0).empty());
  EXPECT_EQ(bytes[1], 0xF0) << "the original is untouched";
}

TEST(ScaledCopy, EveryWordTimesTheKernelFactor) {
  const std::vector<float> src{0.0f, 0.5f, 0.999999940f, 1.0f / 16777216.0f};
  const auto want = scaled_copy(src);
  ASSERT_EQ(want.size(), 16u);
  // Exact equality is right here, unlike for the FMA chain: a single multiplication has one
  // correctly rounded result, with no choice between fused and separate rounding.
  for (std::size_t i = 0; i < src.size(); ++i) EXPECT_EQ(get_float(want, i), src[i] * 1.0001f);
  EXPECT_FALSE(first_word_mismatch(want, want));
  auto bad = want;
  bad[9] ^= 0x01;  // lowest bit of the third word's second byte
  // Byte 9 belongs to word 9 / 4 = 2, and it is the word's index that is returned.
  EXPECT_EQ(first_word_mismatch(bad, want), 2u);
  EXPECT_EQ(first_word_mismatch(std::span(want).first(8), want), 2u) << "short: where it ends";
}

}  // namespace
}  // namespace orv
