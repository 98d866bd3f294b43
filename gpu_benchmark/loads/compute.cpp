// FP32 compute throughput: a fused multiply-add chain on every invocation,
// timed one dispatch at a time, with the result checked against the one
// the card computed at the start.
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "core/errors.hpp"
#include "loads/compute.hpp"
#include "loads/exact_answers.hpp"
#include "loads/result_check.hpp"
#include "render/env.hpp"
#include "render/frame_loop.hpp"
#include "render/gl_objects.hpp"
#include "render/verify.hpp"

namespace orv {

namespace {

constexpr const char* COMPUTE_NOTE =
    "Resultado do compute não determinístico neste driver: verificação desativada.";
constexpr const char* COMPUTE_DIVERGED =
    "o resultado do compute shader divergiu do valor de referência (cálculo incorreto)";

std::string gflops_text(double v) { return fmt::format("{:.0f} GFLOPS ({:.2f} TFLOPS)", v, v / 1000.0); }

// Work-groups per dispatch and dispatches per timed unit.
struct DispatchSizing {
  int groups = 0;
  std::int64_t per_unit = 1;
};

// `timed(groups, count)` times `count` dispatches of `groups` groups.
DispatchSizing size_dispatches(Env& env, const std::function<double(int, std::int64_t)>& timed) {
  timed(COMPUTE_CALIBRATION_GROUPS, 1);
  env.check_abort();
  const double calibration = timed(COMPUTE_CALIBRATION_GROUPS, 1);
  DispatchSizing out;
  out.groups = work_groups_for(calibration);
  env.check_abort();
  // A fast card finishes the largest dispatch the buffer holds in a few
  // milliseconds: a timed unit then queues several of them, sized from a
  // unit of the estimated count timed once more.
  out.per_unit = pieces_per_unit(calibration * double(out.groups) / COMPUTE_CALIBRATION_GROUPS);
  if (out.per_unit > 1) {
    out.per_unit = pieces_per_unit(timed(out.groups, out.per_unit) / double(out.per_unit));
    env.check_abort();
  }
  return out;
}

TestOutput compute_output(const UnitRates& rates, std::int64_t per_unit, const VerifyLog& log) {
  TestOutput out;
  out.fps = std::nullopt;
  out.series = bin_series(rates.series);
  out.series_label = "GFLOPS";
  if (log.note) out.warnings.push_back(*log.note);
  out.metrics["Desempenho médio (FP32)"] = gflops_text(rates.mean());
  out.metrics["Pico (FP32)"] = gflops_text(rates.peak());
  out.metrics["Despachos executados"] = static_cast<std::int64_t>(rates.values.size()) * per_unit;
  out.metrics["Observação"] = "FMA = 2 FLOP; use para comparar execuções, não é o valor teórico oficial";
  VerifyReport r = log.report();
  out.verificacao = r.verificacao;
  out.errors = r.errors;
  return out;
}

}  // namespace

void require_gl43(const Env& env) {
  if (!env.gl43) throw SkipTest(std::string(GL43_SKIP_TEXT));
}

TestOutput test_compute(Env& env, double dur) { return test_compute(env, dur, ComputeHooks{}); }

TestOutput test_compute(Env& env, double dur, const ComputeHooks& hooks) {
  require_gl43(env);

  // Declared in this order so that leaving the call releases the buffer,
  // then the program.
  Program prog;
  Buffer buf;
  VerifyLog log(env);

  prog = Program::compute(fma_shader_source(COMPUTE_ITERATIONS, 0));
  const std::size_t max_bytes = std::size_t{COMPUTE_MAX_GROUPS} * COMPUTE_LOCAL_SIZE * 16;
  buf = Buffer::create(GL_SHADER_STORAGE_BUFFER, max_bytes, nullptr, GL_DYNAMIC_COPY);
  set_title_suffix(env.win, "Compute");
  prog.use();
  prog.set("seed", COMPUTE_SEED);

  // The overlay draws with its own programs between dispatches.
  auto bind = [&] {
    prog.use();
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buf.id());
  };
  auto timed_dispatches = [&](int groups, std::int64_t count) {
    bind();
    return time_unit([&] {
      for (std::int64_t k = 0; k < count; ++k) glDispatchCompute(static_cast<GLuint>(groups), 1, 1);
    });
  };

  const DispatchSizing sizing = size_dispatches(env, timed_dispatches);
  const int groups = sizing.groups;
  const std::int64_t per_unit = sizing.per_unit;
  const std::size_t result_bytes = std::size_t(groups) * COMPUTE_LOCAL_SIZE * 16;

  std::optional<ResultCheck> check;
  if (env.verify) {
    const FmaExactCheck exact(static_cast<std::uint32_t>(groups) * COMPUTE_LOCAL_SIZE,
                              COMPUTE_SEED, COMPUTE_ITERATIONS);
    check.emplace(log, CheckedWork{
        .run = [&] { timed_dispatches(groups, 1); },
        .read = [&](Readback& r) {
          read_storage(buf.id(), 0, result_bytes, r.head);
          if (hooks.readback) hooks.readback(r.head);
        },
        .hook = hooks.readback,
        .inexact = COMPUTE_INEXACT,
        .diverged = COMPUTE_DIVERGED,
        .unstable_note = COMPUTE_NOTE,
    });
    check->take_reference(
        env, [&](const Readback& r) { return !exact.first_mismatch(r.head); }, exact.planted_byte(),
        FmaExactCheck::PLANTED_BIT);
  }

  const double flop =
      double(groups) * double(per_unit) * COMPUTE_LOCAL_SIZE * COMPUTE_FLOP_PER_INVOCATION;
  const UnitRates rates = measure_units(
      env, dur, [&] { return flop / std::max(timed_dispatches(groups, per_unit), 1e-9) / 1e9; },
      check ? &*check : nullptr);

  return compute_output(rates, per_unit, log);
}

}  // namespace orv
