#include "platform/memory.hpp"

#include <windows.h>

namespace orv {

namespace {

std::optional<MEMORYSTATUSEX> memory_status() {
  MEMORYSTATUSEX ms{};
  ms.dwLength = sizeof ms;
  if (!GlobalMemoryStatusEx(&ms)) return std::nullopt;
  return ms;
}

constexpr std::int64_t MIB = 1048576;

}  // namespace

std::optional<std::int64_t> free_host_memory_mb() {
  auto ms = memory_status();
  if (!ms) return std::nullopt;
  // The commit headroom: what can still be allocated from RAM and the page
  // file together. The page file's own free space is this minus the part
  // of it that is RAM, so RAM plus free page file comes to the same figure.
  return static_cast<std::int64_t>(ms->ullAvailPageFile / MIB);
}

std::optional<std::int64_t> free_phys_memory_mb() {
  auto ms = memory_status();
  if (!ms) return std::nullopt;
  return static_cast<std::int64_t>(ms->ullAvailPhys / MIB);
}

}  // namespace orv
