/*
 * Answers the machine questions from uname, /etc/os-release and the files under proc_root, whose
 * texts go to the portable parsers. A file that cannot be read gives an empty or null answer,
 * except that the processor count then falls back to sysconf.
 */
#include <sys/utsname.h>
#include <unistd.h>

#include "core/util.hpp"
#include "platform/machine_probe.hpp"

namespace orv {

std::string os_description() {
  std::string pretty;
  if (auto rel = read_text("/etc/os-release")) {
    for (const auto& line : split_lines(*rel)) {
      if (!starts_with(line, "PRETTY_NAME=")) continue;
      // 12 is the length of "PRETTY_NAME=". A value quoted as "Debian" then loses its first and
      // last characters.
      pretty = trim(line.substr(12));
      if (pretty.size() >= 2 && (pretty.front() == '"' || pretty.front() == '\'')) pretty = pretty.substr(1, pretty.size() - 2);
    }
  }
  utsname u{};
  if (uname(&u) != 0) return pretty.empty() ? "N/D" : pretty;
  std::string kernel = std::string(u.sysname) + " " + u.release + " " + u.version + " " + u.machine;
  return pretty.empty() ? kernel : pretty + " — " + kernel;
}

std::optional<std::uint64_t> total_memory_bytes(const std::filesystem::path& proc_root) {
  auto text = read_text(proc_root / "meminfo");
  return text ? parse_meminfo_total(*text) : std::nullopt;
}

CpuCounts cpu_counts(const std::filesystem::path& proc_root) {
  CpuCounts c;
  if (auto text = read_text(proc_root / "cpuinfo")) c = parse_cpuinfo_counts(*text);
  // No processor entries were parsed: ask the system for the online count, leaving the physical
  // count as it is.
  if (c.logical <= 0) {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    c.logical = n > 0 ? static_cast<int>(n) : 0;
  }
  return c;
}

std::string cpu_model_name(const std::filesystem::path& proc_root) {
  auto text = read_text(proc_root / "cpuinfo");
  return text ? parse_cpuinfo_model(*text) : std::string();
}

std::string cpu_description() {
  utsname u{};
  if (uname(&u) != 0) return {};
  return u.machine;
}

}  // namespace orv
