/*
 * Runs the 3D game load for a given duration and turns its frame statistics into a report,
 * optionally checking rendered frames and texture pool contents on the way. test_jogo prepares the
 * scene, then hands run_frames one draw callback that chooses between the heavy, light and
 * verification frame. GameVerifier holds a reference to that same scene and reads its pool through
 * it, so the scene must outlive the verifier. Reporting works on GameFigures, a plain snapshot, so
 * the metrics and the warning need neither the scene nor a GL context.
 */
#include "loads/game/jogo.hpp"
#include "platform/memory.hpp"

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/format.hpp"
#include "render/env.hpp"
#include "render/frame_loop.hpp"

namespace orv {

GameVerifier::GameVerifier(Env& e, DrawFn fn, GameScene& s)
    : FrameVerifier(e, std::move(fn)), scene(s) {}

void GameVerifier::init_reference() {
  FrameVerifier::init_reference();
  scene.pool_reference(readback_hook);
  // Without a pool reference there is no sample to prove the detector on, so only the frame
  // reference remains.
  if (scene.pool_ref.empty()) return;
  // The pool's samples have a detector of their own, proved on the first
  // sample when it reads back as it did for the reference.
  // Copied out, not bound: a lambda below uses the digest.
  const PoolKey key = scene.pool_ref.front().first;
  const Digest8 digest = scene.pool_ref.front().second;
  // px keeps the raw pixels and the hook works on the copy, because the lambda below applies the
  // hook itself; passing on the hooked copy would apply it twice.
  std::vector<std::uint8_t> px = scene.pool_check_pixels(key.ai, key.layer, key.set);
  std::vector<std::uint8_t> seen = px;
  if (readback_hook) readback_hook(seen);
  // If the untouched sample already differs, a planted error would differ too and prove nothing,
  // so the proof is skipped.
  if (blake2b_8(seen.data(), seen.size()) != digest) return;
  prove_detector(px, px.size() / 2, [&](std::vector<std::uint8_t>& planted) {
    if (readback_hook) readback_hook(planted);
    return blake2b_8(planted.data(), planted.size()) != digest;
  });
}

bool GameVerifier::check() {
  // The result is stored first instead of being chained with &&, so the pool is still read when
  // the frame check fails and both kinds of failure get recorded.
  const bool frame_ok = FrameVerifier::check();
  const PoolCheck pc = scene.pool_check(24, readback_hook);
  checks += pc.checks;
  for (const auto& f : pc.failures) fail(f);
  return frame_ok && pc.failures.empty();
}

GameFigures game_figures(const GameScene& scene, int fw, int fh) {
  GameFigures g;
  g.level = scene.level;
  g.fw = fw;
  g.fh = fh;
  g.scale = scene.scale;
  g.triangles = scene.triangles;
  g.shadow_size = scene.shadow_size;
  g.pcf = scene.pcf;
  g.msaa = scene.msaa;
  g.pool_mb = scene.pool_mb;
  g.pool_arrays = static_cast<int>(scene.pool.size());
  g.has_stream = scene.stream != 0;
  g.stream_rows = scene.stream_rows;
  g.heavy_s = scene.cycle.first;
  g.light_s = scene.cycle.second;
  g.nlights = scene.nlights;
  g.particles = scene.n_particles;
  return g;
}

LabelMap game_metrics(const GameFigures& g, const std::optional<FrameRate>& fps) {
  LabelMap m = empty_map();
  m["Qualidade da cena"] = game_level_label(g.level);
  m["Resolução da janela"] = fmt::format("{}x{}", g.fw, g.fh);
  // The cast truncates the internal size: 1366 wide at scale 1.25 is 1707.5 and shows as 1707.
  m["Resolução interna (supersampling)"] =
      fmt::format("{}x{} ({:.2f}x)", static_cast<int>(g.fw * g.scale),
                  static_cast<int>(g.fh * g.scale), g.scale);
  // Doubled because the figure holds one scene pass and the geometry is also drawn into the shadow
  // map.
  m["Triângulos por quadro"] = thousands(2 * g.triangles) + " (sombra + cena)";
  // pcf is a radius in texels, so the filter is 2 * pcf + 1 wide: 2 gives 5x5 and 0 gives 1x1.
  const int k = 2 * g.pcf + 1;
  m["Mapa de sombras"] = fmt::format("{0}x{0} com filtro {1}x{1}", g.shadow_size, k);
  m["Anti-aliasing (MSAA)"] = g.msaa > 0 ? fmt::format("{}x", g.msaa) : "indisponível";
  m["Pool de texturas na VRAM"] =
      g.pool_arrays > 0
          ? fmt::format("{} MB ({} blocos, 4 leituras por pixel)", g.pool_mb, g.pool_arrays)
          : "indisponível";
  m["Streaming de texturas por quadro"] =
      g.has_stream ? fmt::format("{:.0f} MB", stream_mb_per_frame(g.stream_rows))
                   : "indisponível";
  m["Ciclo de carga"] = fmt::format(
      "{:.0f} s pesado / {:.0f} s leve (transientes de clock e potência)", g.heavy_s, g.light_s);
  m["Luzes dinâmicas"] = g.nlights;
  m["Partículas"] = thousands(g.particles);
  m["Pós-processamento"] = "bloom em 2 níveis + tone mapping ACES + vinheta";
  // Without a counted frame there is no frame time to show.
  m["Tempo de quadro (média / 1% pior)"] =
      fps ? fmt::format("{:.1f} ms / {:.1f} ms", fps->frametime_avg_ms, fps->frametime_p99_ms)
          : "—";
  return m;
}

std::optional<std::string> game_fps_warning(const GameFigures& g,
                                            const std::optional<FrameRate>& fps) {
  // No measured rate means no warning, and exactly 30.0 does not warn either.
  if (!fps || fps->avg >= 30.0) return std::nullopt;
  return fmt::format(
      "Desempenho abaixo de 30 FPS em {}x{} com a qualidade \"{}\"; para essa GPU, reduza a "
      "intensidade ou a resolução para comparar com um jogo real.",
      g.fw, g.fh, game_level_label(g.level));
}

TestOutput test_jogo(Env& env, double dur) { return test_jogo(env, dur, free_phys_memory_mb); }

TestOutput test_jogo(Env& env, double dur, const FreeRamFn& free_ram) {
  std::unique_ptr<GameScene> scene;
  std::unique_ptr<GameVerifier> verifier;
  // The verifier goes first: its framebuffer must not outlive the scene's
  // objects it drew with.
  auto clean_up = [&]() noexcept {
    if (verifier) verifier->release();
    verifier.reset();
    if (scene) scene->release();
    scene.reset();
  };
  try {
    scene = std::make_unique<GameScene>(env, free_ram);
    // The order matters: build_pool sizes the pool from the scale and MSAA that fit_budget
    // settles, and calibrate times frames with the pool already resident. As calibrate only lowers
    // the scale, the estimate used for the pool still covers the targets.
    scene->fit_budget();
    scene->build_pool();
    scene->calibrate();
    // Plain copies, not structured bindings: clang before 16 (and older
    // MSVC) refuse to capture those in a lambda.
    const auto heavy = scene->cycle.first;
    const auto light = scene->cycle.second;
    auto light_phase = [heavy, light](double t) { return in_light_phase(t, heavy, light); };
    GameScene* sc = scene.get();
    DrawFn draw = [sc, light_phase](double t, std::optional<Resolution> res) {
      // A requested resolution marks a verification frame, which takes the full path even in the
      // light phase; otherwise it would not match its reference.
      if (!res && light_phase(t)) {
        sc->render(t, std::nullopt, true);
        // Let the card idle part of the time: clocks and power drop and
        // then have to rise again.
        std::this_thread::sleep_for(std::chrono::milliseconds(12));
      } else if (res) {
        sc->render(t, std::make_pair(static_cast<int>(res->w), static_cast<int>(res->h)));
      } else {
        sc->render(t);
      }
    };
    // With verification off the pointer stays null, and run_frames and frame_output receive that
    // null.
    if (env.verify) verifier = std::make_unique<GameVerifier>(env, draw, *scene);
    FrameRun run = run_frames(env, dur, draw, "Simulação de jogo 3D", verifier.get(), light_phase);
    // Copied while the scene still exists; everything reported later comes from this snapshot.
    const GameFigures g = game_figures(*scene, env.fw, env.fh);
    const auto fps = run.fs.stats();
    std::vector<std::string> warnings;
    if (auto w = game_fps_warning(g, fps)) warnings.push_back(*w);
    TestOutput out = frame_output(run.fs, std::move(run.series), game_metrics(g, fps), warnings,
                                  verifier.get(), {GAME_INFO});
    // Runs only after frame_output has read the verifier. Both pointers are null afterwards, so a
    // second call does nothing.
    clean_up();
    return out;
  } catch (...) {
    clean_up();
    throw;
  }
}

}  // namespace orv
