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
#include "loads/result_check.hpp"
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

// The frame verifier's counts and failures added to those of the compute
// check.
VerifyReport merged_report(const VerifyLog& log, const FrameVerifier* verifier) {
  VerifyReport r = log.report();
  if (!verifier) return r;
  VerifyReport fr = verifier->report();
  r.verificacao.checks += fr.verificacao.checks;
  r.verificacao.erros += fr.verificacao.erros;
  r.verificacao.lista.insert(r.verificacao.lista.end(), fr.verificacao.lista.begin(),
                             fr.verificacao.lista.end());
  r.errors += fr.errors;
  if (fr.verificacao.detector_comprovado)
    r.verificacao.detector_comprovado =
        r.verificacao.detector_comprovado.value_or(true) && *fr.verificacao.detector_comprovado;
  return r;
}

// One run of the load, phase by phase.
class StressRun {
 public:
  StressRun(Env& env, const StressHooks& hooks)
      : env_(env),
        hooks_(hooks),
        m_(stress_multiplier(env.cfg.intensity)),
        with_compute_(env.gl43),
        fw_(static_cast<float>(env.fw)),
        fh_(static_cast<float>(env.fh)),
        log_(env) {}

  TestOutput run(double dur);

 private:
  void compile_shader_passes();
  void warm_up_shader_passes();
  void create_compute(std::int64_t copy_bytes, const std::vector<float>& copy_src);
  void warm_up_rest();
  void create_frame_verifier();
  std::int64_t units_per_frame();
  void take_compute_reference();
  void measure(double dur);
  TestOutput output() const;

  void shader_passes(double t) const {
    const std::array<float, 2> res{fw_, fh_};
    alu_->draw({{"res", res}, {"t", static_cast<float>(t)}});
    fractal_->draw({{"res", res}, {"t", static_cast<float>(t)}});
  }
  void rest_of_unit(double t) const {
    tex_->draw(t);
    if (with_compute_) {
      cp_.bind();
      cp_.dispatch_fma();
      cp_.dispatch_copy();
    }
  }
  void unit(double t) const {
    shader_passes(t);
    rest_of_unit(t);
  }

  Env& env_;
  const StressHooks& hooks_;
  const int m_;
  const bool with_compute_;
  const float fw_, fh_;

  // Declared so that leaving the run releases the frame verifier, then the
  // texture objects, the compute programs and buffers, then the two passes.
  std::optional<FullscreenPass> alu_;
  std::optional<FullscreenPass> fractal_;
  ComputePart cp_;
  std::optional<TexturePass> tex_;
  std::unique_ptr<FrameVerifier> verifier_;
  VerifyLog log_;
  std::optional<ResultCheck> compute_check_;

  std::int64_t reps_ = 1;
  std::int64_t units_done_ = 0;
  FrameStats fs_;
  Series series_;
};

TestOutput StressRun::run(double dur) {
  // The random contents of the texture and of the copy source are a good
  // part of a second of processor work: two helpers make them while the
  // card warms up the two shader passes, which need neither, so that
  // neither side waits for the other.
  const std::int64_t copy_bytes = with_compute_ ? stress_copy_bytes(m_, env_.vram_total_mb) : 0;
  std::future<std::vector<std::uint32_t>> texels = std::async(std::launch::async, &TexturePass::contents);
  std::future<std::vector<float>> copy_src = std::async(std::launch::async, [copy_bytes] {
    return random_floats(static_cast<std::size_t>(copy_bytes / 4), 3);
  });

  compile_shader_passes();
  warm_up_shader_passes();
  tex_.emplace(texels.get());
  env_.check_abort();
  if (with_compute_) create_compute(copy_bytes, copy_src.get());
  bind_window(env_);
  warm_up_rest();
  create_frame_verifier();
  reps_ = units_per_frame();
  if (with_compute_ && env_.verify) take_compute_reference();
  if (verifier_) verifier_->init_reference();
  bind_window(env_);
  // Compilation, calibration and references came out of the segment's time.
  measure(env_.measure_seconds(dur));
  return output();
}

void StressRun::compile_shader_passes() {
  alu_.emplace(with_iter(loads_glsl::alu_fs_glsl, STRESS_ALU_ITER));
  env_.check_abort();
  fractal_.emplace(with_iter(loads_glsl::fractal_fs_glsl, STRESS_FRACTAL_ITER));
  env_.check_abort();
  bind_window(env_);
  set_title_suffix(env_.win, "Estresse máximo");
}

// Warm-up (shader compilation at first draw on some drivers), in two
// parts: the shader passes of the three warm-up units here, their texture
// and compute parts once the contents are there.
void StressRun::warm_up_shader_passes() {
  for (double t : {0.0, 1.0, 2.0}) {
    shader_passes(t);
    env_.check_abort();
  }
  glFlush();
}

void StressRun::create_compute(std::int64_t copy_bytes, const std::vector<float>& copy_src) {
  cp_.fma = Program::compute(fma_shader_source(STRESS_FMA_ITERATIONS, 0));
  cp_.copy = Program::compute(copy_shader_source(1, 2));
  cp_.copy_base = cp_.copy.location("base");
  cp_.fma.use();
  cp_.fma.set("seed", COMPUTE_SEED);
  cp_.result = Buffer::create(GL_SHADER_STORAGE_BUFFER, STRESS_FMA_BYTES, nullptr, GL_DYNAMIC_COPY);
  cp_.copy_bytes = copy_bytes;
  cp_.src = Buffer::create(GL_SHADER_STORAGE_BUFFER, static_cast<std::size_t>(cp_.copy_bytes),
                           copy_src.data(), GL_STATIC_DRAW);
  cp_.dst = Buffer::create(GL_SHADER_STORAGE_BUFFER, static_cast<std::size_t>(cp_.copy_bytes),
                           nullptr, GL_DYNAMIC_COPY);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
  env_.check_abort();
}

