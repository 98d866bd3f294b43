#include <charconv>
#include <set>
#include <utility>

#include "core/util.hpp"
#include "platform/machine_probe.hpp"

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
    auto kb = parse_number(std::string_view(value).substr(0, value.find(' ')));
    // Up to 2^44 kB (16 PiB), more than any machine has: beyond it the
    // figure is no reading (and would not fit once made bytes).
    if (kb && *kb >= 0 && *kb <= 17592186044416.0) out = static_cast<std::uint64_t>(*kb) * 1024u;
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
  auto flush = [&] {
    if (!core.empty()) cores.emplace(phys, core);
    phys.clear();
    core.clear();
  };
  for_each_field(cpuinfo, [&](const std::string& key, const std::string& value) {
    if (key.empty()) {
      flush();
    } else if (key == "processor") {
      flush();
      ++c.logical;
    } else if (key == "physical id") {
      phys = value;
    } else if (key == "core id") {
      core = value;
      any_core = true;
    }
  });
  flush();
  if (any_core && !cores.empty()) c.physical = static_cast<int>(cores.size());
  return c;
}

std::optional<ProcStat> parse_proc_stat(std::string_view text) {
  // The command name in parentheses may itself hold blanks or parentheses:
  // the fields start after the last ")".
  auto close_paren = text.rfind(')');
  if (close_paren == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(close_paren + 1);
  auto skip_blanks = [&] {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\n')) rest.remove_prefix(1);
  };
  skip_blanks();
  if (rest.empty()) return std::nullopt;
  ProcStat st;
  st.state = rest.front();
  rest.remove_prefix(1);
  skip_blanks();
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), st.ppid);
  if (ec != std::errc() || end == rest.data() || st.ppid < 0) return std::nullopt;
  return st;
}

}  // namespace orv
