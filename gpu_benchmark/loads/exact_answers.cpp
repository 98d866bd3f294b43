/*
 * Computes on the processor what the FMA and copy kernels should produce, then compares bytes read
 * back from the card. For the multiply-add chain, the constructor picks spread-out invocations and
 * stores an accepted range for each component; later comparisons only read those ranges, so one
 * object can judge several read-backs. The copy kernel has a single correct result, so its bytes
 * are built in full and compared exactly.
 */
#include "loads/exact_answers.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orv {

namespace {

// Floats mapped to integers in the same order, so that the distance
// between two images counts the representable values between them.
std::int64_t ordered(float f) {
  std::int32_t i = 0;
  std::memcpy(&i, &f, sizeof i);
  // Raw bits of negative floats grow with magnitude, so negating them restores numeric order:
  // 0x80000001 becomes -1, and both zeros become 0.
  return i < 0 ? -static_cast<std::int64_t>(i & 0x7FFFFFFF) : static_cast<std::int64_t>(i);
}

// a * b rounded, then + c rounded: the volatile store keeps the compiler
// from contracting the pair into one fused operation.
float separate_madd(float a, float b, float c) {
  volatile float p = a * b;
  return p + c;
}

constexpr float B[4] = {0.999999f, 1.000001f, 0.999998f, 1.000002f};
constexpr float C[4] = {1e-7f, 2e-7f, 3e-7f, 4e-7f};

}  // namespace

std::vector<std::uint32_t> spread_sample(std::uint32_t n, int count) {
  std::vector<std::uint32_t> out;
  if (n == 0 || count <= 0) return out;
  if (count == 1 || n == 1) return {0};
  for (int k = 0; k < count; ++k) {
    // The 64-bit product cannot wrap for large n. With n = 10 and count = 4 the indices are 0, 3,
    // 6, 9.
    const auto id = static_cast<std::uint32_t>(std::uint64_t(n - 1) * std::uint64_t(k) /
                                               std::uint64_t(count - 1));
    // When count exceeds n the division repeats indices: n = 3, count = 5 yields 0, 0, 1, 1, 2,
    // stored as 0, 1, 2.
    if (out.empty() || out.back() != id) out.push_back(id);
  }
  return out;
}

FmaExactCheck::FmaExactCheck(std::uint32_t invocations, float seed, int iterations)
    : sample_(spread_sample(invocations)) {
  ranges_.reserve(sample_.size());
  const int steps = iterations * 4;
  for (std::uint32_t id : sample_) {
    const float x = static_cast<float>(id);
    // The starting value may itself be rounded either way, so each component's range spans four
    // end values: two starts, each run through both chains.
    const float starts[2] = {std::fma(x, 1e-6f, seed), separate_madd(x, 1e-6f, seed)};
    std::array<Range, 4> r{};
    for (int k = 0; k < 4; ++k) {
      std::int64_t lo = INT64_MAX, hi = INT64_MIN;
      for (float a0 : starts) {
        float fused = a0, apart = a0;
        for (int s = 0; s < steps; ++s) {
          fused = std::fma(fused, B[k], C[k]);
          apart = separate_madd(apart, B[k], C[k]);
        }
        for (float v : {fused, apart}) {
          lo = std::min(lo, ordered(v));
          hi = std::max(hi, ordered(v));
        }
      }
      r[k] = Range{lo - FMA_TOLERANCE_ULP, hi + FMA_TOLERANCE_ULP};
    }
    ranges_.push_back(r);
  }
}

std::optional<std::uint32_t> FmaExactCheck::first_mismatch(std::span<const std::uint8_t> bytes) const {
  for (std::size_t i = 0; i < sample_.size(); ++i) {
    const std::size_t at = std::size_t(sample_[i]) * 16;
    // A buffer too short to hold a sample counts as a mismatch, never as a pass.
    if (at + 16 > bytes.size()) return sample_[i];
    for (int k = 0; k < 4; ++k) {
      float v = 0;
      std::memcpy(&v, bytes.data() + at + 4 * k, sizeof v);
      // A NaN is never in range.
      const std::int64_t o = ordered(v);
      if (std::isnan(v) || o < ranges_[i][k].lo || o > ranges_[i][k].hi) return sample_[i];
    }
  }
  return std::nullopt;
}

std::size_t FmaExactCheck::planted_byte() const {
  // On a little-endian machine, byte 2 of a float holds bits 16 to 23, so PLANTED_BIT 6 lands on
  // bit 22.
  return sample_.empty() ? 0 : std::size_t(sample_[sample_.size() / 2]) * 16 + 2;
}

std::vector<std::uint8_t> scaled_copy(std::span<const float> src) {
  std::vector<std::uint8_t> out(src.size() * sizeof(float));
  for (std::size_t i = 0; i < src.size(); ++i) {
    volatile float v = src[i] * 1.0001f;
    const float f = v;
    std::memcpy(out.data() + i * sizeof(float), &f, sizeof f);
  }
  return out;
}

std::optional<std::size_t> first_word_mismatch(std::span<const std::uint8_t> got,
                                               std::span<const std::uint8_t> want) {
  // Different lengths never compare equal; the index returned is where the shorter one ends, even
  // if an earlier word differs.
  if (got.size() != want.size()) return std::min(got.size(), want.size()) / 4;
  if (std::memcmp(got.data(), want.data(), got.size()) == 0) return std::nullopt;
  for (std::size_t w = 0; w * 4 < got.size(); ++w)
    if (std::memcmp(got.data() + w * 4, want.data() + w * 4, std::min<std::size_t>(4, got.size() - w * 4)) != 0)
      return w;
  return std::nullopt;
}

}  // namespace orv
