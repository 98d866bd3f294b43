#pragma once
// The combined maximum-stress load ("estresse"): shader, texture, compute
// and copy passes queued every frame so that the card never idles, with a
// throughput trend from the first fifth of the run to the last.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.hpp"
#include "loads/gpu_check.hpp"

namespace orv {

class Env;

inline constexpr int STRESS_ALU_ITER = 400;
inline constexpr int STRESS_FRACTAL_ITER = 1500;
inline constexpr int STRESS_FMA_GROUPS = 2048;
inline constexpr int STRESS_FMA_ITERATIONS = 1024;
inline constexpr std::int64_t STRESS_FMA_BYTES = 2048LL * 256 * 16;  // 8 MiB
inline constexpr std::int64_t STRESS_COPY_UNIT_BYTES = 134217728;   // 128 MiB per multiplier step

// The stress load's own level table: normal 1, alta 2, maxima 5,
// extrema 8; any other key behaves as "alta".
int stress_multiplier(std::string_view intensity);
// "Normal", "Alta", "Máxima", "Extrema"; "Alta" for an unknown key.
std::string stress_intensity_label(std::string_view intensity);
// Copy buffer size: 128 MiB x min(multiplier, 4), capped by the VRAM.
std::int64_t stress_copy_bytes(int multiplier, std::optional<std::int64_t> vram_total_mb);

// Units queued per frame for about 60 ms x multiplier of work, given the
// measured seconds per unit: between 1 and 200.
std::int64_t stress_repetitions(double unit_seconds, int multiplier);

// Throughput from the first fifth of the series to the last.
struct Trend {
  double first = 0;  // mean it/s of the first fifth
  double last = 0;   // and of the last
  double drop = 0;   // percent, positive for a fall
};
// nullopt with fewer than 5 points.
std::optional<Trend> fit_trend(const Series& series);
// Adds the trend's metric and, past 25 % or 10 % of drop, its warning or
// information text.
void add_trend(const Series& series, LabelMap& metrics, std::vector<std::string>& warnings,
                std::vector<std::string>& info);

// Test seams: `readback` sees every compute result read for a digest (the
// two reference read-backs included) and the copy with a planted fault
// that proves the detectors; `after_checked_alu` runs right after
// the ALU pass of every verification frame, with that frame's framebuffer
// bound, so a test can spoil what the ALU pass drew.
struct StressHooks {
  ReadbackHook readback;
  std::function<void()> after_checked_alu;
};

TestOutput test_estresse(Env& env, double dur);
TestOutput test_estresse(Env& env, double dur, const StressHooks& hooks);

}  // namespace orv
