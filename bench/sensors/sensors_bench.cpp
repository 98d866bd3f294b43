// One reading through the sysfs family and through the stand-in NVIDIA
// library (microseconds), and the statistics and live-file reading the
// session and crash recovery do over a long run (milliseconds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/dynlib.hpp"
#include "sensors/event_watcher.hpp"
#include "core/sensor_stats.hpp"
#include "sensors/live_csv.hpp"
#include "sensors/nvml_source.hpp"
#include "sensors/sysfs_source.hpp"

namespace {

using namespace orv;

// Both the length of the generated run and the row count the live-file benchmark must read back.
constexpr std::size_t N = 30000;

// Builds N samples 0.5 s apart, the last at 14999.5 s. The fixed seed repeats the same random
// sequence on each call, so runs stay comparable.
std::vector<SensorSample> long_run() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<SensorSample> out(N);
  for (std::size_t i = 0; i < N; ++i) {
    auto& s = out[i];
    s.t = 0.5 * static_cast<double>(i);
    // Random values from 30 to 90 go in first; the assignments below must follow, or this loop
    // could overwrite them.
    for (SensorColumn c : KEYS) s[c] = 30 + 60 * u(rng);
    // A counter that only grows, by one every 1000 samples, from 0 to 29.
    s[SensorColumn::replay] = static_cast<double>(i / 1000);
    s[SensorColumn::ecc] = 0;
    // Non-zero in one sample out of 97, starting with the first: 310 of the 30000.
    s[SensorColumn::throttle] = (i % 97 == 0) ? 4 : 0;
  }
  return out;
}

// Opens the source once, before the loop, so only read() is timed.
void BM_SysfsReading(benchmark::State& state) {
  CardFacts facts;
  facts.gpu_index = 1;
  auto src = SysfsSource::start(std::filesystem::path(ORV_FIXTURES_DIR) / "sensors" / "sysfs_intel_amd", facts);
  if (!src) {
    state.SkipWithError("fixture tree missing");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(src->read());
}
BENCHMARK(BM_SysfsReading)->Unit(benchmark::kMicrosecond);

#ifdef ORV_FAKE_NVML
// Sets the fake library's values through its own handle, then starts the source on the same path.
// This relies on both loads sharing one library instance, so the values must be set before the
// readings.
void BM_NvmlReading(benchmark::State& state) {
  DynLib lib(ORV_FAKE_NVML);
  auto set = lib.get<void (*)(unsigned, const char*, unsigned long long)>("fake_nvml_set_value");
  if (!set) {
    state.SkipWithError("fake NVML missing");
    return;
  }
  for (auto [k, v] : std::initializer_list<std::pair<const char*, unsigned long long>>{
           {"temp", 64}, {"util", 98}, {"mem_total", 12ULL << 30}, {"mem_used", 3ULL << 30}, {"clock", 2745},
           {"mclock", 10501}, {"power", 187250}, {"fan", 55}, {"replay", 3}, {"ecc", 0}, {"throttle", 4}})
    set(0, k, v);
  CardFacts facts;
  auto src = NvmlSource::start(ORV_FAKE_NVML, "", facts);
  if (!src) {
    state.SkipWithError("fake NVML did not start");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(src->read());
}
BENCHMARK(BM_NvmlReading)->Unit(benchmark::kMicrosecond);
#endif

// The samples are built before the loop and stay out of the timing.
void BM_StatsFromSamples30k(benchmark::State& state) {
  auto samples = long_run();
  for (auto _ : state) benchmark::DoNotOptimize(stats_from_samples(samples, 100, 14000));
}
BENCHMARK(BM_StatsFromSamples30k)->Unit(benchmark::kMillisecond);

void BM_LoadLiveCsv30k(benchmark::State& state) {
  auto path = std::filesystem::temp_directory_path() / "orv_bench_sensores_live.csv";
  {
    // The inner scope closes the stream before the loop; otherwise rows still in its buffer could
    // be absent when the file is loaded.
    std::ofstream out(path, std::ios::binary);
    out << LIVE_HEADER << '\n';
    // No line break is added here, unlike after the header, so format_live_line has to supply it.
    for (const auto& s : long_run()) out << format_live_line(s);
  }
  std::size_t rows = 0;
  for (auto _ : state) {
    auto r = load_live_csv(path);
    rows = r.size();
    benchmark::DoNotOptimize(r);
  }
  std::filesystem::remove(path);
  // Checked after the file is removed, so a failed check leaves nothing behind.
  if (rows != N) state.SkipWithError("rows lost");
}
BENCHMARK(BM_LoadLiveCsv30k)->Unit(benchmark::kMillisecond);

// The event watcher reading a 1 MB kernel log of long lines (the kind that
// made a backtracking match take minutes): ratio = time / 50 ms target.
void BM_KernelLog1MB(benchmark::State& state) {
  std::string log;
  const std::string fillers[] = {"amdgpu", "amdgpu ring ring ", "i915 ", "NVRM: X"};
  // Each round adds one line of about 100000 characters and one short line. Ten rounds give about
  // 1000500 bytes, still under 1048576, so an eleventh runs.
  for (int k = 0; log.size() < (1u << 20); ++k) {
    std::string line = "[ 1.0] ";
    while (line.size() < 100000) line += fillers[k % 4];
    log += line;
    log += '\n';
    log += "[ 2.0] amdgpu 0000:03:00.0: ring gfx timeout\n";
  }
  // Ignores the command and the time limit and returns a copy of the log, so no process is
  // started; that copy is part of the measured time.
  CommandRunner run = [&](const std::vector<std::string>&, double) { return log; };
  EventWatcher w(run, EventLog::none);
  std::size_t found = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) found = w.kernel_log_lines().size();
  // Mean per pass; the maximum with 1 prevents a division by zero.
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["ratio_to_target_50ms"] = ms / 50.0;
  state.counters["lines_found"] = static_cast<double>(found);
  state.counters["log_bytes"] = static_cast<double>(log.size());
}
BENCHMARK(BM_KernelLog1MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
