// Harness overhead and resource figures of the compute, bandwidth, VRAM and
// stress loads, reported as ratios (run under a display, e.g.
// tools/with-display.sh build/bench/loads2/bench_loads2):
//   compute_ratio  GFLOPS of test_compute / a bare loop of the same dispatch and wait
//   banda_ratio    GB/s of test_banda / its bare loop
//   host_/gpu_ ratios  VRAM test rates / the driver's bare rates (see VramTransfers)
//   write_/check_ ratios  the card passes pattern by pattern (see VramCardSteps)
//   busy_*         process CPU time / (wall x usable cores) during test_estresse
//                  and its bare loop (see StressBusy)
//   unit_overhead_ratio  an empty dispatch timed as the compute loads time
//                  their units / the shortest unit (50 ms); target < 0.01
//   loop_overhead_ratio  a whole pass of their loop around it (events, stop
//                  check, progress screen) / 50 ms; target < 0.01
//   paper_*_unit_ms  the unit a fast card would get (10 TFLOPS, 500 GB/s),
//                  from the same sizing; target 50 to 100 ms
//   host_extra_mib, host_bound_mib  host memory of test_vram beyond its GPU blocks
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <atomic>
#include <thread>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "core/regex.hpp"
#include "loads/compute.hpp"
#include "loads/estresse.hpp"
#include "loads/fullscreen_pass.hpp"
#include "loads/texture_pass.hpp"
#include "orv_loads_embedded.hpp"
#include "loads/gpu_check.hpp"
#include "loads/loads.hpp"
#include "loads/seeded.hpp"
#include "loads/vram.hpp"
#include "loads/vram_gpu.hpp"
#include "render/env.hpp"
#include "render/window.hpp"

