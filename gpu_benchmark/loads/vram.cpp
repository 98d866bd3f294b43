// VRAM integrity and capacity. Every host pass writes one pattern into
// every block from the host and reads it all back in 4 MiB slices into one
// reusable array; a differing word is a failure with its byte offset. When
// the PC runs short of memory mid-pass (drivers that back or shadow VRAM
// with system RAM), the area shrinks instead of the test failing.
//
// The host round trip runs at the bus's speed, a tenth or less of what the
// card's own memory bus does, and many memory faults only show at full
// speed. So once the host passes have been over every pattern (or half the
// segment is gone), the rest of the segment goes to passes the card does
// itself: a compute dispatch writes each block, another re-reads and checks
// it, and only a summary of the differences comes back.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/errors.hpp"
#include "core/vram_errors.hpp"
#include "loads/gpu_check.hpp"
#include "loads/vram.hpp"
#include "loads/vram_gpu.hpp"
#include "render/env.hpp"
#include "render/glfw.hpp"
#include "render/verify.hpp"
#include "render/window.hpp"

namespace orv {

namespace {

constexpr const char* WHY_WRITE = "o driver/Windows ficou sem memória do PC durante a gravação";
constexpr const char* WHY_READ = "o driver/Windows ficou sem memória do PC durante a leitura";
constexpr const char* GPU_SKIP_NOTE = "não executadas: requer OpenGL 4.3 (compute shaders)";
constexpr std::size_t SLICE_BYTES = VRAM_SLICE_WORDS * 4;

// Raised inside a phase when the PC's memory runs short.
struct MemoryShortage {};

bool error_pending() { return glGetError() != GL_NO_ERROR; }

void clear_errors() {
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// What the context offers for giving blocks their storage, asked once.
struct StorageCalls {
  bool immutable = epoxy_gl_version() >= 44 || epoxy_has_gl_extension("GL_ARB_buffer_storage");
  bool clear = epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_ARB_clear_buffer_object");
};

// Gives the block bound to GL_COPY_WRITE_BUFFER its 64 MiB and has the card
// write all of it at once. Immutable storage without client-storage hints
// keeps the driver from parking the block in system memory, and writing it
// now makes a driver that commits memory lazily refuse an overcommitted
// block here rather than as a PC memory shortage halfway through a pass.
// Returns false when the driver refused the storage.
bool give_storage(const StorageCalls& calls, const Buffer* previous, std::span<const std::uint32_t> zeros) {
  if (calls.immutable)
    glBufferStorage(GL_COPY_WRITE_BUFFER, VRAM_BLOCK_BYTES, nullptr, GL_DYNAMIC_STORAGE_BIT);
  else
    glBufferData(GL_COPY_WRITE_BUFFER, VRAM_BLOCK_BYTES, nullptr, GL_DYNAMIC_DRAW);
  if (glGetError() != GL_NO_ERROR) return false;
  if (calls.clear) {
    glClearBufferData(GL_COPY_WRITE_BUFFER, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, nullptr);
  } else if (previous) {
    glBindBuffer(GL_COPY_READ_BUFFER, previous->id());
    glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, VRAM_BLOCK_BYTES);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
  } else {
    for (std::size_t s = 0; s < VRAM_SLICES; ++s)
      glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(s * SLICE_BYTES),
                      static_cast<GLsizeiptr>(SLICE_BYTES), zeros.data());
  }
  return true;
}

// A second thread for the host passes: it generates or compares one slice
// while this thread moves the next one through the driver, or reads and
// compares slices of its own through a second context, so pattern work and
// transfers overlap (where that pays, see OverlapChoice). One job at a
// time; every start() is followed by wait() before the job's data may go.
// A context a job made current is released when the thread ends.
class SliceHelper {
 public:
  void start(std::function<void()> job) {
    {
      std::lock_guard lk(mu_);
      job_ = std::move(job);
      done_.store(false, std::memory_order_relaxed);
      posted_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
  }
  // Waits for the job; a failure inside it is raised here.
  void wait() {
    spin_until([&] { return done_.load(std::memory_order_acquire); });
    std::unique_lock lk(mu_);
    finished_.wait(lk, [&] { return done_.load(std::memory_order_relaxed); });
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }
  // For ways out through an exception: waits without raising.
  void settle() noexcept {
    std::unique_lock lk(mu_);
    finished_.wait(lk, [&] { return done_.load(std::memory_order_relaxed); });
    error_ = nullptr;
  }

 private:
  // A slice's job takes a fraction of a millisecond, and waking a thread
  // that went to sleep can take as long as the job (more on a virtual
  // machine): each side first watches for the other for a moment, then
  // sleeps as usual.
  static constexpr std::chrono::microseconds SPIN{500};
  template <class Ready>
  static void spin_until(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + SPIN;
    while (!ready() && std::chrono::steady_clock::now() < until) {
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
      __builtin_ia32_pause();
#endif
    }
  }

  void run(std::stop_token st) {
    for (;;) {
      spin_until([&] { return posted_.load(std::memory_order_acquire) || st.stop_requested(); });
      std::unique_lock lk(mu_);
      if (!wake_.wait(lk, st, [&] { return posted_.load(std::memory_order_relaxed); })) {
        if (glfwGetCurrentContext()) glfwMakeContextCurrent(nullptr);
        return;
      }
      posted_.store(false, std::memory_order_relaxed);
      auto job = std::exchange(job_, nullptr);
      lk.unlock();
      std::exception_ptr err;
      try {
        job();
      } catch (...) {
        err = std::current_exception();
      }
      lk.lock();
      error_ = err;
      done_.store(true, std::memory_order_release);
      lk.unlock();
      finished_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable_any wake_;
  std::condition_variable finished_;
  std::function<void()> job_;
  std::atomic<bool> posted_{false}, done_{true};
  std::exception_ptr error_;
  std::jthread thread_{[this](std::stop_token st) { run(st); }};  // last: uses the members above
};

// How the host passes pair the driver's transfers with the pattern work:
// overlapped (the helper works beside this thread) or in turn on this
// thread. Overlapped writing: the helper generates the next slice while the
// driver takes this one. Overlapped reading: with a second context the
// helper reads and compares every other slice itself, each thread comparing
// words still in its own cache; without one it compares the slice before
// the one the driver is reading. Overlapping wins where the driver waits on
// the bus for a card's transfer, or where the two threads' copies share the
// memory bus well; where handing words from one processor's cache to
// another's costs more than the comparison (a card that uses the PC's
// memory, a virtual machine) taking turns is faster. The first blocks of a
// phase try both in alternation (the first one overlapped), and the rest
// keep the faster.
class OverlapChoice {
 public:
  bool overlap() const { return decided_ ? chosen_ : (tried_[0] + tried_[1]) % 2 == 0; }
  void timed(bool overlapped, double seconds) {
    if (decided_) return;
    const int k = overlapped ? 1 : 0;
    spent_[k] += seconds;
    ++tried_[k];
    if (tried_[0] >= TRIES && tried_[1] >= TRIES) {
      decided_ = true;
      chosen_ = spent_[1] / tried_[1] < spent_[0] / tried_[0];
    }
  }
  std::optional<bool> chosen() const { return decided_ ? std::optional<bool>(chosen_) : std::nullopt; }

 private:
  static constexpr int TRIES = 2;
  double spent_[2] = {0, 0};
  int tried_[2] = {0, 0};
  bool decided_ = false, chosen_ = false;
};

// Everything a run holds, released on every way out: the blocks, the host
// arrays, the GPU passes' programs, the GPU's queue and the error state (a
// handled out-of-memory refusal must not fail the segment afterwards).
struct Held {
  std::vector<Buffer> blocks;
  std::vector<std::uint32_t> slice, slice2;      // read-back landing places
  std::vector<std::uint32_t> pattern, pattern2;  // slices of the pattern being written
  std::optional<VramGpuPasses> gpu;
  std::optional<SliceHelper> helper;
  SharedContext helper_context;  // the helper's own, for reading beside this thread
  ~Held() {
    helper.reset();  // joins: no job may outlive the arrays, nor hold the context
    helper_context.reset();
    gpu.reset();
    blocks.clear();
    blocks.shrink_to_fit();
    std::vector<std::uint32_t>().swap(slice);
    std::vector<std::uint32_t>().swap(slice2);
    std::vector<std::uint32_t>().swap(pattern);
    std::vector<std::uint32_t>().swap(pattern2);
    if (gl_context_current()) {
      glFinish();
      clear_errors();
    }
  }
};

std::string mismatch_text(std::string_view name, std::int64_t block, std::int64_t nbad,
                          std::int64_t off, std::uint32_t exp, std::uint32_t got) {
  return fmt::format(
      "padrão '{}', bloco {}: {} palavra(s) divergentes; primeiro no byte {} (esperado 0x{:08x}, "
      "lido 0x{:08x})",
      name, block, nbad, off, exp, got);
}

std::string intermittent_text(std::string_view name, std::int64_t block) {
  return fmt::format(
      "padrão '{}', bloco {}: palavra(s) divergentes na verificação que não se repetiram ao reler "
      "o bloco (falha intermitente) — passagem na GPU",
      name, block);
}

std::span<const std::uint8_t> word_bytes(std::span<const std::uint32_t> words) {
  return {reinterpret_cast<const std::uint8_t*>(words.data()), words.size_bytes()};
}

double gbs(std::int64_t bytes, double seconds) {
  return double(bytes) / 1e9 / std::max(seconds, 1e-9);
}

// Reads `nbytes` at byte `offset` of `buffer` straight into `dest` (which
// must hold them) and returns the words read.
std::span<std::uint32_t> read_slice(const Buffer& buffer, std::span<std::uint32_t> dest,
                                     std::size_t nbytes, std::size_t offset) {
  glBindBuffer(GL_COPY_READ_BUFFER, buffer.id());
  glGetBufferSubData(GL_COPY_READ_BUFFER, static_cast<GLintptr>(offset),
                     static_cast<GLsizeiptr>(nbytes), dest.data());
  return dest.first(nbytes / 4);
}

}  // namespace

std::string pending_gl_error(const GlContext& ctx) {
  try {
    return ctx.error();
  } catch (...) {
    return "GL_NO_ERROR";
  }
}

namespace {

// What one thread's comparisons of a block found: the differing words and
// the first of them.
struct Findings {
  VramBlockErrors bad;
  std::uint32_t exp = 0, got = 0;
};

// Compares the words of the slice at word w0 of block bi against the
// pattern. A slice that differs is regenerated once into `scratch` (the
// write slices are free while reading), not word by word: a dead chip
// fails whole.
void compare_slice(std::size_t kind, std::int64_t bi, std::int64_t p, std::span<const std::uint32_t> words,
                   std::size_t w0, Findings& f, std::span<std::uint32_t> scratch) {
  if (matches_pattern(kind, bi, p, w0, words)) return;
  std::span<std::uint32_t> expected = scratch.first(words.size());
  fill_pattern(kind, bi, p, w0, expected);
  for (std::size_t k = 0; k < words.size(); ++k) {
    const std::uint32_t want = expected[k];
    if (words[k] == want) continue;
    if (f.bad.palavras == 0) {
      f.exp = want;
      f.got = words[k];
    }
    f.bad.add(bi * VRAM_BLOCK_BYTES + 4 * static_cast<std::int64_t>(w0 + k), want, words[k]);
  }
}

// The proof runs on the first 256 KiB of the slice: the same comparison
// over the same kind of words, without two fresh 4 MiB copies whose page
// faults cost some 30 ms, a tenth of a short read phase.
constexpr std::size_t HOST_PROOF_WORDS = 65536;

// One run of the test, phase by phase: the blocks allocated, the host
// passes, the card's passes, the output.
class VramRun {
 public:
  VramRun(Env& env, double dur, const VramHooks& hooks)
      : env_(env),
        dur_(dur),
        hooks_(hooks),
        mem_(hooks.memory),
        sizing_(vram_sizing(env.vram_limit_mb, env.vram_total_mb, mem_.free_phys_mb())),
        tally_(sizing_.blocks, fmt::format("limite de {} MB atingido", sizing_.limit_mb)),
        log_(env) {}

  TestOutput run();

 private:
  void allocate_blocks();
  void prepare_card_passes();
  void prepare_host_arrays();
  void host_passes();
  void card_passes();
  TestOutput output();

  void low_ram() const;
  void shrink(const char* why);
  // Runs one phase; false when the PC's memory ran short in it.
  template <class Body>
  bool phase(Body&& body, double& seconds);

  std::vector<std::uint32_t> planted_words(std::vector<std::uint8_t>& planted) const;
  void prove_host(std::span<const std::uint32_t> slice, std::size_t kind, std::int64_t bi, std::int64_t p,
                  std::size_t w0);
  bool prove_gpu(VramGpuPasses& gpu, const Buffer& block, std::size_t kind, std::int64_t p);

  void host_write(std::size_t kind, std::int64_t p);
  void upload_generated(std::size_t kind, std::int64_t bi, std::int64_t p);
  void host_read(std::string_view name, std::size_t kind, std::int64_t p);
  using AfterCompare = std::function<void(std::span<const std::uint32_t> words, std::size_t w0)>;
  void read_in_turn(const Buffer& block, std::int64_t bi, std::size_t kind, std::int64_t p, Findings& mine,
                    const AfterCompare& after_compare);
  void read_with_two_readers(const Buffer& block, std::int64_t bi, std::size_t kind, std::int64_t p,
                             Findings& mine, const AfterCompare& after_compare);
  void read_pipelined(const Buffer& block, std::int64_t bi, std::size_t kind, std::int64_t p, Findings& mine,
                      const AfterCompare& after_compare);
  void seen(std::int64_t bi, std::size_t w0, std::span<std::uint32_t> words);

  void card_write(VramGpuPasses& gpu, std::size_t kind, std::int64_t p);
  std::vector<GpuBlockCheck> card_check(VramGpuPasses& gpu, std::size_t kind, std::int64_t p);
  void record_card_findings(const std::vector<GpuBlockCheck>& found, std::string_view name, std::size_t kind,
                            std::int64_t p);
  void report_blocks(const std::function<void(const std::vector<GLuint>&)>& hook) const;

  Env& env_;
  const double dur_;
  const VramHooks& hooks_;
  const MemoryProbe& mem_;
  const VramSizing sizing_;
  VramTally tally_;
  VramTally gpu_passes_{0, ""};
  double start_ = 0;
  VerifyLog log_;
  // Test hooks may keep state of their own: the two readers take turns
  // calling them.
  std::mutex hook_mu_;
  Held held_;
  std::vector<Buffer>& blocks_ = held_.blocks;
  const StorageCalls storage_calls_;
  std::string gpu_note_;
  VramFigures fig_;
  VramErrorSummary errors_;
  OverlapChoice write_choice_, read_choice_;
  // Each comparison proves once, on words read back clean, that it reports
  // a copy of them with one bit flipped.
  bool host_proved_ = false, gpu_proved_ = false;
};

TestOutput VramRun::run() {
  set_title_suffix(env_.win, "VRAM");
  start_ = mono();
  allocate_blocks();
  prepare_card_passes();
  prepare_host_arrays();
  host_passes();
  if (held_.gpu) card_passes();
  return output();
}

void VramRun::allocate_blocks() {
  // Errors left by earlier work would read as a refusal of the first block.
  clear_errors();
  held_.slice.assign(VRAM_SLICE_WORDS, 0);
  for (std::int64_t i = 0; i < sizing_.blocks; ++i) {
    env_.check_abort();
    const std::int64_t n = i + 1;
    const auto phys = mem_.free_phys_mb();
    if (phys && *phys < PHYS_ALLOC_MB && i > 0) {
      tally_.reason = "RAM do PC quase esgotada (o driver usa RAM junto com a VRAM)";
      break;
    }
    const auto host = mem_.free_host_mb();
    if (host && *host < HOST_RESERVE_MB) {
      tally_.reason = "memória do PC quase esgotada (o driver reserva RAM junto com a VRAM)";
      break;
    }
    Buffer b;
    bool refused = false;
    try {
      b = Buffer::create();
      glBindBuffer(GL_COPY_WRITE_BUFFER, b.id());
      refused = !give_storage(storage_calls_, blocks_.empty() ? nullptr : &blocks_.back(), held_.slice);
      if (hooks_.after_alloc) hooks_.after_alloc(n);
      glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    } catch (const std::exception& e) {
      glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
      tally_.reason = fmt::format("falha de alocação no bloco {}: {}", n, e.what());
      break;
    }
    if (error_pending() || refused) {
      b.release();
      clear_errors();
      tally_.reason = fmt::format("driver recusou o bloco {} (memória cheia)", n);
      break;
    }
    blocks_.push_back(std::move(b));
  }
  tally_.blocks = static_cast<std::int64_t>(blocks_.size());
  if (tally_.blocks < VRAM_MIN_BLOCKS) throw SkipTest(vram_skip_alloc(tally_.reason));
}

// The card's own passes need compute shaders; without them the host
// passes fill the whole segment.
void VramRun::prepare_card_passes() {
  if (!env_.gl43) {
    gpu_note_ = GPU_SKIP_NOTE;
  } else {
    try {
      held_.gpu.emplace(blocks_.size(), VRAM_BLOCK_WORDS);
    } catch (const std::exception& e) {
      gpu_note_ = fmt::format("não executadas: {}", e.what());
      clear_errors();
    }
  }
  if (!gpu_note_.empty()) env_.log("VRAM: passagens na GPU " + gpu_note_);
}

void VramRun::prepare_host_arrays() {
  held_.pattern.assign(VRAM_SLICE_WORDS, 0);
  held_.pattern2.assign(VRAM_SLICE_WORDS, 0);
  held_.slice2.assign(VRAM_SLICE_WORDS, 0);
  held_.helper.emplace();
  if (hooks_.helper_context) held_.helper_context = create_shared_context(env_.win);
  if (held_.helper_context) {
    // Made current on the helper once, for the whole run; a context that
    // will not become current there is as good as none (a GL call without
    // one would end the process).
    bool bound = false;
    held_.helper->start([&] {
      glfwMakeContextCurrent(held_.helper_context.get());
      bound = glfwGetCurrentContext() == held_.helper_context.get();
    });
    held_.helper->wait();
    if (!bound) held_.helper_context.reset();
  }
}

void VramRun::low_ram() const {
  const auto phys = mem_.free_phys_mb();
  if (phys && *phys < PHYS_STOP_MB) throw MemoryShortage{};
}

void VramRun::shrink(const char* why) {
  // Blocks go from the end, so the indices of those kept do not change.
  const std::int64_t keep = std::max<std::int64_t>(0, tally_.shrink_target());
  blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(keep), blocks_.end());
  blocks_.shrink_to_fit();
  clear_errors();
  // The reduction note goes to the event log; the report carries the
  // reason in "Motivo do limite".
  const std::size_t before = tally_.notes.size();
  auto log_note = [&] {
    if (tally_.notes.size() > before) env_.log("VRAM: " + tally_.notes.back());
  };
  try {
    tally_.shrunk(keep, why);
  } catch (...) {
    log_note();
    throw;
  }
  log_note();
}

template <class Body>
bool VramRun::phase(Body&& body, double& seconds) {
  const double t0 = mono();
  bool ok = true;
  try {
    body();
  } catch (const MemoryShortage&) {
    ok = false;
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  seconds += mono() - t0;
  return ok;
}

std::vector<std::uint32_t> VramRun::planted_words(std::vector<std::uint8_t>& planted) const {
  std::vector<std::uint32_t> words(planted.size() / 4);
  std::memcpy(words.data(), planted.data(), words.size() * 4);
  if (hooks_.planted) hooks_.planted(words);
  return words;
}

void VramRun::prove_host(std::span<const std::uint32_t> slice, std::size_t kind, std::int64_t bi,
                         std::int64_t p, std::size_t w0) {
  host_proved_ = true;
  const auto words = slice.first(std::min(slice.size(), HOST_PROOF_WORDS));
  log_.prove_detector(word_bytes(words), words.size() * 2, [&](std::vector<std::uint8_t>& planted) {
    return !matches_pattern(kind, bi, p, w0, planted_words(planted));
  });
}

// The card's check proves itself on a copy of the first words of block 0;
// false while that block did not read back clean.
bool VramRun::prove_gpu(VramGpuPasses& gpu, const Buffer& block, std::size_t kind, std::int64_t p) {
  std::vector<std::uint32_t> words(VramGpuPasses::COPY_WORDS);
  glBindBuffer(GL_COPY_READ_BUFFER, block.id());
  glGetBufferSubData(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(words.size() * 4), words.data());
  glBindBuffer(GL_COPY_READ_BUFFER, 0);
  if (!matches_pattern(kind, 0, p, 0, words)) return false;
  log_.prove_detector(word_bytes(words), words.size() * 2, [&](std::vector<std::uint8_t>& planted) {
    return gpu.count_differences(planted_words(planted), 0, kind, p) == 1;
  });
  return true;
}

void VramRun::host_write(std::size_t kind, std::int64_t p) {
  std::span<std::uint32_t> pattern(held_.pattern);
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    env_.check_abort();
    low_ram();
    const auto bi = static_cast<std::int64_t>(i);
    // The constants come from the process-wide cache; "walking" repeats
    // every 32 words, so one slice serves the whole block; the others are
    // generated slice by slice into one reusable array.
    PatternWords constant;
    const std::uint32_t* src = pattern.data();
    const bool per_slice = kind == 4 || kind == 6;
    if (kind < 4) {
      constant = pattern_words(VRAM_PATTERNS[kind], bi, p, VRAM_SLICE_WORDS);
      src = constant->data();
    } else if (!per_slice) {
      fill_pattern(kind, bi, p, 0, pattern);
    }
    glBindBuffer(GL_COPY_WRITE_BUFFER, blocks_[i].id());
    if (!per_slice) {
      for (std::size_t s = 0; s < VRAM_SLICES; ++s)
        glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(s * SLICE_BYTES),
                        static_cast<GLsizeiptr>(SLICE_BYTES), src);
    } else {
      upload_generated(kind, bi, p);
    }
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    fig_.host_written += VRAM_BLOCK_BYTES;
    env_.tick(mono() - start_, dur_);
  }
  glFinish();
  if (error_pending()) throw MemoryShortage{};
}

// A pattern generated slice by slice into the bound block.
void VramRun::upload_generated(std::size_t kind, std::int64_t bi, std::int64_t p) {
  SliceHelper& helper = *held_.helper;
  const bool overlapped = write_choice_.overlap();
  const double t0 = mono();
  std::uint32_t* cur = held_.pattern.data();
  std::uint32_t* next = held_.pattern2.data();
  auto upload = [&](std::size_t s, const std::uint32_t* words) {
    glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(s * SLICE_BYTES),
                    static_cast<GLsizeiptr>(SLICE_BYTES), words);
  };
  if (!overlapped) {
    for (std::size_t s = 0; s < VRAM_SLICES; ++s) {
      fill_pattern(kind, bi, p, s * VRAM_SLICE_WORDS, {cur, VRAM_SLICE_WORDS});
      upload(s, cur);
    }
  } else {
    // The helper generates slice s + 1 while the driver takes slice s.
    fill_pattern(kind, bi, p, 0, {cur, VRAM_SLICE_WORDS});
    try {
      for (std::size_t s = 0; s < VRAM_SLICES; ++s) {
        const bool more = s + 1 < VRAM_SLICES;
        if (more)
          helper.start([=] { fill_pattern(kind, bi, p, (s + 1) * VRAM_SLICE_WORDS, {next, VRAM_SLICE_WORDS}); });
        upload(s, cur);
        if (more) helper.wait();
        std::swap(cur, next);
      }
    } catch (...) {
      helper.settle();
      throw;
    }
  }
  write_choice_.timed(overlapped, mono() - t0);
}

void VramRun::seen(std::int64_t bi, std::size_t w0, std::span<std::uint32_t> words) {
  if (!hooks_.readback) return;
  std::lock_guard lk(hook_mu_);
  hooks_.readback(bi, w0, words);
}

// Reads and compares the slices of one block one after the other.
void VramRun::read_in_turn(const Buffer& block, std::int64_t bi, std::size_t kind, std::int64_t p, Findings& mine,
                           const AfterCompare& after_compare) {
  std::span<std::uint32_t> cur(held_.slice), scratch(held_.pattern);
  for (std::size_t s = 0; s < VRAM_SLICES; ++s) {
    const std::size_t w0 = s * VRAM_SLICE_WORDS;
    read_slice(block, cur, SLICE_BYTES, s * SLICE_BYTES);
    seen(bi, w0, cur);
    compare_slice(kind, bi, p, cur, w0, mine, scratch);
    after_compare(cur, w0);
  }
}

// The helper reads and compares the odd slices through its own context
// while this thread does the even ones.
void VramRun::read_with_two_readers(const Buffer& block, std::int64_t bi, std::size_t kind, std::int64_t p,
                                    Findings& mine, const AfterCompare& after_compare) {
  std::span<std::uint32_t> cur(held_.slice), next(held_.slice2);
  std::span<std::uint32_t> scratch(held_.pattern), scratch2(held_.pattern2);
  Findings side{VramBlockErrors{VRAM_PASS_HOST, mine.bad.padrao, bi}};
  held_.helper->start([&, next, scratch2] {
    for (std::size_t s = 1; s < VRAM_SLICES; s += 2) {
      const std::size_t w0 = s * VRAM_SLICE_WORDS;
      read_slice(block, next, SLICE_BYTES, s * SLICE_BYTES);
      seen(bi, w0, next);
      compare_slice(kind, bi, p, next, w0, side, scratch2);
    }
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    // Errors are per context: a shortage in the helper's reads is
    // the read phase's too.
    if (error_pending()) {
      clear_errors();
      throw MemoryShortage{};
    }
  });
  try {
    for (std::size_t s = 0; s < VRAM_SLICES; s += 2) {
      const std::size_t w0 = s * VRAM_SLICE_WORDS;
      read_slice(block, cur, SLICE_BYTES, s * SLICE_BYTES);
      seen(bi, w0, cur);
      compare_slice(kind, bi, p, cur, w0, mine, scratch);
      after_compare(cur, w0);
    }
  } catch (...) {
    held_.helper->settle();
    throw;
  }
  held_.helper->wait();
  if (side.bad.palavras != 0 &&
      (mine.bad.palavras == 0 || side.bad.primeiro_byte < mine.bad.primeiro_byte)) {
    mine.exp = side.exp;
    mine.got = side.got;
  }
  mine.bad.merge(side.bad);
}

// The helper compares slice s while the driver reads slice s + 1.
void VramRun::read_pipelined(const Buffer& block, std::int64_t bi, std::size_t kind, std::int64_t p, Findings& mine,
                             const AfterCompare& after_compare) {
  std::span<std::uint32_t> cur(held_.slice), next(held_.slice2);
  const std::span<std::uint32_t> scratch(held_.pattern);
  read_slice(block, cur, SLICE_BYTES, 0);
  try {
    for (std::size_t s = 0; s < VRAM_SLICES; ++s) {
      const std::size_t w0 = s * VRAM_SLICE_WORDS;
      seen(bi, w0, cur);
      held_.helper->start([=, &mine] { compare_slice(kind, bi, p, cur, w0, mine, scratch); });
      if (s + 1 < VRAM_SLICES) read_slice(block, next, SLICE_BYTES, (s + 1) * SLICE_BYTES);
      held_.helper->wait();
      after_compare(cur, w0);
      std::swap(cur, next);
    }
  } catch (...) {
    held_.helper->settle();
    throw;
  }
}

void VramRun::host_read(std::string_view name, std::size_t kind, std::int64_t p) {
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    env_.check_abort();
    low_ram();
    const auto bi = static_cast<std::int64_t>(i);
    Findings mine{VramBlockErrors{VRAM_PASS_HOST, std::string(name), bi}};
    // The one-time detector proof is left out of the timing that chooses
    // how to pair reading and comparing.
    const bool overlapped = read_choice_.overlap();
    const double t0 = mono();
    double proof_s = 0;
    auto after_compare = [&](std::span<const std::uint32_t> words, std::size_t w0) {
      if (host_proved_ || mine.bad.palavras != 0) return;
      const double t = mono();
      prove_host(words, kind, bi, p, w0);
      proof_s += mono() - t;
    };
    if (!overlapped)
      read_in_turn(blocks_[i], bi, kind, p, mine, after_compare);
    else if (held_.helper_context)
      read_with_two_readers(blocks_[i], bi, kind, p, mine, after_compare);
    else
      read_pipelined(blocks_[i], bi, kind, p, mine, after_compare);
    read_choice_.timed(overlapped, mono() - t0 - proof_s);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    fig_.host_read += VRAM_BLOCK_BYTES;
    ++log_.checks;
    if (mine.bad.palavras) {
      log_.fail(mismatch_text(name, bi, mine.bad.palavras, mine.bad.primeiro_byte, mine.exp, mine.got));
      errors_.add_block(std::move(mine.bad));
    }
    env_.tick(mono() - start_, dur_);
  }
  if (error_pending()) throw MemoryShortage{};
}

