// Whether a real session keeps the time it promised (run under a display,
// e.g. tools/with-display.sh): a worker runs the `--quick` battery at the
// demo's settings on this machine's OpenGL, and the table printed after the
// run shows planned against actual seconds per segment. Targets: every
// segment within 2 s of its plan; the whole session's wall time within 3 %
// of the plan plus the pauses between tests.
// SEGMENT_BENCH_TESTS="alu vram" narrows the battery for a quick look.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "core/json_io.hpp"
#include "core/util.hpp"
#include "app/worker_protocol.hpp"
#include "report/report_text.hpp"
#include "platform/child_process.hpp"

namespace fs = std::filesystem;
using namespace orv;

namespace {

constexpr double PAUSE_S = 1.5;  // the driver's pause after each segment
constexpr double SEGMENT_TARGET_S = 2.0;
constexpr double SESSION_TARGET = 1.03;

Json battery() {
  const char* env = std::getenv("SEGMENT_BENCH_TESTS");
  std::vector<std::string> ids;
  if (env && *env) {
    std::istringstream in(env);
    for (std::string id; in >> id;) ids.push_back(id);
  } else {
    ids = {"geometria", "fractal", "alu", "hotspot", "textura", "compute", "banda", "vram", "jogo", "estresse"};
  }
  Json tests = Json::array();
  for (const auto& id : ids) tests.push_back(Json{{"id", id}, {"weight", 1.0}});
  return tests;
}

void SessionKeepsItsPlannedTime(benchmark::State& state) {
  const fs::path out = fs::temp_directory_path() / ("orv_bench_segments_" + std::to_string(current_pid()));
  fs::remove_all(out);
  fs::create_directories(out);
  // The demo's settings: the quick total (each test at its minimum), a small
  // window and loads a software renderer can carry.
  Json cfg = {{"total_seconds", 180},   {"tests", battery()},   {"output", out.string()},
              {"width", 320},           {"height", 180},        {"triangles", 20000},
              {"vram_limit_mb", 256},   {"pdf", true},          {"gpus", Json::array()},
              {"allow_software_renderer", true}};
  write_text_file((out / "config_execucao.json").string(), dump_json(cfg, 2));

  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    auto w = ChildProcess::start({{ORV_EXE, "--worker", (out / "config_execucao.json").string()}, {}});
    std::string line;
    std::vector<std::pair<std::string, double>> planned;
    double first_start = -1, last_end = -1, done_at = -1;
    while (w->read_line(line) == ChildProcess::ReadStatus::line) {
      auto ev = parse_event_line(line);
      if (!ev) continue;
      const std::string type = ev->value("type", "");
      if (type == "plan")
        for (const auto& s : (*ev)["segments"]) planned.emplace_back(s.value("name", ""), s.value("dur", 0.0));
      if (type == "test_start" && first_start < 0) first_start = since();
      if (type == "test_end") last_end = since();
      if (type == "done") done_at = since();
    }
    w->wait(60);
    const double wall = since();
    state.SetIterationTime(wall);

    auto stored = read_json_file((out / "resultados.json").string());
    if (!stored || !stored->contains("results")) {
      state.SkipWithError("the session wrote no results");
      break;
    }
    const Json& results = (*stored)["results"];
    double plan_sum = 0, worst = 0;
    std::printf("\n%-52s %9s %9s %8s\n", "segmento", "planejado", "real", "diferença");
    for (std::size_t i = 0; i < planned.size() && i < results.size(); ++i) {
      const double real = results[i].value("duracao", 0.0);
      const double diff = real - planned[i].second;
      plan_sum += planned[i].second;
      worst = std::max(worst, std::abs(diff));
      std::printf("%-52s %8.1fs %8.1fs %+7.1fs\n", cut_chars(planned[i].first, 50).c_str(), planned[i].second, real,
                  diff);
    }
    const double pauses = PAUSE_S * static_cast<double>(planned.size());
    const double loop = last_end - first_start + PAUSE_S;  // the last pause follows the last test_end
    std::printf("plano %.1fs + pausas %.1fs = %.1fs | laço de segmentos %.1fs | processo inteiro %.1fs "
                "(até done %.1fs)\n",
                plan_sum, pauses, plan_sum + pauses, loop, wall, done_at);
    state.counters["worst_segment_s"] = worst;
    state.counters["worst_per_target"] = worst / SEGMENT_TARGET_S;
    state.counters["loop_ratio"] = loop / (plan_sum + pauses);
    state.counters["session_ratio"] = wall / (plan_sum + pauses);
    state.counters["session_per_target"] = (wall / (plan_sum + pauses)) / SESSION_TARGET;
  }
  fs::remove_all(out);
}
BENCHMARK(SessionKeepsItsPlannedTime)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
