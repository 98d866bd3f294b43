#pragma once
// The live sensor file "sensores_live.csv": one line per reading, written
// and flushed as it is taken, so a crashed worker loses at most one line.
#include <filesystem>
#include <string>
#include <vector>

#include "core/records.hpp"

namespace orv {

inline constexpr const char* LIVE_FILE_NAME = "sensores_live.csv";
inline constexpr const char* LIVE_HEADER = "t,temp,hotspot,mtemp,util,mem_mb,clock,mclock,power,fan,replay,ecc,throttle";

// "12.34,45.0,,..." with a line feed: `t` with two decimals, each value
// with one, an empty field for a missing value.
std::string format_live_line(const SensorSample& s);

// The samples of a live file, in file order. A row it cannot read (a value
// that is no number, no time, a line torn by a crash) is skipped and the
// rest are kept; a missing file gives none. Never throws.
std::vector<SensorSample> load_live_csv(const std::filesystem::path& path);

// Statistics of the samples with t0 <= t <= t1.
SensorStats stats_from_samples(const std::vector<SensorSample>& samples, double t0, double t1);

}  // namespace orv
