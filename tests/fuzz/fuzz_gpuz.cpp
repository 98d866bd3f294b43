// The GPU-Z shared-memory block: bytes written by another program, read as
// they are. The input fills the sensor records; the block around it is
// zeros, as GPU-Z leaves the parts it does not use.
#include <algorithm>
#include <cstdint>
#include <string>

#include "sensors/gpuz_reader.hpp"

using namespace orv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string block(GPUZ_SIZE, '\0');
  const std::size_t n = std::min(size, GPUZ_SIZE - GPUZ_SENSORS_AT);
  std::copy_n(reinterpret_cast<const char*>(data), n, block.begin() + static_cast<std::ptrdiff_t>(GPUZ_SENSORS_AT));
  (void)parse_gpuz(block);
  // A block cut short (GPU-Z closing while we read).
  (void)parse_gpuz(std::string_view(block).substr(0, GPUZ_SENSORS_AT + n));
  return 0;
}
