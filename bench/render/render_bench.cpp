// Costs of the rendering layer, reported as figures rather than asserted:
//  - FrameStats::add and pct, in nanoseconds per call;
//  - the overlay's cost on a frame load: the ALU test's frame rate at
//    640x360 with the overlay divided by the same without it (target >= 0.95).
// The overlay benchmark needs a display (run it through tools/with-display.sh).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "loads/loads.hpp"
#include "render/frame_loop.hpp"
#include "render/hud.hpp"
#include "render/window.hpp"

namespace orv {
namespace {

void BM_FrameStatsAdd(benchmark::State& state) {
  FrameStats fs;
  std::mt19937 rng(7);
  std::lognormal_distribution<double> dt(std::log(0.016), 0.3);
  std::vector<double> times(4096);
  for (auto& t : times) t = dt(rng);
  std::size_t i = 0;
  for (auto _ : state) {
    fs.add(times[i++ & 4095]);
    benchmark::DoNotOptimize(fs.n);
  }
}
BENCHMARK(BM_FrameStatsAdd);

void BM_FrameStatsPct(benchmark::State& state) {
  FrameStats fs;
  std::mt19937 rng(7);
  std::lognormal_distribution<double> dt(std::log(0.016), 0.3);
  for (int i = 0; i < 100000; ++i) fs.add(dt(rng));
  for (auto _ : state) benchmark::DoNotOptimize(fs.pct(0.99));
}
BENCHMARK(BM_FrameStatsPct);

// Alternates runs with and without the overlay on one environment (the
// overlay's programs are compiled once, before measuring) so that a drift
// of the machine's speed affects both sides alike.
void BM_AluOverlayRatio(benchmark::State& state) {
  GlWindow gl;
  try {
    gl = create_gl(640, 360);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  Control control;
  SessionConfig cfg;
  cfg.verify = false;
  cfg.intensity = "normal";
  double with = 0, without = 0;
  {
    Env env(cfg, nullptr, control, nullptr, nullptr);
    env.attach(gl.win, gl.ctx);
    env.test_label = "Shader ALU";
    std::unique_ptr<Hud> hud = std::move(env.hud);
    auto run = [&](bool overlay, double seconds) {
      if (overlay) env.hud = std::move(hud);
      env.begin_test();
      TestOutput out = test_alu(env, seconds);
      if (overlay) hud = std::move(env.hud);
      return out.fps ? out.fps->avg : 0.0;
    };
    const double seconds = static_cast<double>(state.range(0));
    for (auto _ : state) {
      run(true, 1.0);  // first draws of both programs happen here
      for (int round = 0; round < 3; ++round) {
        without += run(false, seconds);
        with += run(true, seconds);
      }
    }
    env.hud = std::move(hud);
  }
  close_gl(gl.win);
  const double n = 3.0 * static_cast<double>(state.iterations());
  state.counters["fps_with_hud"] = with / n;
  state.counters["fps_without_hud"] = without / n;
  state.counters["ratio"] = without > 0 ? with / without : 0.0;
}
// The overlay alone: one panel draw and a full GPU wait, with a fresh
// image uploaded every time (Arg 1) or the texture reused (Arg 0).
void BM_HudDraw(benchmark::State& state) {
  GlWindow gl;
  try {
    gl = create_gl(640, 360);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  {
    Control control;
    Env env(SessionConfig{}, nullptr, control, nullptr, nullptr);
    env.attach(gl.win, gl.ctx);
    env.begin_test();
    glViewport(0, 0, env.fw, env.fh);
    env.draw_hud();
    glFinish();
    for (auto _ : state) {
      if (state.range(0)) env.hud->last_render = 0.0;
      env.draw_hud();
      glFinish();
    }
  }
  close_gl(gl.win);
}
BENCHMARK(BM_HudDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_AluOverlayRatio)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orv

BENCHMARK_MAIN();