namespace orv {
namespace {

constexpr double SECONDS = 3.0;

struct Session {
  GlWindow gl = create_gl(128, 128);
  Control control;
  std::unique_ptr<Env> env;
  std::function<void(const Json&)> on_event;
  Session() {
    SessionConfig cfg;
    cfg.intensity = "normal";
    cfg.hud = false;
    env = std::make_unique<Env>(
        cfg, [this](const Json& e) { if (on_event) on_event(e); }, control, nullptr, nullptr);
    env->attach(gl.win, gl.ctx);
    env->begin_test();
  }
  ~Session() {
    env.reset();
    close_gl(gl.win);
  }
};
Session& session() {
  static Session s;
  s.env->begin_test();
  return s;
}

double mean_y(const Series& s) {
  double sum = 0;
  for (auto [x, y] : s) sum += y;
  return s.empty() ? 0 : sum / s.size();
}

double metric_number(const LabelMap& m, const char* key) {
  auto g = Regex(R"(([0-9.]+))").find(m.at(key).get<std::string>());
  return g && g->size() > 1 && (*g)[1] ? std::stod(*(*g)[1]) : 0.0;
}

void ComputeOverhead(benchmark::State& state) {
  Session& s = session();
  Env& env = *s.env;
  double ratio = 0;
  for (auto _ : state) {
    const double harness = mean_y(test_compute(env, SECONDS).series);
    Program prog = Program::compute(fma_shader_source(COMPUTE_ITERATIONS, 0));
    Buffer buf = Buffer::create(GL_SHADER_STORAGE_BUFFER,
                                std::size_t{COMPUTE_MAX_GROUPS} * COMPUTE_LOCAL_SIZE * 16, nullptr,
                                GL_DYNAMIC_COPY);
    prog.use();
    prog.set("seed", 0.5f);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buf.id());
    auto timed = [&](int groups, std::int64_t count) {
      const double t0 = mono();
      for (std::int64_t k = 0; k < count; ++k) glDispatchCompute(static_cast<GLuint>(groups), 1, 1);
      glFinish();
      return mono() - t0;
    };
    timed(COMPUTE_CALIBRATION_GROUPS, 1);
    const double cal = timed(COMPUTE_CALIBRATION_GROUPS, 1);
    const int groups = work_groups_for(cal);
    const std::int64_t per_unit = pieces_per_unit(cal * groups / COMPUTE_CALIBRATION_GROUPS);
    std::vector<double> g;
    for (const double start = mono(); mono() - start < SECONDS;)
      g.push_back(double(groups) * double(per_unit) * COMPUTE_LOCAL_SIZE *
                  COMPUTE_FLOP_PER_INVOCATION / timed(groups, per_unit) / 1e9);
    const double bare = std::accumulate(g.begin(), g.end(), 0.0) / g.size();
    ratio = harness / bare;
    state.counters["harness_gflops"] = harness;
    state.counters["bare_gflops"] = bare;
  }
  state.counters["compute_ratio"] = ratio;
}

void BandaOverhead(benchmark::State& state) {
  Session& s = session();
  Env& env = *s.env;
  env.vram_total_mb = 512;  // 64 MiB buffers
  double ratio = 0;
  for (auto _ : state) {
    const double harness = mean_y(test_banda(env, SECONDS).series);
    const std::int64_t size = copy_buffer_bytes(BANDA_BUFFER_BYTES, env.vram_total_mb);
    Program prog = Program::compute(copy_shader_source(0, 1));
    std::vector<float> data = random_floats(static_cast<std::size_t>(size / 4), 3);
    Buffer src = Buffer::create(GL_SHADER_STORAGE_BUFFER, size, data.data(), GL_STATIC_DRAW);
    Buffer dst = Buffer::create(GL_SHADER_STORAGE_BUFFER, size, nullptr, GL_DYNAMIC_COPY);
    prog.use();
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, src.id());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, dst.id());
    const GLint base = prog.location("base");
    auto timed = [&](std::int64_t count) {
      const double t0 = mono();
      for (std::int64_t k = 0; k < count; ++k) dispatch_copy_groups(base, size / 16 / COMPUTE_LOCAL_SIZE);
      glFinish();
      return mono() - t0;
    };
    timed(1);
    const std::int64_t per_unit = pieces_per_unit(timed(BANDA_BATCH) / BANDA_BATCH);
    std::vector<double> g;
    for (const double start = mono(); mono() - start < SECONDS;)
      g.push_back(2.0 * double(per_unit) * double(size) / timed(per_unit) / 1e9);
    const double bare = std::accumulate(g.begin(), g.end(), 0.0) / g.size();
    ratio = harness / bare;
    state.counters["harness_gbs"] = harness;
    state.counters["bare_gbs"] = bare;
  }
  env.vram_total_mb = std::nullopt;
  state.counters["banda_ratio"] = ratio;
}

double rss_mib() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, resident = 0;
  f >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

double memcpy_gbs() {
  const std::size_t n = 64u << 20;
  std::vector<char> a(n, 1), b(n, 2);
  double best = 0;
  for (int r = 0; r < 5; ++r) {
    const double t0 = mono();
    std::memcpy(b.data(), a.data(), n);
    benchmark::DoNotOptimize(b.data());
    best = std::max(best, double(n) / (mono() - t0) / 1e9);
  }
  return best;
}

