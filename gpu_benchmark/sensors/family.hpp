#pragma once
// One primary source family of the sensor monitor (NVML, nvidia-smi,
// sysfs, the Windows native pair). A family is built by its start, which
// succeeds or gives nothing; afterwards only the monitor thread reads it.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/records.hpp"
#include "sensors/sensor_values.hpp"

namespace orv {

// What a successful start leaves for the monitor: facts about the card
// (ordered display texts) and its total memory. Starts write only the
// keys they own.
struct CardFacts {
  LabelMap static_info = empty_map();
  std::optional<std::int64_t> vram_total_mb;
  int gpu_index = 0;  // the nvidia-smi start may replace it
  // Temperature limits the driver states for this card, when it states any.
  std::vector<DriverThermalLimit> thermal_limits;
};

class SensorFamily {
 public:
  virtual ~SensorFamily() = default;
  // One reading; each value that cannot be read stays empty. Never throws.
  virtual SensorValues read() = 0;
  // Releases what the family holds; the default holds nothing.
  virtual void close() {}
};

}  // namespace orv
