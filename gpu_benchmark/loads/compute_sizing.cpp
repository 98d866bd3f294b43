/*
 * Turns measurements into bounded sizes: a calibration time scales the work-group count, and total
 * VRAM caps a copy buffer.
 */
#include <algorithm>

#include "loads/compute.hpp"

namespace orv {

int work_groups_for(double calibration_seconds) {
  // A zero time is floored to 1e-6 s, giving 51.2 million groups, which the cap cuts to 8192.
  const double groups = std::max<double>(
      COMPUTE_MIN_GROUPS,
      std::min<double>(COMPUTE_MAX_GROUPS, COMPUTE_CALIBRATION_GROUPS * 0.1 /
                                               std::max(calibration_seconds, 1e-6)));
  return static_cast<int>(groups);
}

std::int64_t copy_buffer_bytes(std::int64_t wanted, std::optional<std::int64_t> vram_total_mb) {
  std::int64_t size = wanted;
  if (vram_total_mb) size = std::min(size, *vram_total_mb * 1048576 / 8);
  return std::max<std::int64_t>(4096, size / 4096 * 4096);
}

}  // namespace orv