// The driver's bare rates on an area like the VRAM test's (`nblocks`
// blocks of 64 MiB, gone round in order): 4 MiB uploads and read-backs
// through a reused host array, and on-card copies between two of the blocks
// (bytes copied per second).
struct BareRates {
  double upload_gbs = 0, read_gbs = 0, copy_gbs = 0;
  double read_compare_gbs = 0, read_overlapped_gbs = 0;
};
BareRates bare_rates(double seconds, std::size_t nblocks) {
  constexpr std::size_t BLOCK = 64u << 20, SLICE = 4u << 20;
  std::vector<std::uint32_t> host(SLICE / 4, 0x5A5A5A5Au);
  std::vector<Buffer> blocks;
  for (std::size_t i = 0; i < std::max<std::size_t>(nblocks, 2); ++i) {
    blocks.push_back(Buffer::create());
    glBindBuffer(GL_COPY_WRITE_BUFFER, blocks.back().id());
    glBufferStorage(GL_COPY_WRITE_BUFFER, BLOCK, nullptr, GL_DYNAMIC_STORAGE_BIT);
    glClearBufferData(GL_COPY_WRITE_BUFFER, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, nullptr);
  }
  glFinish();
  std::size_t next = 0;
  auto rate = [&](auto&& once, double bytes_per_call) {
    std::int64_t calls = 0;
    const double t0 = mono();
    do {
      once(blocks[next].id());
      next = (next + 1) % blocks.size();
      ++calls;
    } while (mono() - t0 < seconds);
    glFinish();
    return double(calls) * bytes_per_call / (mono() - t0) / 1e9;
  };
  BareRates r;
  r.upload_gbs = rate(
      [&](GLuint b) {
        glBindBuffer(GL_COPY_WRITE_BUFFER, b);
        for (std::size_t off = 0; off < BLOCK; off += SLICE)
          glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(off), GLsizeiptr(SLICE), host.data());
      },
      double(BLOCK));
  r.read_gbs = rate(
      [&](GLuint b) {
        glBindBuffer(GL_COPY_READ_BUFFER, b);
        for (std::size_t off = 0; off < BLOCK; off += SLICE) {
          glGetBufferSubData(GL_COPY_READ_BUFFER, GLintptr(off), GLsizeiptr(SLICE), host.data());
          benchmark::DoNotOptimize(host.data());
        }
      },
      double(BLOCK));
  // The two ways the test can pair reading and comparing, at their best
  // (the cheapest pattern, a spinning hand-off): each slice compared right
  // after it is read, and compared on a second thread while the next is
  // read. They bound what the test's read phase can reach on this machine.
  r.read_compare_gbs = rate(
      [&](GLuint b) {
        glBindBuffer(GL_COPY_READ_BUFFER, b);
        for (std::size_t off = 0; off < BLOCK; off += SLICE) {
          glGetBufferSubData(GL_COPY_READ_BUFFER, GLintptr(off), GLsizeiptr(SLICE), host.data());
          benchmark::DoNotOptimize(matches_pattern(0, 0, 0, 0, host));
        }
      },
      double(BLOCK));
  {
    std::vector<std::uint32_t> other(SLICE / 4, 0);
    std::atomic<int> job{0};  // 1: compare `host`, 2: compare `other`, -1: end
    std::thread helper([&] {
      for (;;) {
        int j;
        while ((j = job.load(std::memory_order_acquire)) == 0) {
        }
        if (j < 0) return;
        benchmark::DoNotOptimize(matches_pattern(0, 0, 0, 0, j == 1 ? host : other));
        job.store(0, std::memory_order_release);
      }
    });
    r.read_overlapped_gbs = rate(
        [&](GLuint b) {
          glBindBuffer(GL_COPY_READ_BUFFER, b);
          std::vector<std::uint32_t>* cur = &host;
          std::vector<std::uint32_t>* next = &other;
          glGetBufferSubData(GL_COPY_READ_BUFFER, 0, GLsizeiptr(SLICE), cur->data());
          for (std::size_t off = 0; off < BLOCK; off += SLICE) {
            job.store(cur == &host ? 1 : 2, std::memory_order_release);
            if (off + SLICE < BLOCK)
              glGetBufferSubData(GL_COPY_READ_BUFFER, GLintptr(off + SLICE), GLsizeiptr(SLICE), next->data());
            while (job.load(std::memory_order_acquire) != 0) {
            }
            std::swap(cur, next);
          }
        },
        double(BLOCK));
    job.store(-1, std::memory_order_release);
    helper.join();
  }
  glBindBuffer(GL_COPY_READ_BUFFER, blocks[0].id());
  glBindBuffer(GL_COPY_WRITE_BUFFER, blocks[1].id());
  r.copy_gbs = rate(
      [&](GLuint) { glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, GLsizeiptr(BLOCK)); },
      double(BLOCK));
  glBindBuffer(GL_COPY_READ_BUFFER, 0);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  return r;
}

// The better of two measurements: the ratios below are taken against the
// driver's best showing of the run, not a momentary dip.
BareRates best_of(const BareRates& a, const BareRates& b) {
  return {std::max(a.upload_gbs, b.upload_gbs), std::max(a.read_gbs, b.read_gbs),
          std::max(a.copy_gbs, b.copy_gbs), std::max(a.read_compare_gbs, b.read_compare_gbs),
          std::max(a.read_overlapped_gbs, b.read_overlapped_gbs)};
}

