// Free physical memory on Windows.
#include <windows.h>

#include "loads/game/texture_pool.hpp"

namespace orv {

std::optional<std::int64_t> game_free_phys_mb() {
  MEMORYSTATUSEX st{};
  st.dwLength = sizeof(st);
  if (!GlobalMemoryStatusEx(&st)) return std::nullopt;
  return static_cast<std::int64_t>(st.ullAvailPhys / 1048576ull);
}

}  // namespace orv
