// Maximum combined stress: every frame queues enough load units (ALU and
// fractal passes, the texture pass, an FMA compute pass and a buffer copy)
// for about 60 ms x multiplier of GPU work, so the card never idles; the
// iteration rate over time shows whether it holds its clock as it heats.
#include <fmt/format.h>

#include <algorithm>
#include <future>
#include <vector>

#include "loads/compute.hpp"
#include "loads/estresse.hpp"
#include "loads/exact_answers.hpp"
#include "loads/fullscreen_pass.hpp"
#include "loads/gpu_check.hpp"
#include "loads/loads.hpp"
#include "loads/seeded.hpp"
#include "loads/texture_pass.hpp"
#include "orv_loads_embedded.hpp"
#include "render/env.hpp"
#include "render/frame_loop.hpp"
#include "render/verify.hpp"

namespace orv {

namespace {

constexpr const char* STRESS_COMPUTE_NOTE =
    "Resultado do compute não determinístico neste driver: verificação do cálculo desativada.";
constexpr const char* STRESS_COMPUTE_DIVERGED =
    "o resultado do compute shader divergiu do valor de referência (cálculo incorreto)";

// The compute half of a load unit (only on a 4.3 context).
struct ComputePart {
  Program fma;
  Program copy;
  Buffer result;
  Buffer src;
  Buffer dst;
  std::int64_t copy_bytes = 0;
  GLint copy_base = -1;

  void bind() const {
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, result.id());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, src.id());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, dst.id());
  }
  void dispatch_fma() const {
    fma.use();
    glDispatchCompute(STRESS_FMA_GROUPS, 1, 1);
  }
  void dispatch_copy() const {
    copy.use();
    dispatch_copy_groups(copy_base, copy_bytes / 16 / COMPUTE_LOCAL_SIZE);
  }
  void release() noexcept { orv::release(dst, src, result, copy, fma); }
};

void bind_window(const Env& env) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, env.fw, env.fh);
}

}  // namespace

TestOutput test_estresse(Env& env, double dur) { return test_estresse(env, dur, StressHooks{}); }

