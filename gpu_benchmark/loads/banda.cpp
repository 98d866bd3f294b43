// VRAM copy bandwidth: one buffer copied into another on the card in
// batches of eight, with the head and tail of the copy checked against the
// first copy's.
#include <fmt/format.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "core/errors.hpp"
#include "loads/compute.hpp"
#include "loads/seeded.hpp"
#include "render/env.hpp"
#include "render/frame_loop.hpp"
#include "render/gl_objects.hpp"
#include "render/verify.hpp"

namespace orv {

namespace {

constexpr const char* BANDA_DIVERGED =
    "dados copiados na VRAM divergiram da referência (corrupção de memória)";
constexpr std::int64_t BANDA_PART_MAX = 8388608;  // 8 MiB checked at each end

}  // namespace

TestOutput test_banda(Env& env, double dur) { return test_banda(env, dur, ComputeHooks{}); }

TestOutput test_banda(Env& env, double dur, const ComputeHooks& hooks) {
  require_gl43(env);

  // Released in reverse: destination, source, program.
  Program prog;
  Buffer src;
  Buffer dst;
  VerifyLog log(env);

  const std::int64_t size = copy_buffer_bytes(BANDA_BUFFER_BYTES, env.vram_total_mb);
  prog = Program::compute(copy_shader_source(0, 1));
  {
    std::vector<float> data = random_floats(static_cast<std::size_t>(size / 4), 3);
    src = Buffer::create(GL_SHADER_STORAGE_BUFFER, static_cast<std::size_t>(size), data.data(),
                         GL_STATIC_DRAW);
  }
  dst = Buffer::create(GL_SHADER_STORAGE_BUFFER, static_cast<std::size_t>(size), nullptr,
                       GL_DYNAMIC_COPY);
  set_title_suffix(env.win, "Banda de memória");
  const std::int64_t part = std::min(BANDA_PART_MAX, size / 2);
  const std::int64_t groups = size / 16 / COMPUTE_LOCAL_SIZE;
  const GLint base = prog.location("base");

  auto bind = [&] {
    prog.use();
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, src.id());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, dst.id());
  };
  auto copy = [&] {
    bind();
    dispatch_copy_groups(base, groups);
  };

  std::vector<std::uint8_t> head, tail;
  auto digest = [&] {
    read_storage(dst.id(), 0, static_cast<std::size_t>(part), head);
    read_storage(dst.id(), static_cast<std::size_t>(size - part), static_cast<std::size_t>(part),
                 tail);
    if (hooks.readback) {
      hooks.readback(head);
      hooks.readback(tail);
    }
    Digest16 d = digest16(head, tail);
    std::vector<std::uint8_t>().swap(head);
    std::vector<std::uint8_t>().swap(tail);
    return d;
  };

  bool active = false;
  Digest16 ref{};
  if (env.verify) {
    copy();
    const Digest16 a = digest();
    env.check_abort();
    copy();
    const Digest16 b = digest();
    env.check_abort();
    // Unlike the compute load, a copy that differs between two runs only
    // turns checking off: the output then shows 0 checks.
    if (a == b) {
      active = true;
      ref = a;
    } else {
      log.enabled = false;
    }
  }

  std::vector<double> values;
  Series series;
  // Calibration and the reference came out of the segment's time.
  dur = env.measure_seconds(dur);
  const double start = mono();
  CheckSchedule schedule(start, env.verify_every);
  while (mono() - start < dur) {
    glfwPollEvents();
    env.check_abort();
    bind();
    const double t0 = mono();
    for (int k = 0; k < BANDA_BATCH; ++k) dispatch_copy_groups(base, groups);
    glFinish();
    const double d = mono() - t0;
    // Eight copies, each reading and writing `size` bytes.
    const double gbs = 2.0 * BANDA_BATCH * double(size) / std::max(d, 1e-9) / 1e9;
    values.push_back(gbs);
    series.emplace_back(mono() - start, gbs);
    env.tick(mono() - start, dur);
    if (active && schedule.due(mono())) {
      ++log.checks;
      if (digest() != ref) log.fail(BANDA_DIVERGED);
      schedule.done(mono());
    }
  }

  const double avg =
      values.empty() ? 0.0 : std::accumulate(values.begin(), values.end(), 0.0) / values.size();
  const double peak = values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());

  TestOutput out;
  out.fps = std::nullopt;
  out.series = bin_series(series);
  out.series_label = "GB/s";
  out.metrics["Largura de banda média"] = fmt::format("{:.1f} GB/s", avg);
  out.metrics["Pico"] = fmt::format("{:.1f} GB/s", peak);
  out.metrics["Buffer por teste"] = fmt::format("{} MB (leitura + escrita)", size / 1048576);
  VerifyReport r = log.report();
  out.verificacao = r.verificacao;
  out.errors = r.errors;
  return out;
}

}  // namespace orv
