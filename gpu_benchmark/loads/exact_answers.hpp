#pragma once
// The answers the compute and copy kernels must give, worked out on the
// processor. Digests only compare the card with itself; these catch a card
// that is wrong from its first dispatch.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orv {

// A correct card may round the multiply-add chain fused or separately, and
// over thousands of steps the two drift apart by thousands of units in the
// last place; any mix of the two lands between them. Beyond that range we
// allow this many units in the last place on either side.
inline constexpr int FMA_TOLERANCE_ULP = 16;
// Invocations of the compute kernel compared with the processor's answer.
inline constexpr int FMA_SAMPLE_COUNT = 48;

// `count` indices spread evenly over [0, n), the first and the last
// included (fewer when n is smaller).
std::vector<std::uint32_t> spread_sample(std::uint32_t n, int count = FMA_SAMPLE_COUNT);

// Checks sampled results of the FMA kernel of fma_cs.glsl (one vec4 per
// invocation) against the processor's answer.
class FmaExactCheck {
 public:
  // `invocations` results of the kernel run with `seed` and `iterations`
  // loops of four multiply-adds.
  FmaExactCheck(std::uint32_t invocations, float seed, int iterations);

  // The first sampled invocation whose result lies outside its range;
  // nullopt when every sample agrees. `bytes` holds the kernel's output
  // from invocation 0 on.
  std::optional<std::uint32_t> first_mismatch(std::span<const std::uint8_t> bytes) const;
  // A byte inside a sampled result where one flipped bit moves the value
  // far outside any tolerance (the highest mantissa bit of the middle
  // sample's first component): the place to plant a fault.
  std::size_t planted_byte() const;
  static constexpr int PLANTED_BIT = 6;  // bit 22 of the float


 private:
  struct Range {
    std::int64_t lo = 0, hi = 0;  // ordered integer images of the floats
  };
  std::vector<std::uint32_t> sample_;
  std::vector<std::array<Range, 4>> ranges_;
};

// The copy kernel's answer for `src`: every float times 1.0001 (one
// correctly rounded multiplication), as bytes.
std::vector<std::uint8_t> scaled_copy(std::span<const float> src);

// Index of the first 32-bit word where `got` differs from `want`, nullopt
// when equal.
std::optional<std::size_t> first_word_mismatch(std::span<const std::uint8_t> got,
                                               std::span<const std::uint8_t> want);

}  // namespace orv