void VramRun::host_passes() {
  std::int64_t counter = 0;
  const double host_start = mono();
  do {
    const std::size_t kind = static_cast<std::size_t>(counter % 7);
    const std::string_view name = VRAM_PATTERNS[kind];
    const std::int64_t p = counter / 7;
    ++counter;
    if (!phase([&] { host_write(kind, p); }, fig_.host_write_s)) {
      shrink(WHY_WRITE);
      tally_.pass_failed();
      continue;
    }
    errors_.add_pass(VRAM_PASS_HOST, std::string(name));
    if (!phase([&] { host_read(name, kind, p); }, fig_.host_read_s)) {
      shrink(WHY_READ);
      tally_.pass_failed();
      continue;
    }
    tally_.pass_completed(name);
  } while (mono() < start_ + dur_ &&
           !(held_.gpu && (counter >= 7 || mono() >= start_ + dur_ / 2)));
  fig_.host_share_s = mono() - host_start;
}

// The blocks' buffer names, handed to a test hook.
void VramRun::report_blocks(const std::function<void(const std::vector<GLuint>&)>& hook) const {
  std::vector<GLuint> names;
  for (const Buffer& b : blocks_) names.push_back(b.id());
  hook(names);
}

void VramRun::card_write(VramGpuPasses& gpu, std::size_t kind, std::int64_t p) {
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    env_.check_abort();
    low_ram();
    gpu.write(blocks_[i].id(), static_cast<std::int64_t>(i), kind, p);
    fig_.gpu_written += VRAM_BLOCK_BYTES;
    env_.tick(mono() - start_, dur_);
  }
  glFinish();
  if (error_pending()) throw MemoryShortage{};
}

