// Game scene on this machine's OpenGL: draw calls per ordinary frame (the
// instanced draws keep it fixed whatever the level) and the time of one
// frame at 256 x 256 for each quality level. Run under a display
// (tools/with-display.sh); llvmpipe numbers say nothing about a real card,
// the ratios between levels do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

#include "loads/game/game_scene.hpp"
#include "render/env.hpp"
#include "render/window.hpp"

namespace orv {
namespace {

GlWindow g_gl;
std::map<std::string, double> g_ms;  // level -> ms per frame, for the ratios

void BM_GameFrame(benchmark::State& state, const char* level) {
  Control control;
  SessionConfig cfg;
  cfg.intensity = level;
  cfg.hud = false;
  Env env(cfg, [](const Json&) {}, control, nullptr, nullptr);
  env.attach(g_gl.win, g_gl.ctx);
  // A 4 GB card, with the pool held to one array so that the benchmark
  // does not take gigabytes of this machine's RAM (llvmpipe keeps "VRAM"
  // there): the first reading says plenty, later ones say little.
  env.vram_total_mb = 4096;
  int readings = 0;
  GameScene scene(env, [&readings]() -> std::optional<std::int64_t> {
    return readings++ == 0 ? 16000 : 1000;
  });
  scene.fit_budget();
  scene.build_pool();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, env.fw, env.fh);
  for (int i = 0; i < 2; ++i) {
    scene.render(0.1 * i);
    glFinish();
  }
  double t = 1.0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    scene.render(t);
    glFinish();
    t += 1.0 / 60.0;
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  g_ms[level] = ms;
  state.counters["draw_calls"] = scene.draw_calls;
  state.counters["pool_arrays"] = static_cast<double>(scene.pool.size());
  state.counters["msaa"] = scene.msaa;
  state.counters["scale"] = scene.scale;
  state.counters["frame_ms"] = ms;
  // Cost relative to the "normal" scene (run first).
  if (g_ms.count("normal") && g_ms["normal"] > 0) state.counters["vs_normal"] = ms / g_ms["normal"];
  scene.release();
  env.detach();
}

BENCHMARK_CAPTURE(BM_GameFrame, normal, "normal")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_GameFrame, alta, "alta")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_GameFrame, maxima, "maxima")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_GameFrame, extrema, "extrema")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace orv

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  orv::g_gl = orv::create_gl(256, 256);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  orv::close_gl(orv::g_gl.win);
  return 0;
}