// The VRAM test's rates next to the driver's bare rates of the same run:
//   host_write_ratio  host write phase (patterns generated) / bare upload, target >= 0.5
//   host_read_ratio   host read phase (words compared) / bare read-back, target >= 0.7
//   gpu_write_ratio, gpu_check_ratio  card passes / bare on-card copy, target >= 0.7
//   read_in_turn_bound, read_overlapped_bound  the best the one-context pairings of
//                     reading and comparing reach on this machine, / bare read-back
//                     (with a second context the helper reads too: host_read_two_readers)
//   host_share, gpu_share  part of the segment each pass kind took
//   host_coverage_gb_min, gpu_coverage_gb_min  GB written and verified per minute
//   (GB x patterns per minute of each kind)
//   host_extra_mib, host_bound_mib  host memory of test_vram beyond its blocks
void VramTransfers(benchmark::State& state) {
  Session& s = session();
  Env& env = *s.env;
  env.vram_limit_mb = 512;  // 8 blocks
  for (auto _ : state) {
    // Three rounds, each the test between two measurements of the bare
    // rates; every figure is the median of the rounds (this machine's rates
    // wander by a fifth from one second to the next), and the two host
    // ratios also show their lowest and highest round.
    std::map<std::string, std::vector<double>> rounds;
    for (int round = 0; round < 3; ++round) {
      std::map<std::string, double> counters;
      const std::size_t nblocks = static_cast<std::size_t>(env.vram_limit_mb / 64);
      const BareRates bare_before = bare_rates(1.0, nblocks);
      const double before = rss_mib();
      double peak = before;
      VramFigures fig;
      VramHooks hooks;
      hooks.readback = [&](std::int64_t, std::size_t first, std::span<std::uint32_t>) {
        if (first == 0) peak = std::max(peak, rss_mib());
      };
      hooks.after_alloc = [&](std::int64_t) { peak = std::max(peak, rss_mib()); };
      hooks.figures = [&](const VramFigures& f) { fig = f; };
      const double t0 = mono();
      TestOutput out = test_vram(env, 4 * SECONDS, hooks);
      const double total = mono() - t0;
      peak = std::max(peak, rss_mib());
      const double blocks_mib = metric_number(out.metrics, "VRAM alocada e testada");
      const BareRates bare = best_of(bare_before, bare_rates(1.0, nblocks));
      auto gbs = [](std::int64_t bytes, double secs) { return double(bytes) / 1e9 / std::max(secs, 1e-9); };
      const double hw = gbs(fig.host_written, fig.host_write_s), hr = gbs(fig.host_read, fig.host_read_s);
      const double gw = gbs(fig.gpu_written, fig.gpu_write_s), gc = gbs(fig.gpu_checked, fig.gpu_check_s);
      counters["host_write_gbs"] = hw;
      counters["host_read_gbs"] = hr;
      counters["bare_upload_gbs"] = bare.upload_gbs;
      counters["bare_read_gbs"] = bare.read_gbs;
      counters["memcpy_gbs"] = memcpy_gbs();
      counters["host_write_ratio"] = hw / bare.upload_gbs;
      counters["host_write_target"] = 0.5;
      counters["host_read_ratio"] = hr / bare.read_gbs;
      counters["host_read_target"] = 0.7;
      counters["read_in_turn_bound"] = bare.read_compare_gbs / bare.read_gbs;
      counters["read_overlapped_bound"] = bare.read_overlapped_gbs / bare.read_gbs;
      // 1: the helper overlaps pattern work with the driver's transfers; 0:
      // they take turns (the faster on this machine); -1: not decided.
      auto chosen = [](std::optional<bool> o) { return o ? (*o ? 1.0 : 0.0) : -1.0; };
      counters["host_write_overlapped"] = chosen(fig.host_write_overlapped);
      counters["host_read_overlapped"] = chosen(fig.host_read_overlapped);
      // 1: the helper read and compared slices through a context of its own.
      counters["host_read_two_readers"] = fig.host_read_two_readers ? 1 : 0;
      counters["gpu_write_gbs"] = gw;
      counters["gpu_check_gbs"] = gc;
      counters["bare_copy_gbs"] = bare.copy_gbs;
      counters["gpu_write_ratio"] = gw / bare.copy_gbs;
      counters["gpu_check_ratio"] = gc / bare.copy_gbs;
      counters["gpu_target"] = 0.7;
      counters["host_share"] = fig.host_share_s / total;
      counters["gpu_share"] = fig.gpu_share_s / total;
      counters["host_coverage_gb_min"] =
          double(fig.host_read) / 1e9 / std::max(fig.host_write_s + fig.host_read_s, 1e-9) * 60;
      counters["gpu_coverage_gb_min"] =
          double(fig.gpu_checked) / 1e9 / std::max(fig.gpu_write_s + fig.gpu_check_s, 1e-9) * 60;
      // On llvmpipe the blocks themselves are host memory; what is left is
      // the test's own: four cached constant slices, two pattern slices and
      // two read-back slices (one for each reading thread, or one moving
      // through the driver while the helper compares the other), 4 MiB each.
      counters["host_extra_mib"] = peak - before - blocks_mib;
      counters["host_bound_mib"] = 4 * 4.0 + 2 * 4.0 + 2 * 4.0;
      for (const auto& [k, v] : counters) rounds[k].push_back(v);
    }
    for (auto& [k, v] : rounds) {
      std::sort(v.begin(), v.end());
      state.counters[k] = v[v.size() / 2];
    }
    for (const char* k : {"host_write_ratio", "host_read_ratio"}) {
      state.counters[std::string(k) + "_lowest"] = rounds[k].front();
      state.counters[std::string(k) + "_highest"] = rounds[k].back();
    }
  }
  env.vram_limit_mb = 0;
}

double cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The card passes step by step, on the VRAM test's blocks (8 of 64 MiB),
// each rate over the bare on-card copy measured beside it (median of three
// rounds):
//   write_<pattern>_ratio, check_<pattern>_ratio  one pattern's fill of every
//                     block and its check (result read-back included)
//   dispatch_share    an empty dispatch of a block's work-groups / the mean
//                     fill of a block: what launching costs
//   results_share     clearing and reading back the result slots alone / the
//                     mean check phase: the result buffer's traffic
//   write_cpu_ratio, check_cpu_ratio  the same bytes per processor-second of
//                     the whole process / the copy's: on llvmpipe the card is
//                     the processor, and this figure barely moves when other
//                     work shares the machine
void VramCardSteps(benchmark::State& state) {
  session();
  constexpr std::size_t NBLOCKS = 8;
  std::vector<Buffer> blocks;
  for (std::size_t i = 0; i < NBLOCKS; ++i) {
    blocks.push_back(Buffer::create());
    glBindBuffer(GL_COPY_WRITE_BUFFER, blocks.back().id());
    glBufferStorage(GL_COPY_WRITE_BUFFER, VRAM_BLOCK_BYTES, nullptr, GL_DYNAMIC_STORAGE_BIT);
    glClearBufferData(GL_COPY_WRITE_BUFFER, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, nullptr);
  }
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  VramGpuPasses gpu(NBLOCKS, VRAM_BLOCK_WORDS);
  const GLuint groups = static_cast<GLuint>(VRAM_BLOCK_WORDS / VramGpuPasses::RUN_WORDS);
  Program empty = Program::compute(
      "#version 430\nlayout(local_size_x = 1024) in;\nvoid main() {}\n");
  double cpu_spent = 0;  // processor seconds of the last timed body
  auto timed = [&](auto&& body) {
    const double t0 = mono(), c0 = cpu_seconds();
    body();
    glFinish();
    cpu_spent = cpu_seconds() - c0;
    return mono() - t0;
  };
  // As VramTransfers measures it: block 0 copied onto block 1.
  auto copy_gbs = [&] {
    std::int64_t n = 0;
    glBindBuffer(GL_COPY_READ_BUFFER, blocks[0].id());
    glBindBuffer(GL_COPY_WRITE_BUFFER, blocks[1].id());
    const double t = timed([&] {
      for (const double t0 = mono(); mono() - t0 < 0.5; ++n)
        glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, VRAM_BLOCK_BYTES);
    });
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return std::make_pair(double(n) * double(VRAM_BLOCK_BYTES) / t / 1e9,
                          double(n) * double(VRAM_BLOCK_BYTES) / cpu_spent / 1e9);
  };
  const double area = double(NBLOCKS) * double(VRAM_BLOCK_BYTES);
  for (auto _ : state) {
    std::map<std::string, std::vector<double>> rounds;
    for (int round = 0; round < 3; ++round) {
      const auto [copy_a, cpu_a] = copy_gbs();
      const auto [copy_b, cpu_b] = copy_gbs();
      const double copy = std::max(copy_a, copy_b), copy_cpu = std::max(cpu_a, cpu_b);
      rounds["bare_copy_gbs"].push_back(copy);
      double write_s = 0, check_s = 0, write_cpu = 0, check_cpu = 0;
      for (std::size_t g = 0; g < VRAM_GPU_PATTERNS.size(); ++g) {
        const std::size_t kind = pattern_kind(VRAM_GPU_PATTERNS[g]);
        const double w = timed([&] {
          for (std::size_t i = 0; i < NBLOCKS; ++i) gpu.write(blocks[i].id(), std::int64_t(i), kind, 1);
        });
        write_cpu += cpu_spent;
        std::uint32_t bad = 0;
        const double c = timed([&] {
          gpu.reset(NBLOCKS);
          for (std::size_t i = 0; i < NBLOCKS; ++i) gpu.check(blocks[i].id(), std::int64_t(i), kind, 1);
          for (const GpuBlockCheck& r : gpu.results(NBLOCKS)) bad += r.count;
        });
        check_cpu += cpu_spent;
        if (bad != 0) state.SkipWithError("a card check found differences on clean blocks");
        write_s += w;
        check_s += c;
        const std::string name(VRAM_GPU_PATTERNS[g]);
        rounds["write_" + name + "_ratio"].push_back(area / w / 1e9 / copy);
        rounds["check_" + name + "_ratio"].push_back(area / c / 1e9 / copy);
      }
      const double launch = timed([&] {
        empty.use();
        for (std::size_t i = 0; i < NBLOCKS; ++i) glDispatchCompute(groups, 1, 1);
      });
      const double slots = timed([&] {
        gpu.reset(NBLOCKS);
        benchmark::DoNotOptimize(gpu.results(NBLOCKS));
      });
      const double passes = double(VRAM_GPU_PATTERNS.size());
      rounds["write_ratio"].push_back(area * passes / write_s / 1e9 / copy);
      rounds["check_ratio"].push_back(area * passes / check_s / 1e9 / copy);
      rounds["write_cpu_ratio"].push_back(area * passes / write_cpu / 1e9 / copy_cpu);
      rounds["check_cpu_ratio"].push_back(area * passes / check_cpu / 1e9 / copy_cpu);
      rounds["dispatch_share"].push_back(launch / (write_s / passes));
      rounds["results_share"].push_back(slots / (check_s / passes));
    }
    for (auto& [k, v] : rounds) {
      std::sort(v.begin(), v.end());
      state.counters[k] = v[v.size() / 2];
    }
    state.counters["gpu_target"] = 0.7;
  }
}


