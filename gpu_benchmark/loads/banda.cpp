// VRAM copy bandwidth: one buffer copied into another on the card in timed
// units of about a tenth of a second, with the head and tail of the copy
// checked against the data uploaded and against the first copy's.
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "core/errors.hpp"
#include "loads/compute.hpp"
#include "loads/exact_answers.hpp"
#include "loads/result_check.hpp"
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

// The copy's source and destination, and what the checked head and tail of
// the copy must hold (from the data uploaded: the card is not needed to
// know the right answer). Released in reverse: destination, then source.
struct CopyBuffers {
  std::int64_t size = 0;
  std::int64_t part = 0;  // bytes checked at each end
  Buffer src;
  Buffer dst;
  std::vector<std::uint8_t> want_head, want_tail;
};

CopyBuffers make_copy_buffers(const Env& env) {
  CopyBuffers b;
  b.size = copy_buffer_bytes(BANDA_BUFFER_BYTES, env.vram_total_mb);
  b.part = std::min(BANDA_PART_MAX, b.size / 2);
  {
    std::vector<float> data = random_floats(static_cast<std::size_t>(b.size / 4), 3);
    if (env.verify) {
      const std::span<const float> all(data);
      b.want_head = scaled_copy(all.first(static_cast<std::size_t>(b.part / 4)));
      b.want_tail = scaled_copy(all.last(static_cast<std::size_t>(b.part / 4)));
    }
    b.src = Buffer::create(GL_SHADER_STORAGE_BUFFER, static_cast<std::size_t>(b.size), data.data(),
                           GL_STATIC_DRAW);
  }
  b.dst = Buffer::create(GL_SHADER_STORAGE_BUFFER, static_cast<std::size_t>(b.size), nullptr,
                         GL_DYNAMIC_COPY);
  return b;
}

TestOutput banda_output(const UnitRates& rates, std::int64_t size, const VerifyLog& log) {
  TestOutput out;
  out.fps = std::nullopt;
  out.series = bin_series(rates.series);
  out.series_label = "GB/s";
  out.metrics["Largura de banda média"] = fmt::format("{:.1f} GB/s", rates.mean());
  out.metrics["Pico"] = fmt::format("{:.1f} GB/s", rates.peak());
  out.metrics["Buffer por teste"] = fmt::format("{} MB (leitura + escrita)", size / 1048576);
  VerifyReport r = log.report();
  out.verificacao = r.verificacao;
  out.errors = r.errors;
  return out;
}

}  // namespace

TestOutput test_banda(Env& env, double dur) { return test_banda(env, dur, ComputeHooks{}); }

TestOutput test_banda(Env& env, double dur, const ComputeHooks& hooks) {
  require_gl43(env);

  // Released in reverse: the buffers, then the program.
  Program prog;
  CopyBuffers bufs;
  VerifyLog log(env);

  prog = Program::compute(copy_shader_source(0, 1));
  bufs = make_copy_buffers(env);
  const std::int64_t size = bufs.size, part = bufs.part;
  set_title_suffix(env.win, "Banda de memória");
  const std::int64_t groups = size / 16 / COMPUTE_LOCAL_SIZE;
  const GLint base = prog.location("base");

  auto bind = [&] {
    prog.use();
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, bufs.src.id());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, bufs.dst.id());
  };
  auto copies = [&](std::int64_t count) {
    bind();
    return time_unit([&] {
      for (std::int64_t k = 0; k < count; ++k) dispatch_copy_groups(base, groups);
    });
  };

  std::optional<ResultCheck> check;
  if (env.verify) {
    check.emplace(log, CheckedWork{
        .run = [&] { copies(1); },
        .read = [&](Readback& r) {
          read_storage(bufs.dst.id(), 0, static_cast<std::size_t>(part), r.head);
          read_storage(bufs.dst.id(), static_cast<std::size_t>(size - part), static_cast<std::size_t>(part),
                       r.tail);
          if (hooks.readback) {
            hooks.readback(r.head);
            hooks.readback(r.tail);
          }
        },
        .hook = hooks.readback,
        .inexact = BANDA_INEXACT,
        .diverged = BANDA_DIVERGED,
        // Unlike the compute load, a copy that differs between two runs
        // only turns checking off: no note.
        .unstable_note = std::nullopt,
    });
    // One bit flipped in the middle of a copy of the head: both the digest
    // and the comparison with the uploaded data must see it.
    check->take_reference(
        env,
        [&](const Readback& r) {
          return !first_word_mismatch(r.head, bufs.want_head) && !first_word_mismatch(r.tail, bufs.want_tail);
        },
        static_cast<std::size_t>(part) / 2);
    std::vector<std::uint8_t>().swap(bufs.want_head);
    std::vector<std::uint8_t>().swap(bufs.want_tail);
  } else {
    copies(1);  // the first dispatch may compile the shader
  }
  env.check_abort();

  // Eight copies timed once give the size of a timed unit: on a fast card a
  // batch of eight is over in a few milliseconds.
  const std::int64_t per_unit = pieces_per_unit(copies(BANDA_BATCH) / BANDA_BATCH);
  env.check_abort();

  // Each copy reads and writes `size` bytes.
  const UnitRates rates = measure_units(
      env, dur,
      [&] { return 2.0 * double(per_unit) * double(size) / std::max(copies(per_unit), 1e-9) / 1e9; },
      check ? &*check : nullptr);

  return banda_output(rates, size, log);
}

}  // namespace orv
