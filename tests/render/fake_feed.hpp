/*
 * Stands in for a live sensor source: tests set the public fields directly, and the overrides
 * return them or throw when told to.
 */
#pragma once
// A sensor feed whose newest sample the test sets (or makes fail).
#include <stdexcept>
#include <string>

#include "core/sensor_feed.hpp"

namespace orv::testing_support {

struct FakeFeed : SensorFeed {
  std::optional<SensorSample> sample;
  std::optional<std::int64_t> vram;
  bool broken = false;
  std::optional<SensorSample> last() const override {
    if (broken) throw std::runtime_error("leitura de sensor quebrada");
    return sample;
  }
  std::optional<std::int64_t> vram_total_mb() const override { return vram; }
};

inline SensorSample sample_with(std::initializer_list<std::pair<const char*, double>> values) {
  SensorSample s;
  for (auto& [k, v] : values) {
    auto c = sensor_column(k);
    // A misspelt column name throws here, so a test cannot go on with a reading silently left out.
    if (!c) throw std::invalid_argument(std::string("no sensor column ") + k);
    s[*c] = v;
  }
  return s;
}

}  // namespace orv::testing_support