TestOutput test_estresse(Env& env, double dur, const StressHooks& hooks) {
  const int m = stress_multiplier(env.cfg.intensity);
  const bool with_compute = env.gl43;

  // Declared so that leaving the call releases the frame verifier, then the
  // texture objects, the compute programs and buffers, then the two passes.
  std::optional<FullscreenPass> alu;
  std::optional<FullscreenPass> fractal;
  ComputePart cp;
  std::optional<TexturePass> tex;
  std::unique_ptr<FrameVerifier> verifier;
  VerifyLog log(env);

  // The random contents of the texture and of the copy source are a good
  // part of a second of processor work: two helpers make them while the
  // card warms up the two shader passes, which need neither, so that
  // neither side waits for the other.
  const std::int64_t copy_bytes = with_compute ? stress_copy_bytes(m, env.vram_total_mb) : 0;
  std::future<std::vector<std::uint32_t>> texels = std::async(std::launch::async, &TexturePass::contents);
  std::future<std::vector<float>> copy_src = std::async(std::launch::async, [copy_bytes] {
    return random_floats(static_cast<std::size_t>(copy_bytes / 4), 3);
  });

  alu.emplace(with_iter(loads_glsl::alu_fs_glsl, STRESS_ALU_ITER));
  env.check_abort();
  fractal.emplace(with_iter(loads_glsl::fractal_fs_glsl, STRESS_FRACTAL_ITER));
  env.check_abort();
  bind_window(env);
  set_title_suffix(env.win, "Estresse máximo");

  auto shader_passes = [&](double t, float w, float h) {
    const std::array<float, 2> res{w, h};
    alu->draw({{"res", res}, {"t", static_cast<float>(t)}});
    fractal->draw({{"res", res}, {"t", static_cast<float>(t)}});
  };
  const float fw = static_cast<float>(env.fw), fh = static_cast<float>(env.fh);
  // Warm-up (shader compilation at first draw on some drivers), in two
  // parts: the shader passes of the three warm-up units now, their texture
  // and compute parts once the contents are there.
  for (double t : {0.0, 1.0, 2.0}) {
    shader_passes(t, fw, fh);
    env.check_abort();
  }
  glFlush();

  tex.emplace(texels.get());
  env.check_abort();
  if (with_compute) {
    cp.fma = Program::compute(fma_shader_source(STRESS_FMA_ITERATIONS, 0));
    cp.copy = Program::compute(copy_shader_source(1, 2));
    cp.copy_base = cp.copy.location("base");
    cp.fma.use();
    cp.fma.set("seed", COMPUTE_SEED);
    cp.result = Buffer::create(GL_SHADER_STORAGE_BUFFER, STRESS_FMA_BYTES, nullptr, GL_DYNAMIC_COPY);
    cp.copy_bytes = copy_bytes;
    cp.src = Buffer::create(GL_SHADER_STORAGE_BUFFER, static_cast<std::size_t>(cp.copy_bytes),
                            copy_src.get().data(), GL_STATIC_DRAW);
    cp.dst = Buffer::create(GL_SHADER_STORAGE_BUFFER, static_cast<std::size_t>(cp.copy_bytes),
                            nullptr, GL_DYNAMIC_COPY);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    env.check_abort();
  }
  bind_window(env);

  auto rest_of_unit = [&](double t) {
    tex->draw(t);
    if (with_compute) {
      cp.bind();
      cp.dispatch_fma();
      cp.dispatch_copy();
    }
  };
  auto unit = [&](double t) {
    shader_passes(t, fw, fh);
    rest_of_unit(t);
  };
  for (double t : {0.0, 1.0, 2.0}) {
    rest_of_unit(t);
    env.check_abort();
  }
  glFinish();
  env.check_abort();

  // The checked frame must show every pass it checks: drawn one over the
  // other, the fractal would hide every pixel of the ALU pass. Each pass
  // keeps to its own half (the ALU pass below, the fractal above), drawn as
  // in the full frame, so the check costs what one full frame of either
  // costs.
  verifier = make_verifier(env, [&](double t, std::optional<Resolution> res) {
    const Resolution r = res.value_or(Resolution{fw, fh});
    const std::array<float, 2> rr{static_cast<float>(r.w), static_cast<float>(r.h)};
    const int w = static_cast<int>(r.w), h = static_cast<int>(r.h);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, w, h / 2);
    alu->draw({{"res", rr}, {"t", static_cast<float>(t)}});
    if (hooks.after_checked_alu) hooks.after_checked_alu();
    glScissor(0, h / 2, w, h - h / 2);
    fractal->draw({{"res", rr}, {"t", static_cast<float>(t)}});
    glDisable(GL_SCISSOR_TEST);
  });
  // The time of one unit.
  const double t0 = mono();
  for (double t : {0.0, 1.0, 2.0, 3.0}) unit(t);
  glFinish();
  const double u = std::max((mono() - t0) / 4, 0.0001);
  const std::int64_t reps = stress_repetitions(u, m);
  env.check_abort();

  std::vector<std::uint8_t> bytes;
  auto read_result = [&] {
    read_storage(cp.result.id(), 0, static_cast<std::size_t>(STRESS_FMA_BYTES), bytes);
    if (hooks.readback) hooks.readback(bytes);
  };
  auto digest = [&] {
    read_result();
    Digest16 d = digest16(bytes);
    std::vector<std::uint8_t>().swap(bytes);
    return d;
  };
  std::optional<Digest16> compute_ref;
  if (with_compute && env.verify) {
    const FmaExactCheck exact(STRESS_FMA_GROUPS * COMPUTE_LOCAL_SIZE, COMPUTE_SEED, STRESS_FMA_ITERATIONS);
    cp.bind();
    cp.dispatch_fma();
    read_result();
    const Digest16 a = digest16(bytes);
    const bool a_exact = !exact.first_mismatch(bytes);
    std::vector<std::uint8_t> first = std::move(bytes);
    env.check_abort();
    cp.bind();
    cp.dispatch_fma();
    read_result();
    const Digest16 b = digest16(bytes);
    const bool b_exact = !exact.first_mismatch(bytes);
    std::vector<std::uint8_t>().swap(bytes);
    env.check_abort();
    ++log.checks;
    if (!a_exact || !b_exact) log.fail(COMPUTE_INEXACT);
    if (a == b) {
      compute_ref = a;
    } else {
      log.enabled = false;
      log.note = STRESS_COMPUTE_NOTE;
    }
    std::vector<std::uint8_t> planted =
        with_flipped_bit(first, exact.planted_byte(), FmaExactCheck::PLANTED_BIT);
    if (hooks.readback) hooks.readback(planted);
    if (compute_ref) log.record_detector(digest16(planted) != *compute_ref);
    log.record_detector(exact.first_mismatch(planted).has_value());
  }
  if (verifier) verifier->init_reference();
  bind_window(env);
  // Compilation, calibration and references came out of the segment's time.
  dur = env.measure_seconds(dur);

  FrameStats fs;
  Series series;
  const double bin_len = std::max(0.5, dur / 600);
  const double start = mono();
  double last_end = start, bin_start = start;
  double next_verify = start + std::min(3.0, env.verify_every);
  std::int64_t in_bin = 0, units_done = 0;
  while (mono() - start < dur) {
    env.check_abort();
    bind_window(env);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const double tau = mono() - start;
    for (std::int64_t r = 0; r < reps; ++r) unit(tau);
    env.draw_hud();
    if (env.win) glfwSwapBuffers(env.win);
    glFinish();

    const double e = mono();
    fs.add(e - last_end);
    last_end = e;
    ++in_bin;
    units_done += reps;
    env.tick(e - start, dur, 1);
    if (e - bin_start >= bin_len) {
      series.emplace_back(e - start, static_cast<double>(in_bin) / (e - bin_start));
      bin_start = e;
      in_bin = 0;
    }
    if (e >= next_verify) {
      if (verifier) verifier->check();
      if (compute_ref) {
        ++log.checks;
        cp.bind();
        cp.dispatch_fma();
        if (digest() != *compute_ref) log.fail(STRESS_COMPUTE_DIVERGED);
      }
      // The time spent checking is not a frame's.
      last_end = next_verify = mono();
      next_verify += env.verify_every;
    }
  }

  LabelMap metrics = empty_map();
  metrics["Intensidade"] = stress_intensity_label(env.cfg.intensity);
  metrics["Resolução"] = fmt::format("{}x{}", env.fw, env.fh);
  metrics["Cargas por iteração"] = reps;
  metrics["Cargas totais executadas"] = units_done;
  metrics["Unidades em uso"] =
      with_compute ? "shaders (ALU + fractal) + textura 4096² + compute FMA + cópia de memória"
                   : "shaders (ALU + fractal) + textura 4096² (sem compute: OpenGL 4.3 indisponível)";
  std::vector<std::string> warnings, info;
  add_trend(series, metrics, warnings, info);

  TestOutput out = frame_output(fs, bin_series(series), metrics, warnings, nullptr, info);
  out.series_label = "Iterações/s";
  VerifyReport r = log.report();
  if (verifier) {
    VerifyReport fr = verifier->report();
    r.verificacao.checks += fr.verificacao.checks;
    r.verificacao.erros += fr.verificacao.erros;
    r.verificacao.lista.insert(r.verificacao.lista.end(), fr.verificacao.lista.begin(),
                               fr.verificacao.lista.end());
    r.errors += fr.errors;
    if (fr.verificacao.detector_comprovado)
      r.verificacao.detector_comprovado =
          r.verificacao.detector_comprovado.value_or(true) && *fr.verificacao.detector_comprovado;
    if (verifier->note) out.warnings.push_back(*verifier->note);
  }
  out.verificacao = r.verificacao;
  out.errors = r.errors;
  if (log.note) out.warnings.push_back(*log.note);
  return out;
}

}  // namespace orv
