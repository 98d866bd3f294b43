#pragma once
// The deterministic generator behind the loads' test data (bandwidth source
// floats, the VRAM "random" pattern's keys): splitmix64, small and fast,
// whose sequence depends only on the seed on every compiler and library. The data only has
// to repeat within one run, never to match any other program.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orv {

class SeededRng {
 public:
  explicit SeededRng(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1) with the 24 bits a float holds exactly.
  float next_float01() { return static_cast<float>(next() >> 40) * (1.0f / 16777216.0f); }

 private:
  std::uint64_t state_;
};

// `count` floats uniform in [0, 1).
inline std::vector<float> random_floats(std::size_t count, std::uint64_t seed) {
  std::vector<float> v(count);
  SeededRng rng(seed);
  for (float& f : v) f = rng.next_float01();
  return v;
}

}  // namespace orv
