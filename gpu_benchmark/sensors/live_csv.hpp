#pragma once
// The live sensor file "sensores_live.csv": one line per reading, written
// and flushed as it is taken, so a crashed worker loses at most one line.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.hpp"

namespace orv {

inline constexpr const char* LIVE_FILE_NAME = "sensores_live.csv";
inline constexpr const char* LIVE_HEADER = "t,temp,hotspot,mtemp,util,mem_mb,clock,mclock,power,fan,replay,ecc,throttle";
static_assert([] {
  std::string_view header(LIVE_HEADER), rest = header.substr(2);
  if (!header.starts_with("t,")) return false;
  for (SensorColumn c : LIVE_COLS) {
    const auto comma = rest.find(',');
    if (rest.substr(0, comma) != column_key(c)) return false;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return rest.empty();
}(), "the live file's header names every column, in order");

// "12.34,45.0,,..." with a line feed: `t` with two decimals, each value
// with one, an empty field for a missing value.
std::string format_live_line(const SensorSample& s);

// The samples of a live file, in file order. A row it cannot read (a value
// that is no number, no time, a line torn by a crash) is skipped and the
// rest are kept; a missing file gives none. Never throws.
std::vector<SensorSample> load_live_csv(const std::filesystem::path& path);

}  // namespace orv
