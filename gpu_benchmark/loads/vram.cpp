// VRAM integrity and capacity. Every pass writes one pattern into every
// block from the host and reads it all back in 4 MiB slices into one
// reusable array; a differing word is a failure with its byte offset. When
// the PC runs short of memory mid-pass (drivers that back or shadow VRAM
// with system RAM), the area shrinks instead of the test failing.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/errors.hpp"
#include "loads/gpu_check.hpp"
#include "loads/vram.hpp"
#include "render/env.hpp"
#include "render/verify.hpp"

namespace orv {

namespace {

constexpr const char* WHY_WRITE = "o driver/Windows ficou sem memória do PC durante a gravação";
constexpr const char* WHY_READ = "o driver/Windows ficou sem memória do PC durante a leitura";
constexpr std::size_t SLICE_BYTES = VRAM_SLICE_WORDS * 4;

// Raised inside a phase when the PC's memory runs short.
struct MemoryShortage {};

bool error_pending() { return glGetError() != GL_NO_ERROR; }

void clear_errors() {
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// Everything a run holds, released on every way out: the blocks, the
// read-back array, the GPU's queue and the error state (a handled
// out-of-memory refusal must not fail the segment afterwards).
struct Held {
  std::vector<Buffer> blocks;
  std::vector<std::uint32_t> slice;
  ~Held() {
    blocks.clear();
    blocks.shrink_to_fit();
    std::vector<std::uint32_t>().swap(slice);
    if (gl_context_current()) {
      glFinish();
      clear_errors();
    }
  }
};

}  // namespace

std::string pending_gl_error(const GlContext& ctx) {
  try {
    return ctx.error();
  } catch (...) {
    return "GL_NO_ERROR";
  }
}

std::span<std::uint32_t> read_slice(const Buffer& buffer, std::span<std::uint32_t> dest,
                                     std::size_t nbytes, std::size_t offset) {
  glBindBuffer(GL_COPY_READ_BUFFER, buffer.id());
  glGetBufferSubData(GL_COPY_READ_BUFFER, static_cast<GLintptr>(offset),
                     static_cast<GLsizeiptr>(nbytes), dest.data());
  return dest.first(nbytes / 4);
}

TestOutput test_vram(Env& env, double dur) { return test_vram(env, dur, VramHooks{}); }

TestOutput test_vram(Env& env, double dur, const VramHooks& hooks) {
  const MemoryProbe& mem = hooks.memory;
  const VramSizing sizing = vram_sizing(env.vram_limit_mb, env.vram_total_mb, mem.free_phys_mb());
  VramTally tally(sizing.blocks, fmt::format("limite de {} MB atingido", sizing.limit_mb));
  set_title_suffix(env.win, "VRAM");
  const double start = mono();

  VerifyLog log(env);
  Held held;
  std::vector<Buffer>& blocks = held.blocks;
  // Errors left by earlier work would read as a refusal of the first block.
  clear_errors();

  for (std::int64_t i = 0; i < sizing.blocks; ++i) {
    env.check_abort();
    glfwPollEvents();
    const std::int64_t n = i + 1;
    const auto phys = mem.free_phys_mb();
    if (phys && *phys < PHYS_ALLOC_MB && i > 0) {
      tally.reason = "RAM do PC quase esgotada (o driver usa RAM junto com a VRAM)";
      break;
    }
    const auto host = mem.free_host_mb();
    if (host && *host < HOST_RESERVE_MB) {
      tally.reason = "memória do PC quase esgotada (o driver reserva RAM junto com a VRAM)";
      break;
    }
    Buffer b;
    try {
      b = Buffer::create();
      glBindBuffer(GL_COPY_WRITE_BUFFER, b.id());
      glBufferData(GL_COPY_WRITE_BUFFER, VRAM_BLOCK_BYTES, nullptr, GL_DYNAMIC_DRAW);
      glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
      if (hooks.after_alloc) hooks.after_alloc(n);
    } catch (const std::exception& e) {
      tally.reason = fmt::format("falha de alocação no bloco {}: {}", n, e.what());
      break;
    }
    if (error_pending()) {
      b.release();
      clear_errors();
      tally.reason = fmt::format("driver recusou o bloco {} (memória cheia)", n);
      break;
    }
    blocks.push_back(std::move(b));
  }
  tally.blocks = static_cast<std::int64_t>(blocks.size());
  if (tally.blocks < VRAM_MIN_BLOCKS) throw SkipTest(vram_skip_alloc(tally.reason));

  held.slice.assign(VRAM_SLICE_WORDS, 0);
  std::span<std::uint32_t> slice(held.slice);
  std::int64_t written = 0, read = 0;
  double write_s = 0, read_s = 0;

  auto low_ram = [&] {
    const auto phys = mem.free_phys_mb();
    if (phys && *phys < PHYS_STOP_MB) throw MemoryShortage{};
  };
  auto shrink = [&](const char* why) {
    // Blocks go from the end, so the indices of those kept do not change.
    const std::int64_t keep = std::max<std::int64_t>(0, tally.shrink_target());
    blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(keep), blocks.end());
    blocks.shrink_to_fit();
    clear_errors();
    // The reduction note goes to the event log; the report carries the
    // reason in "Motivo do limite".
    const std::size_t before = tally.notes.size();
    auto log_note = [&] {
      if (tally.notes.size() > before) env.log("VRAM: " + tally.notes.back());
    };
    try {
      tally.shrunk(keep, why);
    } catch (...) {
      log_note();
      throw;
    }
    log_note();
  };

