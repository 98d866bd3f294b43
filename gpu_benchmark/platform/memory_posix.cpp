/*
 * Reads /proc/meminfo afresh on each call and returns one of the figures from parse_meminfo; both
 * are empty when the file cannot be opened.
 */
#include "platform/memory.hpp"

#include <fstream>
#include <sstream>
#include <string>

namespace orv {

namespace {

MeminfoFree read_proc_meminfo() {
  std::ifstream f("/proc/meminfo");
  if (!f) return {};
  std::ostringstream ss;
  ss << f.rdbuf();
  return parse_meminfo(ss.str());
}

}  // namespace

std::optional<std::int64_t> free_host_memory_mb() { return read_proc_meminfo().host_mb; }
std::optional<std::int64_t> free_phys_memory_mb() { return read_proc_meminfo().phys_mb; }

}  // namespace orv
