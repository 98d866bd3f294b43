/*
 * Reads an NVIDIA card through the nvidia-smi command instead of a loaded library.
 * SmiSource::start checks that the program exists, matches the name hint against the device list,
 * runs the query once as a trial and fills the facts from that row. SmiSource::read runs the same
 * query with the runner and index kept by start. Both take fields by position, so the query text
 * and their indexes have to change together.
 */
#include "sensors/smi_source.hpp"
#include "core/checked_int.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/util.hpp"
#include "inventory/gpu_list.hpp"

namespace orv {

namespace {
constexpr double SMI_TIMEOUT = 5.0;

// Gives one field more than there are separators and keeps empty ones: "a,,b" yields three.
// Positions therefore hold even when a value is blank.
std::vector<std::string> split_trim(std::string_view line, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto p = line.find(sep, start);
    out.push_back(trim(line.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start)));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return out;
}

std::size_t shared_words(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::size_t n = 0;
  for (const auto& w : a) n += b.count(w);
  return n;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The query row: the first output line split at every comma, each field
// trimmed; nullopt when the command gave nothing.
std::optional<std::vector<std::string>> smi_query(const CommandRunner& run, int gpu_index) {
  std::string out;
  try {
    // The order of these names fixes the row positions: temperature is 0, memory.total 3,
    // fan.speed 7, name 8 and driver_version 9. A new field belongs at the end.
    out = run({"nvidia-smi", fmt::format("--id={}", gpu_index),
               "--query-gpu=temperature.gpu,utilization.gpu,memory.used,memory.total,clocks.gr,clocks.mem,"
               "power.draw,fan.speed,name,driver_version",
               "--format=csv,noheader,nounits"},
              SMI_TIMEOUT);
  } catch (...) {
    return std::nullopt;
  }
  out = trim(out);
  if (out.empty()) return std::nullopt;
  auto lines = split_lines(out);
  const std::string first = lines.empty() ? std::string() : lines.front();
  return split_trim(first, ',');
}
}  // namespace

ProgramProbe default_program_probe() {
  return [](const std::string& p) { return !which(p).empty(); };
}

std::unique_ptr<SmiSource> SmiSource::start(const CommandRunner& run, const ProgramProbe& has_program,
                                            const std::string& hint, CardFacts& facts) {
  try {
    if (!has_program("nvidia-smi")) return nullptr;
    int index = facts.gpu_index;
    if (!hint.empty()) {
      std::string list = run({"nvidia-smi", "--query-gpu=index,name", "--format=csv,noheader"}, SMI_TIMEOUT);
      auto target = name_words(hint);
      std::size_t best = 0;
      for (const auto& line : split_lines(list)) {
        auto comma = line.find(',');
        // A line without a comma, or whose first part is not all digits, is not a device row and
        // is skipped.
        if (comma == std::string::npos) continue;
        std::string idx = trim(std::string_view(line).substr(0, comma));
        std::string name = std::string(line.substr(comma + 1));
        if (!all_digits(idx)) continue;
        std::size_t n = shared_words(target, name_words(name));
        if (n > best) {
          // A run of digits too long for an int is no device index.
          try {
            index = std::stoi(idx);
            // Set only after stoi has succeeded, so an index that cannot be converted leaves the
            // earlier best match in place.
            best = n;
          } catch (...) {
          }
        }
      }
    }
    auto row = smi_query(run, index);
    // Position 9 is the highest one read below, hence ten fields. Returning here leaves the facts
    // untouched.
    if (!row || row->size() < 10) return nullptr;
    facts.gpu_index = index;
    facts.static_info["Nome (nvidia-smi)"] = (*row)[8];
    facts.static_info["Driver NVIDIA"] = (*row)[9];
    // "1e300" or a run of digits past 64 bits is no memory total.
    auto total = parse_number((*row)[3]);
    // Both an unparsable total and one that does not fit leave the memory facts unset.
    auto whole_mb = total ? checked_int<std::int64_t>(*total) : std::nullopt;
    if (whole_mb && *whole_mb > 0) {
      auto mb = *whole_mb;
      facts.vram_total_mb = mb;
      facts.static_info["VRAM total"] = fmt::format("{} MB", mb);
    }
    return std::unique_ptr<SmiSource>(new SmiSource(run, index));
  } catch (...) {
    return nullptr;
  }
}

SensorSample SmiSource::read() {
  SensorSample out;
  auto row = smi_query(run_, gpu_index_);
  // Eight fields are enough here because the highest position used is 7. A failed command gives an
  // empty sample, and the next reading tries afresh.
  if (!row || row->size() < 8) return out;
  const auto& r = *row;
  out[SensorColumn::temp] = parse_number(r[0]);
  out[SensorColumn::util] = parse_number(r[1]);
  out[SensorColumn::mem_mb] = parse_number(r[2]);
  // Position 3 is skipped: it is the memory total, which start has already handled.
  out[SensorColumn::clock] = parse_number(r[4]);
  out[SensorColumn::mclock] = parse_number(r[5]);
  out[SensorColumn::power] = parse_number(r[6]);
  out[SensorColumn::fan] = parse_number(r[7]);
  return out;
}

}  // namespace orv
