// write_reports for a four-hour session: 30 segments, 28 800 samples
// (two a second). Reports the time per call and the HTML size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "report/html.hpp"
#include "report/report_files.hpp"
#include "report/findings.hpp"
#include "report/summary.hpp"
#include "report/results_json.hpp"
#include "four_hour_session.hpp"

using namespace orv;
using orv::bench_data::four_hour_session;
namespace fs = std::filesystem;

namespace {

void BM_WriteReportsFourHours(benchmark::State& state) {
  const Report base = four_hour_session();
  fs::path dir = fs::temp_directory_path() / ("orv_bench_report_" + std::to_string(::getpid()));
  fs::path html;
  // Only the call is timed, not the copy of the record it rewrites.
  double ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Report r = base;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    html = write_reports(r, dir);
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  ms /= static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["ratio_to_target_60ms"] = ms / 60.0;
  state.counters["html_bytes"] = static_cast<double>(fs::file_size(html));
  state.counters["json_bytes"] = static_cast<double>(fs::file_size(dir / "resultados.json"));
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_WriteReportsFourHours)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The parts: the page alone and the JSON record alone.
void BM_BuildHtmlFourHours(benchmark::State& state) {
  Report r = four_hour_session();
  apply_thermal(r);
  for (auto _ : state) benchmark::DoNotOptimize(build_html(r));
}
BENCHMARK(BM_BuildHtmlFourHours)->Unit(benchmark::kMillisecond);

// "resultados.json" as write_reports makes it, straight from the records;
// target: at least 300 MB/s (ratio = rate / target, 1 or more meets it).
void BM_ResultsJsonFourHours(benchmark::State& state) {
  Report r = four_hour_session();
  apply_thermal(r);
  std::size_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::string text = results_json(r);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double mb_s = static_cast<double>(bytes) * static_cast<double>(state.iterations()) / s / 1e6;
  state.counters["MB_per_s"] = mb_s;
  state.counters["ratio_to_target_300MBps"] = mb_s / 300.0;
  state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ResultsJsonFourHours)->Unit(benchmark::kMillisecond);

// The same text through a document tree, for comparison.
void BM_DumpJsonFourHours(benchmark::State& state) {
  Report r = four_hour_session();
  apply_thermal(r);
  for (auto _ : state) {
    Json j = r;
    benchmark::DoNotOptimize(dump_json(j));
  }
}
BENCHMARK(BM_DumpJsonFourHours)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
