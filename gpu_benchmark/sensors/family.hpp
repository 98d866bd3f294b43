#pragma once
// One primary source family of the sensor monitor (NVML, nvidia-smi,
// sysfs, the Windows native pair). A family is built by its start, which
// succeeds or gives nothing; afterwards only the monitor thread reads it.
#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/records.hpp"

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

// The card's PCI ids as its "IDs PCI" fact: "10de:2484 (subsistema
// 1458:4037)", the subsystem left out when unknown (0). The shop's history
// tells card models apart by them.
inline std::string pci_ids_text(unsigned vendor, unsigned device, unsigned sub_vendor, unsigned sub_device) {
  std::string s = fmt::format("{:04x}:{:04x}", vendor, device);
  if (sub_vendor || sub_device) s += fmt::format(" (subsistema {:04x}:{:04x})", sub_vendor, sub_device);
  return s;
}

class SensorFamily {
 public:
  virtual ~SensorFamily() = default;
  // One reading; each value that cannot be read stays empty. Never throws.
  virtual SensorSample read() = 0;
  // Releases what the family holds; the default holds nothing.
  virtual void close() {}
};

}  // namespace orv