std::vector<GpuBlockCheck> VramRun::card_check(VramGpuPasses& gpu, std::size_t kind, std::int64_t p) {
  const std::size_t n = blocks_.size();
  gpu.reset(n);
  // Checked in the reverse order of writing: the first block written has
  // waited longest when it is read again.
  for (std::size_t r = n; r-- > 0;) {
    env_.check_abort();
    low_ram();
    gpu.check(blocks_[r].id(), static_cast<std::int64_t>(r), kind, p);
    fig_.gpu_checked += VRAM_BLOCK_BYTES;
    env_.tick(mono() - start_, dur_);
  }
  if (hooks_.gpu_checked) report_blocks(hooks_.gpu_checked);
  std::vector<GpuBlockCheck> found = gpu.results(n);
  if (error_pending()) throw MemoryShortage{};
  return found;
}

void VramRun::record_card_findings(const std::vector<GpuBlockCheck>& found, std::string_view name,
                                   std::size_t kind, std::int64_t p) {
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    ++log_.checks;
    const GpuBlockCheck& c = found[i];
    const auto bi = static_cast<std::int64_t>(i);
    if (c.count == 0) {
      // Seen once and gone on the second look: a fault all the same.
      if (c.flagged) log_.fail(intermittent_text(name, bi));
      continue;
    }
    // The lowest differing word is known exactly; its value is read back
    // on its own (nothing has written the block since the check).
    std::uint32_t got = 0;
    glBindBuffer(GL_COPY_READ_BUFFER, blocks_[i].id());
    glGetBufferSubData(GL_COPY_READ_BUFFER, static_cast<GLintptr>(4 * std::size_t{c.first_word}), 4, &got);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    const std::uint32_t exp = pattern_word(kind, bi, p, c.first_word);
    VramBlockErrors bad{VRAM_PASS_GPU, std::string(name), bi};
    bad.palavras = c.count;
    bad.primeiro_byte = bi * VRAM_BLOCK_BYTES + 4 * std::int64_t{c.first_word};
    bad.ultimo_byte = bi * VRAM_BLOCK_BYTES + 4 * std::int64_t{c.last_word};
    bad.bits_ou = c.bits_or;
    bad.bits_e = c.bits_and;
    bad.subiram = c.rose;
    bad.desceram = c.fell;
    for (std::size_t b = 0; b < 32; ++b) bad.por_bit[b] = c.per_bit[b];
    log_.fail(mismatch_text(name, bi, c.count, bad.primeiro_byte, exp, got) + " — passagem na GPU");
    errors_.add_block(std::move(bad));
  }
}

