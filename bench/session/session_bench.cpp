// Session costs that a technician waits for (run under a display, e.g.
// tools/with-display.sh):
// - WorkerStartup: from starting a worker to its `plan` and `init` events
//   on llvmpipe (counters plan_s, init_s; targets 0.02 s and 0.12 s).
// - DriverOverheadPerSegment: what the driver itself adds per segment on
//   top of the test and the 1.5 s pause (sensor statistics, event-log
//   query, analysis, events, the partial report rewrite) for a session
//   that resumed with a four-hour sample history; counter driver_s and its
//   ratio to the pause (driver_per_pause).
// - CommandRoundTrip: an outside command through run_cmd (100 kB of
//   output, about what a kernel log gives) against spawning it, reading
//   its output and reaping it bare; the worker asks the kernel log and the
//   vendor tools this way, at start-up too (command_ratio, target <= 1.5).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "core/json_io.hpp"
#include "core/util.hpp"
#include "app/worker_protocol.hpp"
#include "report/report_files.hpp"
#include "report/summary.hpp"
#include "platform/child_process.hpp"
#include "platform/process.hpp"
#include "render/env.hpp"
#include "sensors/live_csv.hpp"
#include "session/driver.hpp"

namespace fs = std::filesystem;
using namespace orv;

namespace {

// The process id keeps concurrent benchmark processes apart. Within one process the same name
// gives the same path, so a second call wipes what the first one left and returns an empty
// directory.
fs::path scratch(const std::string& name) {
  fs::path d = fs::temp_directory_path() / ("orv_bench_" + name + "_" + std::to_string(current_pid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

void WorkerStartup(benchmark::State& state) {
  const fs::path out = scratch("startup");
  Json cfg = {{"total_seconds", 1},  {"tests", Json::array({Json{{"id", "alu"}, {"weight", 1.0}}})},
              {"output", out.string()}, {"width", 96}, {"height", 96}, {"pdf", false}, {"hud", false},
              {"gpus", Json::array()}, {"allow_software_renderer", true}};
  write_text_file((out / "config_execucao.json").string(), dump_json(cfg, 2));
  double plan_sum = 0, init_sum = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    auto w = ChildProcess::start({{ORV_EXE, "--worker", (out / "config_execucao.json").string()}, {}});
    std::string line;
    double plan = 0, init = 0;
    while (w->read_line(line) == ChildProcess::ReadStatus::line) {
      auto ev = parse_event_line(line);
      if (!ev) continue;
      if ((*ev)["type"] == "plan") plan = since();
      if ((*ev)["type"] == "init") {
        init = since();
        break;
      }
    }
    state.SetIterationTime(init);
    plan_sum += plan;
    init_sum += init;
    w->write("{\"cmd\": \"stop\"}\n");
    while (w->read_line(line) == ChildProcess::ReadStatus::line) {
    }
    w->wait(60);
  }
  state.counters["plan_s"] = plan_sum / static_cast<double>(state.iterations());
  state.counters["init_s"] = init_sum / static_cast<double>(state.iterations());
  state.counters["plan_target_s"] = 0.02;
  state.counters["init_target_s"] = 0.12;
  fs::remove_all(out);
}
BENCHMARK(WorkerStartup)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

extern "C" char** environ;

void CommandRoundTrip(benchmark::State& state) {
  auto seconds = [](auto&& once) {
    std::vector<double> v;
    for (int i = 0; i < 41; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      once();
      v.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  for (auto _ : state) {
    const std::vector<std::string> cmd = {"head", "-c", "100000", "/dev/zero"};
    const double command = seconds([&] { benchmark::DoNotOptimize(run_cmd(cmd)); });
    const double bare = seconds([&] {
      int fds[2];
      if (pipe(fds) != 0) return;
      posix_spawn_file_actions_t fa;
      posix_spawn_file_actions_init(&fa);
      posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
      posix_spawn_file_actions_addclose(&fa, fds[0]);
      std::vector<char*> argv;
      for (const auto& a : cmd) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      pid_t pid = -1;
      const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&fa);
      close(fds[1]);
      std::string out;
      char buf[65536];
      for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
      close(fds[0]);
      benchmark::DoNotOptimize(out);
      if (rc == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
      }
    });
    state.counters["command_ms"] = command * 1e3;
    state.counters["bare_ms"] = bare * 1e3;
    state.counters["command_ratio"] = command / bare;
    state.counters["command_target"] = 1.5;
  }
}
BENCHMARK(CommandRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

// Four hours of readings every 0.5 s, with plausible values.
void write_history(const fs::path& out) {
  std::ofstream f(out / LIVE_FILE_NAME);
  f << LIVE_HEADER << "\n";
  for (int i = 0; i < 4 * 3600 * 2; ++i) {
    SensorSample s;
    s.t = i * 0.5;
    s[SensorColumn::temp] = 60 + (i % 200) * 0.1;
    s[SensorColumn::util] = 97;
    s[SensorColumn::mem_mb] = 3000 + i % 50;
    s[SensorColumn::clock] = 1800;
    s[SensorColumn::power] = 180 + i % 30;
    s[SensorColumn::fan] = 55;
    f << format_live_line(s);
  }
}

// The overhead is taken from the gaps between tests. Each catalogue entry is a test that returns
// at once and notes when it was entered and left, so the time from one exit to the next entry is
// the driver's work plus its pause.
void DriverOverheadPerSegment(benchmark::State& state) {
  std::vector<std::string> ids = {"geometria", "fractal", "alu", "hotspot", "textura", "compute"};
  double overhead_sum = 0;
  int gaps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path out = scratch("overhead");
    write_history(out);
    // One recorded segment before the resume.
    Report prior;
    prior.meta.data = "01/01/2026 08:00:00";
    TestResult r;
    r.id = "geometria";
    r.nome = r.base_nome = "Geometria (vértices/triângulos)";
    r.status = ST_PASSOU;
    r.duracao = 14400;
    prior.results.push_back(r);
    prior.summary = summarize(prior.results, {}, true);
    // The report goes into the same directory as the sample history, and that directory is the
    // session's output, so the resumed session has both on disk before it starts.
    write_reports(prior, out);
    SessionConfig cfg;
    cfg.output = out.string();
    cfg.total_seconds = 1;
    for (const auto& id : ids) cfg.tests.push_back({id, 1.0});
    cfg.width = cfg.height = 96;
    cfg.pdf = false;
    cfg.hud = false;
    cfg.gpus = std::vector<std::string>{};
    // Matches the single result stored in `prior`; the two must change together.
    cfg.resume_done = 1;
    cfg.allow_software_renderer = true;
    std::vector<double> entries, exits;
    // The lambda holds references to `entries` and `exits`, so both vectors must outlive the
    // run_session call.
    TestFn instant = [&](Env&, double) {
      entries.push_back(mono());
      exits.push_back(mono());
      return TestOutput{};
    };
    Catalogue cat;
    for (const auto& id : ids) cat.push_back({id, instant});
    Control control(false);
    state.ResumeTiming();
    // Events are discarded, so the cost of printing or sending them is not part of the figure. The
    // session gets the same `mono` clock that stamps the entries and exits.
    run_session(cfg, [](const Json&) {}, control, cat, mono);
    state.PauseTiming();
    // With an exit at 10.0 s and the next entry at 11.7 s, the gap adds 11.7 - 10.0 - 1.5 = 0.2 s.
    // Work before the first test and after the last one is not counted. Comparing k + 1 as a
    // signed int means that zero or one entry gives no gaps.
    for (int k = 0; k + 1 < static_cast<int>(entries.size()); ++k) {
      overhead_sum += entries[static_cast<std::size_t>(k + 1)] - exits[static_cast<std::size_t>(k)] - 1.5;
      ++gaps;
    }
    fs::remove_all(out);
    state.ResumeTiming();
  }
  // With no gaps the result is 0 instead of a division by zero.
  double per = gaps ? overhead_sum / gaps : 0;
  state.counters["driver_s"] = per;
  state.counters["driver_per_pause"] = per / 1.5;
  state.counters["history_samples"] = 4 * 3600 * 2;
}
// The time the library reports covers the whole run_session call, pauses included; the driver's
// own share is in the driver_s counter.
BENCHMARK(DriverOverheadPerSegment)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
