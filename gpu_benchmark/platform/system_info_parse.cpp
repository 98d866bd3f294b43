/*
 * Turns the texts of /proc/meminfo and /proc/cpuinfo into values without touching the system. All
 * three parsers run on for_each_field, which hands them each line as a key and a value, and an
 * empty pair for a line without a colon. They keep their state in the lambdas' captures.
 */
#include <set>
#include <utility>

#include "core/util.hpp"
#include "platform/system_info.hpp"

namespace orv {

namespace {
// Splits "key : value" lines; the key is trimmed and lower-cased.
template <class F>
void for_each_field(std::string_view text, F&& fn) {
  for (const auto& raw : split_lines(text)) {
    auto colon = raw.find(':');
    if (colon == std::string::npos) {
      fn(std::string(), std::string());  // block separator
      continue;
    }
    fn(lower_ascii(trim(std::string_view(raw).substr(0, colon))), trim(std::string_view(raw).substr(colon + 1)));
  }
}
}  // namespace

std::optional<std::uint64_t> parse_meminfo_total(std::string_view meminfo) {
  std::optional<std::uint64_t> out;
  for_each_field(meminfo, [&](const std::string& key, const std::string& value) {
    if (out || key != "memtotal") return;
    // Only the part before the space is a number: 16646144 kB gives 16646144 * 1024 = 17045651456
    // bytes.
    auto kb = parse_number(std::string_view(value).substr(0, value.find(' ')));
    if (kb && *kb >= 0) out = static_cast<std::uint64_t>(*kb) * 1024u;
  });
  return out;
}

std::string parse_cpuinfo_model(std::string_view cpuinfo) {
  std::string out;
  bool found = false;
  for_each_field(cpuinfo, [&](const std::string& key, const std::string& value) {
    if (!found && key == "model name") {
      out = value;
      found = true;
    }
  });
  return out;
}

CpuCounts parse_cpuinfo_counts(std::string_view cpuinfo) {
  CpuCounts c;
  std::set<std::pair<std::string, std::string>> cores;
  std::string phys, core;
  bool any_core = false;
  // Files the finished block's core. Hardware threads of one core repeat its pair, so the set
  // keeps one: four processors with the pairs (0,0), (0,1), (0,0), (0,1) give 2 physical cores.
  auto flush = [&] {
    if (!core.empty()) cores.emplace(phys, core);
    phys.clear();
    core.clear();
  };
  for_each_field(cpuinfo, [&](const std::string& key, const std::string& value) {
    if (key.empty()) {
      flush();
    } else if (key == "processor") {
      // A new processor also ends the block before it, even without a blank line between them.
      flush();
      ++c.logical;
    } else if (key == "physical id") {
      phys = value;
    } else if (key == "core id") {
      core = value;
      any_core = true;
    }
  });
  // The last block may have no separator after it.
  flush();
  if (any_core && !cores.empty()) c.physical = static_cast<int>(cores.size());
  return c;
}

}  // namespace orv