void VramRun::card_passes() {
  VramGpuPasses& gpu = *held_.gpu;
  const double gpu_start = mono();
  std::int64_t gcounter = 0;
  do {
    const std::size_t gk = static_cast<std::size_t>(gcounter % 8);
    const std::string_view name = VRAM_GPU_PATTERNS[gk];
    const std::size_t kind = pattern_kind(name);
    const std::int64_t p = gcounter / 8;
    ++gcounter;
    if (!phase([&] { card_write(gpu, kind, p); }, fig_.gpu_write_s)) {
      shrink(WHY_WRITE);
      tally_.pass_failed();
      continue;
    }
    if (hooks_.gpu_written) report_blocks(hooks_.gpu_written);
    errors_.add_pass(VRAM_PASS_GPU, std::string(name));
    std::vector<GpuBlockCheck> found;
    if (!phase([&] { found = card_check(gpu, kind, p); }, fig_.gpu_check_s)) {
      shrink(WHY_READ);
      tally_.pass_failed();
      continue;
    }
    if (!gpu_proved_ && found[0].count == 0) gpu_proved_ = prove_gpu(gpu, blocks_[0], kind, p);
    record_card_findings(found, name, kind, p);
    gpu_passes_.pass_completed(name);
  } while (mono() < start_ + dur_);
  fig_.gpu_share_s = mono() - gpu_start;
  fig_.gpu_ran = true;
}

