#pragma once
// Free memory of the PC, in whole MiB, for the tests that must not starve
// the machine (the VRAM test: some drivers back video memory with system
// memory). Every figure is nullopt when the operating system cannot be
// asked.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace orv {

// Available physical memory plus free page-file (swap) space.
std::optional<std::int64_t> free_host_memory_mb();
// Available physical memory alone.
std::optional<std::int64_t> free_phys_memory_mb();

// The two questions as replaceable functions: the real ones by default;
// tests put in their own to make memory run short on purpose.
struct MemoryProbe {
  std::function<std::optional<std::int64_t>()> free_host_mb = free_host_memory_mb;
  std::function<std::optional<std::int64_t>()> free_phys_mb = free_phys_memory_mb;
};

// The two figures from the text of Linux's /proc/meminfo ("MemAvailable",
// "SwapFree", values in kB). Both are nullopt without "MemAvailable"; a
// missing "SwapFree" counts as no swap.
struct MeminfoFree {
  std::optional<std::int64_t> phys_mb;
  std::optional<std::int64_t> host_mb;
};
MeminfoFree parse_meminfo(std::string_view text);

}  // namespace orv
