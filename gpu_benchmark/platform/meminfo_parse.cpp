#include "platform/memory.hpp"

#include <charconv>

namespace orv {

namespace {

// 2^44 kB (16 PiB), more than any machine has: a figure beyond it is no
// reading, and the sum of two stays far from overflowing.
constexpr std::int64_t MAX_KB = std::int64_t{1} << 44;

// The kB value of one "Key:   123 kB" line, or nullopt.
std::optional<std::int64_t> meminfo_kb(std::string_view text, std::string_view key) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':')
      continue;
    std::string_view rest = line.substr(key.size() + 1);
    std::size_t d = rest.find_first_not_of(" \t");
    if (d == std::string_view::npos) return std::nullopt;
    rest = rest.substr(d);
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
    if (ec != std::errc() || p == rest.data() || v < 0 || v > MAX_KB) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

}  // namespace

MeminfoFree parse_meminfo(std::string_view text) {
  MeminfoFree out;
  auto avail = meminfo_kb(text, "MemAvailable");
  if (!avail) return out;
  out.phys_mb = *avail / 1024;
  // A system without swap still lists "SwapFree: 0 kB"; when the line is
  // missing altogether the RAM alone is what can be had.
  auto swap = meminfo_kb(text, "SwapFree").value_or(0);
  out.host_mb = (*avail + swap) / 1024;
  return out;
}

}  // namespace orv
