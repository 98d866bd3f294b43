// Free physical memory on Linux: the kernel's own estimate of what can be
// allocated without swapping.
#include <fstream>
#include <sstream>
#include <string>

#include "loads/game/texture_pool.hpp"

namespace orv {

std::optional<std::int64_t> game_free_phys_mb() {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("MemAvailable:", 0) != 0) continue;
    std::istringstream fields(line.substr(13));
    std::int64_t kb = 0;
    if (fields >> kb) return kb / 1024;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace orv
