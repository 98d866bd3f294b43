// The live sensor file "sensores_live.csv" a crashed worker leaves behind,
// read back by crash recovery.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz_support.hpp"
#include "core/sensor_stats.hpp"
#include "sensors/live_csv.hpp"

using namespace orv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader takes a path: one scratch file per process, rewritten per input.
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("orv_fuzz_live_" + std::to_string(::getpid()) + ".csv");
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  auto samples = load_live_csv(path);
  (void)stats_from_samples(samples, -INFINITY, INFINITY);
  if (!samples.empty()) (void)stats_from_samples(samples, samples.front().t, samples.back().t);
  for (const auto& s : samples) (void)format_live_line(s);
  return 0;
}