void StressRun::warm_up_rest() {
  for (double t : {0.0, 1.0, 2.0}) {
    rest_of_unit(t);
    env_.check_abort();
  }
  glFinish();
  env_.check_abort();
}

// The checked frame must show every pass it checks: drawn one over the
// other, the fractal would hide every pixel of the ALU pass. Each pass
// keeps to its own half (the ALU pass below, the fractal above), drawn as
// in the full frame, so the check costs what one full frame of either
// costs.
void StressRun::create_frame_verifier() {
  verifier_ = make_verifier(env_, [this](double t, std::optional<Resolution> res) {
    const Resolution r = res.value_or(Resolution{fw_, fh_});
    const std::array<float, 2> rr{static_cast<float>(r.w), static_cast<float>(r.h)};
    const int w = static_cast<int>(r.w), h = static_cast<int>(r.h);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, w, h / 2);
    alu_->draw({{"res", rr}, {"t", static_cast<float>(t)}});
    if (hooks_.after_checked_alu) hooks_.after_checked_alu();
    glScissor(0, h / 2, w, h - h / 2);
    fractal_->draw({{"res", rr}, {"t", static_cast<float>(t)}});
    glDisable(GL_SCISSOR_TEST);
  });
}

// From the time of one unit.
std::int64_t StressRun::units_per_frame() {
  const double t0 = mono();
  for (double t : {0.0, 1.0, 2.0, 3.0}) unit(t);
  glFinish();
  const double u = std::max((mono() - t0) / 4, 0.0001);
  const std::int64_t reps = stress_repetitions(u, m_);
  env_.check_abort();
  return reps;
}

void StressRun::take_compute_reference() {
  const FmaExactCheck exact(STRESS_FMA_GROUPS * COMPUTE_LOCAL_SIZE, COMPUTE_SEED, STRESS_FMA_ITERATIONS);
  compute_check_.emplace(log_, CheckedWork{
      .run = [this] {
        cp_.bind();
        cp_.dispatch_fma();
      },
      .read = [this](Readback& r) {
        read_storage(cp_.result.id(), 0, static_cast<std::size_t>(STRESS_FMA_BYTES), r.head);
        if (hooks_.readback) hooks_.readback(r.head);
      },
      .hook = hooks_.readback,
      .inexact = COMPUTE_INEXACT,
      .diverged = STRESS_COMPUTE_DIVERGED,
      .unstable_note = STRESS_COMPUTE_NOTE,
  });
  compute_check_->take_reference(
      env_, [&](const Readback& r) { return !exact.first_mismatch(r.head); }, exact.planted_byte(),
      FmaExactCheck::PLANTED_BIT);
}

void StressRun::measure(double dur) {
  const double bin_len = std::max(0.5, dur / 600);
  const double start = mono();
  double last_end = start, bin_start = start;
  CheckSchedule schedule(start, env_.verify_every);
  std::int64_t in_bin = 0;
  while (mono() - start < dur) {
    env_.check_abort();
    bind_window(env_);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const double tau = mono() - start;
    for (std::int64_t r = 0; r < reps_; ++r) unit(tau);
    env_.draw_hud();
    if (env_.win) glfwSwapBuffers(env_.win);
    glFinish();

    const double e = mono();
    fs_.add(e - last_end);
    last_end = e;
    ++in_bin;
    units_done_ += reps_;
    env_.tick(e - start, dur, 1);
    if (e - bin_start >= bin_len) {
      series_.emplace_back(e - start, static_cast<double>(in_bin) / (e - bin_start));
      bin_start = e;
      in_bin = 0;
    }
    if (schedule.due(e)) {
      if (verifier_) verifier_->check();
      if (compute_check_ && compute_check_->active()) compute_check_->check(true);
      // The time spent checking is not a frame's.
      last_end = mono();
      schedule.done(last_end);
    }
  }
}

TestOutput StressRun::output() const {
  LabelMap metrics = empty_map();
  metrics["Intensidade"] = stress_intensity_label(env_.cfg.intensity);
  metrics["Resolução"] = fmt::format("{}x{}", env_.fw, env_.fh);
  metrics["Cargas por iteração"] = reps_;
  metrics["Cargas totais executadas"] = units_done_;
  metrics["Unidades em uso"] =
      with_compute_ ? "shaders (ALU + fractal) + textura 4096² + compute FMA + cópia de memória"
                    : "shaders (ALU + fractal) + textura 4096² (sem compute: OpenGL 4.3 indisponível)";
  std::vector<std::string> warnings, info;
  add_trend(series_, metrics, warnings, info);

  TestOutput out = frame_output(fs_, bin_series(series_), metrics, warnings, nullptr, info);
  out.series_label = "Iterações/s";
  const VerifyReport r = merged_report(log_, verifier_.get());
  if (verifier_ && verifier_->note) out.warnings.push_back(*verifier_->note);
  out.verificacao = r.verificacao;
  out.errors = r.errors;
  if (log_.note) out.warnings.push_back(*log_.note);
  return out;
}

}  // namespace

TestOutput test_estresse(Env& env, double dur) { return test_estresse(env, dur, StressHooks{}); }

TestOutput test_estresse(Env& env, double dur, const StressHooks& hooks) {
  return StressRun(env, hooks).run(dur);
}

}  // namespace orv
