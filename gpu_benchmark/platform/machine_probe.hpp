#pragma once
// What the machine says about itself: operating system, processor, memory.
// The Linux readers take the /proc root as a parameter so tests can point
// them at a fixture; the parsers are plain functions of the file texts.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

struct CpuCounts {
  std::optional<int> physical;  // distinct cores; nullopt when unknown
  int logical = 0;              // processors the system schedules on
};

// One line naming the system, its release and its build.
std::string os_description();
// Total physical memory in bytes; nullopt when it cannot be read.
std::optional<std::uint64_t> total_memory_bytes(const std::filesystem::path& proc_root = "/proc");
CpuCounts cpu_counts(const std::filesystem::path& proc_root = "/proc");
// The processor's name from the system's own record (the registry on
// Windows, /proc/cpuinfo on Linux); empty when it has none.
std::string cpu_model_name(const std::filesystem::path& proc_root = "/proc");
// The processor description the platform gives otherwise (architecture);
// empty when unknown.
std::string cpu_description();

// ---- parsers of the Linux files (portable, for tests) --------------------
// "MemTotal:  16646144 kB" -> bytes.
std::optional<std::uint64_t> parse_meminfo_total(std::string_view meminfo);
// First "model name" line's value, trimmed; empty when none.
std::string parse_cpuinfo_model(std::string_view cpuinfo);
// Logical = processor entries; physical = distinct (physical id, core id)
// pairs, or nullopt when the file names no core ids.
CpuCounts parse_cpuinfo_counts(std::string_view cpuinfo);
// The state letter and parent id of a /proc/<pid>/stat line (what the
// process tree is built from), or nullopt when the text is not one.
struct ProcStat {
  char state = 0;
  int ppid = 0;
};
std::optional<ProcStat> parse_proc_stat(std::string_view text);

}  // namespace orv