// The processors this process may run on (a `taskset` narrows them).
double usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Samples, every 2 ms, how many of this process's other threads are
// running or ready to run, and averages min(that, cores) / cores: how much
// of the stand-in card the work keeps asking for. Unlike CPU time it does
// not fall when other programs on a shared machine take the processors
// from threads that are ready.
class DemandSampler {
 public:
  explicit DemandSampler(double cores) : cores_(cores) {}
  void start() {
    sum_ = 0;
    n_ = 0;
    run_ = true;
    thread_ = std::thread([this] {
      const std::string self = std::to_string(gettid());
      while (run_.load()) {
        int ready = 0;
        for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
          if (t.path().filename() == self) continue;
          std::ifstream f(t.path() / "stat");
          std::string line;
          std::getline(f, line);
          const auto close = line.rfind(')');
          if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'R') ++ready;
        }
        sum_ += std::min(double(ready), cores_) / cores_;
        ++n_;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  double stop() {
    run_ = false;
    thread_.join();
    return n_ ? sum_ / double(n_) : 0.0;
  }

 private:
  double cores_;
  std::atomic<bool> run_{false};
  double sum_ = 0;
  std::int64_t n_ = 0;
  std::thread thread_;
};

// The stress load's units with nothing around them: every frame clears,
// queues `reps` units, swaps and waits, as the test's loop does, for
// `seconds`. Returns the share of the processors kept busy, and the
// demand (DemandSampler).
std::pair<double, double> stress_bare_busy(Env& env, std::int64_t reps, double seconds, double cores) {
  const int m = stress_multiplier(env.cfg.intensity);
  FullscreenPass alu(with_iter(loads_glsl::alu_fs_glsl, STRESS_ALU_ITER));
  FullscreenPass fractal(with_iter(loads_glsl::fractal_fs_glsl, STRESS_FRACTAL_ITER));
  TexturePass tex;
  Program fma = Program::compute(fma_shader_source(STRESS_FMA_ITERATIONS, 0));
  Program copy = Program::compute(copy_shader_source(1, 2));
  const GLint base = copy.location("base");
  fma.use();
  fma.set("seed", COMPUTE_SEED);
  const std::int64_t bytes = stress_copy_bytes(m, env.vram_total_mb);
  Buffer result = Buffer::create(GL_SHADER_STORAGE_BUFFER, STRESS_FMA_BYTES, nullptr, GL_DYNAMIC_COPY);
  Buffer src = Buffer::create(GL_SHADER_STORAGE_BUFFER, static_cast<std::size_t>(bytes), nullptr, GL_STATIC_DRAW);
  Buffer dst = Buffer::create(GL_SHADER_STORAGE_BUFFER, static_cast<std::size_t>(bytes), nullptr, GL_DYNAMIC_COPY);
  const std::array<float, 2> res{static_cast<float>(env.fw), static_cast<float>(env.fh)};
  auto unit = [&](float t) {
    alu.draw({{"res", res}, {"t", t}});
    fractal.draw({{"res", res}, {"t", t}});
    tex.draw(t);
    if (env.gl43) {
      glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, result.id());
      glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, src.id());
      glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, dst.id());
      fma.use();
      glDispatchCompute(STRESS_FMA_GROUPS, 1, 1);
      copy.use();
      dispatch_copy_groups(base, bytes / 16 / COMPUTE_LOCAL_SIZE);
    }
  };
  unit(0);
  glFinish();
  DemandSampler demand(cores);
  demand.start();
  const double c0 = cpu_seconds(), w0 = mono();
  while (mono() - w0 < seconds) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, env.fw, env.fh);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const auto t = static_cast<float>(mono() - w0);
    for (std::int64_t r = 0; r < reps; ++r) unit(t);
    glfwSwapBuffers(env.win);
    glFinish();
  }
  const double busy = (cpu_seconds() - c0) / ((mono() - w0) * cores);
  return {busy, demand.stop()};
}

