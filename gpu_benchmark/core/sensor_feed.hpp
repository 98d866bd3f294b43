#pragma once
// What the test window needs from the sensor monitor: the newest reading
// and the card's total memory. The monitor implements it; tests pass a
// stand-in, so the rendering side never waits on real sensors.
#include <cstdint>
#include <optional>

#include "core/records.hpp"

namespace orv {

class SensorFeed {
 public:
  virtual ~SensorFeed() = default;
  // The newest whole sample, or nullopt before the first reading.
  virtual std::optional<SensorSample> last() const = 0;
  // Total VRAM in MB when known.
  virtual std::optional<std::int64_t> vram_total_mb() const = 0;
};

}  // namespace orv