  std::int64_t counter = 0;
  do {
    const std::string_view name = VRAM_PATTERNS[static_cast<std::size_t>(counter % 7)];
    const std::int64_t p = counter / 7;
    ++counter;

    bool ok = true;
    double t0 = mono();
    try {
      for (std::size_t i = 0; i < blocks.size(); ++i) {
        env.check_abort();
        low_ram();
        PatternWords words = pattern_words(name, static_cast<std::int64_t>(i), p, VRAM_BLOCK_WORDS);
        glBindBuffer(GL_COPY_WRITE_BUFFER, blocks[i].id());
        for (std::size_t s = 0; s < VRAM_SLICES; ++s)
          glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(s * SLICE_BYTES),
                          static_cast<GLsizeiptr>(SLICE_BYTES), words->data() + s * VRAM_SLICE_WORDS);
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
        words.reset();
        written += VRAM_BLOCK_BYTES;
        env.tick(mono() - start, dur);
      }
      glFinish();
      if (error_pending()) throw MemoryShortage{};
    } catch (const MemoryShortage&) {
      ok = false;
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    write_s += mono() - t0;
    if (!ok) {
      shrink(WHY_WRITE);
      tally.pass_failed();
      continue;
    }

    t0 = mono();
    try {
      for (std::size_t i = 0; i < blocks.size(); ++i) {
        env.check_abort();
        low_ram();
        PatternWords expected = pattern_words(name, static_cast<std::int64_t>(i), p, VRAM_BLOCK_WORDS);
        std::int64_t nbad = 0;
        std::size_t first = 0;
        std::uint32_t exp = 0, got = 0;
        for (std::size_t s = 0; s < VRAM_SLICES; ++s) {
          const std::size_t w0 = s * VRAM_SLICE_WORDS;
          auto words = read_slice(blocks[i], slice, SLICE_BYTES, s * SLICE_BYTES);
          if (hooks.readback) hooks.readback(static_cast<std::int64_t>(i), w0, words);
          const std::uint32_t* want = expected->data() + w0;
          if (std::memcmp(words.data(), want, SLICE_BYTES) == 0) continue;
          for (std::size_t k = 0; k < words.size(); ++k) {
            if (words[k] == want[k]) continue;
            if (nbad++ == 0) {
              first = w0 + k;
              exp = want[k];
              got = words[k];
            }
          }
        }
        glBindBuffer(GL_COPY_READ_BUFFER, 0);
        expected.reset();
        read += VRAM_BLOCK_BYTES;
        ++log.checks;
        if (nbad) {
          const std::int64_t off = static_cast<std::int64_t>(i) * VRAM_BLOCK_BYTES +
                                   4 * static_cast<std::int64_t>(first);
          log.fail(fmt::format(
              "padrão '{}', bloco {}: {} palavra(s) divergentes; primeiro no byte {} (esperado "
              "0x{:08x}, lido 0x{:08x})",
              name, i, nbad, off, exp, got));
        }
        env.tick(mono() - start, dur);
      }
      if (error_pending()) throw MemoryShortage{};
    } catch (const MemoryShortage&) {
      ok = false;
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    read_s += mono() - t0;
    if (!ok) {
      shrink(WHY_READ);
      tally.pass_failed();
      continue;
    }
    tally.pass_completed(name);
  } while (mono() < start + dur);

  const std::int64_t allocated = static_cast<std::int64_t>(blocks.size()) * VRAM_BLOCK_MB;
  TestOutput out;
  out.fps = std::nullopt;
  out.series_label = "";
  out.metrics["VRAM alocada e testada"] = fmt::format("{} MB", allocated);
  out.metrics["Motivo do limite"] = tally.reason;
  out.metrics["Passadas de padrão concluídas"] = tally.completed_text();
  out.metrics["Dados escritos / lidos"] =
      fmt::format("{:.0f} GB / {:.0f} GB", double(written) / 1e9, double(read) / 1e9);
  out.metrics["Velocidade de upload (CPU→GPU)"] =
      fmt::format("{:.1f} GB/s", double(written) / 1e9 / std::max(write_s, 1e-9));
  out.metrics["Velocidade de leitura (GPU→CPU)"] =
      fmt::format("{:.1f} GB/s", double(read) / 1e9 / std::max(read_s, 1e-9));
  if (!env.vram_total_mb)
    out.warnings.push_back(
        "VRAM total desconhecida (sem NVML); limite padrão de 2048 MB. Use --vram-limit-mb.");
  if (env.vram_total_mb && double(allocated) < 0.6 * double(*env.vram_total_mb))
    env.log(fmt::format(
        "VRAM: foram testados {} MB de {} MB. Para cobrir 100% da VRAM use também o "
        "memtest_vulkan (Programas externos).",
        allocated, *env.vram_total_mb));
  VerifyReport r = log.report();
  out.verificacao = r.verificacao;
  out.errors = r.errors;
  return out;
}

}  // namespace orv