// How busy test_estresse keeps the processors that stand in for the card
// on llvmpipe, next to the bare loop of the same units and repetitions in
// the same run. Two measures: CPU time / (wall x usable cores), and the
// demand of DemandSampler, which a loaded machine does not drag down:
//   busy_ratio, demand_whole     the whole call, set-up included, target >= 0.95
//   busy_ratio_loop, demand_loop its measurement loop, from the first
//                                progress event with a frame rate
//   busy_bare, demand_bare       the bare loop
//   *_gap_whole, *_gap_loop      bare - whole, bare - loop, target <= 0.02
void StressBusy(benchmark::State& state) {
  Session& s = session();
  Env& env = *s.env;
  env.vram_total_mb = 1024;
  const double cores = usable_cores();
  for (auto _ : state) {
    std::optional<std::pair<double, double>> loop0;
    DemandSampler whole(cores), loop(cores);
    s.on_event = [&](const Json& e) {
      if (!loop0 && e.contains("fps")) {
        loop0 = std::make_pair(cpu_seconds(), mono());
        loop.start();
      }
    };
    whole.start();
    const double c0 = cpu_seconds(), w0 = mono();
    TestOutput out = test_estresse(env, 4 * SECONDS);
    const double c1 = cpu_seconds(), w1 = mono();
    const double demand_whole = whole.stop();
    const double demand_loop = loop0 ? loop.stop() : 0.0;
    s.on_event = nullptr;
    const double busy_whole = (c1 - c0) / ((w1 - w0) * cores);
    const auto [busy_bare, demand_bare] =
        stress_bare_busy(env, out.metrics["Cargas por iteração"].get<std::int64_t>(), 3 * SECONDS, cores);
    state.counters["busy_ratio"] = busy_whole;
    state.counters["demand_whole"] = demand_whole;
    state.counters["busy_bare"] = busy_bare;
    state.counters["demand_bare"] = demand_bare;
    state.counters["busy_gap_whole"] = busy_bare - busy_whole;
    state.counters["demand_gap_whole"] = demand_bare - demand_whole;
    if (loop0) {
      const double busy_loop = (c1 - loop0->first) / ((w1 - loop0->second) * cores);
      state.counters["busy_ratio_loop"] = busy_loop;
      state.counters["demand_loop"] = demand_loop;
      state.counters["busy_gap_loop"] = busy_bare - busy_loop;
      state.counters["demand_gap_loop"] = demand_bare - demand_loop;
    }
    state.counters["busy_target"] = 0.95;
    state.counters["gap_target"] = 0.02;
    state.counters["cores"] = cores;
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load_avg"] = load[0];
  }
  env.vram_total_mb = std::nullopt;
}

