#include "sensors/event_watcher.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>

#include "core/util.hpp"
#include "sensors/text_cut.hpp"

namespace orv {

EventLog native_event_log() {
#if defined(_WIN32)
  return EventLog::windows;
#elif defined(__linux__)
  return EventLog::linux_kernel;
#else
  return EventLog::none;
#endif
}

namespace {
constexpr std::size_t TEXT_MAX = 300;
// Events asked for per kind and segment.
constexpr int EVENTS_PER_KIND = 3;
constexpr const char* NO_DESCRIPTION = "(sem descrição)";

double wall_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Position of `word` (lower case) in `text` at or after `from`, ignoring
// ASCII case; npos when absent. The words are a few letters long, so this
// stays linear in the text.
std::size_t find_caseless(std::string_view text, std::string_view word, std::size_t from = 0) {
  if (word.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = from; i + word.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < word.size() && lower(text[i + k]) == word[k]) ++k;
    if (k == word.size()) return i;
  }
  return std::string_view::npos;
}

bool has_after(std::string_view text, std::string_view word, std::size_t from) {
  return find_caseless(text, word, from) != std::string_view::npos;
}
}  // namespace

bool kernel_line_matches(std::string_view line) {
  constexpr auto npos = std::string_view::npos;
  // "NVRM: Xid"
  if (has_after(line, "nvrm: xid", 0)) return true;
  // "amdgpu.*(timeout|GPU reset|fault|ring .* fail)": the first "amdgpu"
  // leaves the longest rest, so looking after it alone decides.
  if (auto a = find_caseless(line, "amdgpu"); a != npos) {
    const std::size_t rest = a + 6;
    if (has_after(line, "timeout", rest) || has_after(line, "gpu reset", rest) || has_after(line, "fault", rest))
      return true;
    // Likewise the first "ring " after it; " fail" may start at its space.
    if (auto r = find_caseless(line, "ring ", rest); r != npos && has_after(line, " fail", r + 5)) return true;
  }
  // "i915.*(GPU HANG|reset)"
  if (auto i = find_caseless(line, "i915"); i != npos)
    if (has_after(line, "gpu hang", i + 4) || has_after(line, "reset", i + 4)) return true;
  return false;
}

std::string event_text(const std::vector<std::string>& descriptions) {
  std::string text;
  for (const auto& d : descriptions) {
    const std::string one = trim(d);
    if (one.empty()) continue;
    if (!text.empty()) text += '\n';
    text += one;
    if (text.size() > TEXT_MAX * 4) break;  // already more than the cut keeps
  }
  if (text.empty()) return NO_DESCRIPTION;
  return trim(sensors_detail::utf8_prefix(text, TEXT_MAX));
}

EventWatcher::EventWatcher(CommandRunner runner, EventLog log, std::function<double()> wall_clock,
                           SystemLogQuery system_log)
    : run_(std::move(runner)),
      system_log_(std::move(system_log)),
      log_(log),
      clock_(wall_clock ? std::move(wall_clock) : std::function<double()>(wall_seconds)) {
  if (log_ == EventLog::windows && !system_log_) system_log_ = system_event_log();
  if (log_ == EventLog::linux_kernel) baseline_ = kernel_log_lines();
}

std::set<std::string> EventWatcher::kernel_log_lines() {
  std::set<std::string> out;
  try {
    std::string text = run_({"dmesg"}, 10.0);
    if (text.empty()) text = run_({"journalctl", "-k", "-b", "--no-pager", "-q"}, 10.0);
    for (auto& line : split_lines(text)) {
      std::string cut = line.size() > KERNEL_LINE_MAX ? sensors_detail::utf8_prefix(line, KERNEL_LINE_MAX) : std::move(line);
      if (kernel_line_matches(cut)) out.insert(std::move(cut));
    }
  } catch (...) {
  }
  return out;
}

std::vector<SystemEvent> EventWatcher::since(double wall0) {
  try {
    switch (log_) {
      case EventLog::windows:
        return since_windows(wall0);
      case EventLog::linux_kernel:
        return since_linux();
      case EventLog::none:
        break;
    }
  } catch (...) {
  }
  return {};
}

std::vector<SystemEvent> EventWatcher::since_windows(double wall0) {
  std::vector<SystemEvent> out;
  // Three seconds of margin before the segment's start: an event logged
  // while the segment was being set up still belongs to it.
  auto ms = static_cast<long long>(std::floor((clock_() - wall0) * 1000.0)) + 3000;
  for (const auto& p : WIN_PROVIDERS) {
    std::string cond = fmt::format("Provider[@Name='{}']", p.provider);
    if (p.event_id) cond += fmt::format(" and (EventID={})", p.event_id);
    std::string query = fmt::format("*[System[{} and TimeCreated[timediff(@SystemTime) <= {}]]]", cond, ms);
    std::vector<std::string> descriptions;
    try {
      descriptions = system_log_("System", query, EVENTS_PER_KIND);
    } catch (...) {
      descriptions.clear();
    }
    // Each kind gives at most one record, however many events it had.
    if (descriptions.empty()) continue;
    out.push_back(SystemEvent{p.tipo, p.grave, event_text(descriptions)});
  }
  return out;
}

std::vector<SystemEvent> EventWatcher::since_linux() {
  // One question at a time: the session loop and the hang watchdog may ask
  // together, and a new line must be reported to only one of them.
  std::lock_guard lock(mu_);
  auto current = kernel_log_lines();
  std::vector<SystemEvent> out;
  for (const auto& line : current) {
    if (baseline_.count(line)) continue;
    bool grave = line.find("Xid") != std::string::npos || lower_ascii(line).find("reset") != std::string::npos;
    out.push_back(SystemEvent{KERNEL_EVENT_TIPO, grave, sensors_detail::utf8_prefix(line, TEXT_MAX)});
  }
  baseline_ = std::move(current);
  return out;
}

}  // namespace orv