TestOutput VramRun::output() {
  const std::int64_t allocated = static_cast<std::int64_t>(blocks_.size()) * VRAM_BLOCK_MB;
  TestOutput out;
  out.fps = std::nullopt;
  out.series_label = "";
  out.metrics["VRAM alocada e testada"] = fmt::format("{} MB", allocated);
  out.metrics["Motivo do limite"] = tally_.reason;
  out.metrics["Passadas de padrão concluídas"] = tally_.completed_text();
  out.metrics["Dados escritos / lidos"] = fmt::format(
      "{:.0f} GB / {:.0f} GB", double(fig_.host_written) / 1e9, double(fig_.host_read) / 1e9);
  out.metrics["Velocidade de upload (CPU→GPU)"] =
      fmt::format("{:.1f} GB/s", gbs(fig_.host_written, fig_.host_write_s));
  out.metrics["Velocidade de leitura (GPU→CPU)"] =
      fmt::format("{:.1f} GB/s", gbs(fig_.host_read, fig_.host_read_s));
  if (fig_.gpu_ran) {
    out.metrics["Banda na GPU (escrita/verificação)"] =
        fmt::format("{:.1f} GB/s / {:.1f} GB/s", gbs(fig_.gpu_written, fig_.gpu_write_s),
                    gbs(fig_.gpu_checked, fig_.gpu_check_s));
    out.metrics["Passagens na GPU"] = gpu_passes_.completed_text();
    out.metrics["Dados verificados na GPU"] =
        fmt::format("{:.1f} GB", double(fig_.gpu_checked) / 1e9);
  } else {
    out.metrics["Passagens na GPU"] = gpu_note_;
  }
  out.warnings = vram_warnings(env_.vram_limit_mb, env_.vram_total_mb);
  if (env_.vram_total_mb && double(allocated) < 0.6 * double(*env_.vram_total_mb))
    env_.log(fmt::format(
        "VRAM: foram testados {} MB de {} MB. Para cobrir 100% da VRAM use também o "
        "memtest_vulkan (Programas externos).",
        allocated, *env_.vram_total_mb));
  if (errors_.blocos_com_erro > 0) {
    errors_.area_bytes = allocated * 1048576;
    out.extra[VRAM_ERRORS_KEY] = errors_;
  }
  VerifyReport r = log_.report();
  out.verificacao = r.verificacao;
  out.errors = r.errors;
  fig_.host_write_overlapped = write_choice_.chosen();
  fig_.host_read_overlapped = read_choice_.chosen();
  fig_.host_read_two_readers = held_.helper_context != nullptr;
  if (hooks_.figures) hooks_.figures(fig_);
  return out;
}

}  // namespace

TestOutput test_vram(Env& env, double dur) { return test_vram(env, dur, VramHooks{}); }

TestOutput test_vram(Env& env, double dur, const VramHooks& hooks) { return VramRun(env, dur, hooks).run(); }

}  // namespace orv