// What the compute loads' own timing costs, against the shortest timed unit
// they aim at: an empty dispatch stands in for a card infinitely fast.
void UnitOverhead(benchmark::State& state) {
  Session& s = session();
  // The progress screen drawn between units, as in a real run.
  SessionConfig cfg;
  cfg.hud = true;
  Env env(cfg, nullptr, s.control, nullptr, nullptr);
  env.attach(s.gl.win, s.gl.ctx);
  env.begin_test();
  Program empty = Program::compute("#version 430\nlayout(local_size_x = 1) in;\nvoid main() {}\n");
  auto dispatch = [&] {
    empty.use();
    glDispatchCompute(1, 1, 1);
  };
  time_unit(dispatch);  // the first dispatch may compile the shader
  constexpr double UNIT = 0.050;
  for (auto _ : state) {
    std::vector<double> in_unit, pass;
    for (const double start = mono(); mono() - start < SECONDS;) {
      const double p0 = mono();
      glfwPollEvents();
      env.check_abort();
      in_unit.push_back(time_unit(dispatch));
      env.tick(mono() - start, SECONDS);
      pass.push_back(mono() - p0);
    }
    // Medians: a shared machine's stray stalls say nothing about the loop.
    auto median = [](std::vector<double> v) {
      std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
      return v[v.size() / 2];
    };
    state.counters["unit_overhead_ms"] = median(in_unit) * 1e3;
    state.counters["unit_overhead_ratio"] = median(in_unit) / UNIT;
    state.counters["loop_overhead_ratio"] = median(pass) / UNIT;
    state.counters["overhead_target"] = 0.01;
  }
  // On paper: 8192 work-groups of the FMA chain at 10 TFLOPS, and one copy
  // of 128 MiB each way at 500 GB/s.
  const double dispatch_s = 8192.0 * COMPUTE_LOCAL_SIZE * COMPUTE_FLOP_PER_INVOCATION / 10e12;
  const double copy_s = 2.0 * double(BANDA_BUFFER_BYTES) / 500e9;
  state.counters["paper_compute_unit_ms"] = double(pieces_per_unit(dispatch_s)) * dispatch_s * 1e3;
  state.counters["paper_banda_unit_ms"] = double(pieces_per_unit(copy_s)) * copy_s * 1e3;
}

// The VRAM test first, while the process holds no cached pattern yet.
BENCHMARK(VramTransfers)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(VramCardSteps)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(ComputeOverhead)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BandaOverhead)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(StressBusy)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(UnitOverhead)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orv

BENCHMARK_MAIN();
