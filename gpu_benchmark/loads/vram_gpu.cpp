#include "loads/vram_gpu.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "loads/gpu_check.hpp"
#include "orv_loads_embedded.hpp"

namespace orv {

namespace {

// A run is swept by 1024 invocations (the size every 4.3 context takes):
// fewer, larger work-groups keep each one's stretch of memory long, which
// is what a software renderer's prefetching and a card's memory pages both
// want.
constexpr std::uint32_t LOCAL_SIZE = 1024;
constexpr std::size_t RUN_WORDS = VramGpuPasses::RUN_WORDS;
constexpr std::size_t SLOT_WORDS = 64;  // per block: see vram_check_cs.glsl
constexpr std::size_t FLAG = 7;         // the slot's entry the sweep raises
constexpr std::uint32_t CHECK_STEPS = RUN_WORDS / (LOCAL_SIZE * 4);  // texels per invocation
// Odd multipliers that scatter the runs of a range: writing and checking
// visit the range in different orders, so neither is a linear sweep.
constexpr std::uint32_t WRITE_SCATTER = 0x9E3779B1u;
constexpr std::uint32_t CHECK_SCATTER = 0x85EBCA6Bu;

std::string program_source(std::string_view main_part, std::size_t kind, bool detail) {
  return fill_tokens(std::string("#version 430\n") + std::string(loads_glsl::vram_pattern_glsl) +
                         "\n" + std::string(main_part),
                     {{"%SAMPLES%", std::to_string(VRAM_GPU_SAMPLES)},
                      {"%KIND%", std::to_string(kind)},
                      {"%DETAIL%", detail ? "1" : "0"},
                      {"%LOCAL_SIZE%", std::to_string(LOCAL_SIZE)},
                      {"%RUN_WORDS%", std::to_string(RUN_WORDS)}});
}

// The longest range of a block that both the fill's storage buffer and the
// check's buffer texture can take at once: the whole block on every driver
// seen so far.
std::size_t largest_range_words(std::size_t block_words) {
  GLint64 max_bytes = 0;
  glGetInteger64v(GL_MAX_SHADER_STORAGE_BLOCK_SIZE, &max_bytes);
  GLint max_texels = 0;
  glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &max_texels);
  max_bytes = std::min<GLint64>(max_bytes, GLint64{max_texels} * 16);
  std::size_t words = block_words;
  while (words > RUN_WORDS && static_cast<GLint64>(words) * 4 > max_bytes) words /= 2;
  return words;
}

}  // namespace

VramGpuPasses::VramGpuPasses(std::size_t blocks, std::size_t block_words)
    : blocks_(blocks), block_words_(block_words), range_words_(largest_range_words(block_words)) {
  static_assert(RUN_WORDS % COPY_WORDS == 0, "the copy lies within one run");
  if (block_words % RUN_WORDS != 0)
    throw std::invalid_argument("bloco de VRAM fora do tamanho das passagens na GPU");
  // Every pattern's programs are built here: a driver that refuses one says so
  // before the passes start (the test then runs without them), and no
  // compile time lands inside a timed pass.
  for (std::size_t kind = 0; kind < fill_.size(); ++kind)
    for (Stage stage : {Stage::fill, Stage::sweep, Stage::record}) program(stage, kind);
  checked_.resize(blocks + 1);
  results_ = Buffer::create(GL_SHADER_STORAGE_BUFFER, (blocks + 1) * SLOT_WORDS * 4, nullptr,
                            GL_DYNAMIC_COPY);
  copy_ = Buffer::create(GL_SHADER_STORAGE_BUFFER, RUN_WORDS * 4, nullptr, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
  view_ = Texture::create();
}

const Program& VramGpuPasses::program(Stage stage, std::size_t kind) {
  Program& p = (stage == Stage::fill ? fill_ : stage == Stage::sweep ? sweep_ : record_).at(kind);
  if (!p)
    p = Program::compute(program_source(
        stage == Stage::fill ? loads_glsl::vram_fill_cs_glsl : loads_glsl::vram_check_cs_glsl, kind,
        stage == Stage::record));
  return p;
}

void VramGpuPasses::set_pattern(const Program& prog, std::int64_t i, std::size_t kind,
                                std::int64_t p, std::uint32_t group_mul, GLuint groups) {
  prog.use();
  const VramPatternKeys k = vram_pattern_keys(kind, i, p);
  glUniform1ui(prog.location("block"), static_cast<GLuint>(i));
  glUniform1ui(prog.location("key"), k.key);
  glUniform2ui(prog.location("seed"), k.seed_lo, k.seed_hi);
  glUniform1ui(prog.location("group_mul"), group_mul);
  // The mask stands for "modulo groups" only when groups is a power of two: 4096 groups give
  // 0xFFF. An odd multiplier then reaches each group exactly once.
  glUniform1ui(prog.location("group_mask"), groups - 1);
}

void VramGpuPasses::fill(GLuint buffer, std::size_t words, std::int64_t i, std::size_t kind,
                         std::int64_t p) {
  const std::size_t range = std::min(words, range_words_);
  const Program& prog = program(Stage::fill, kind);
  set_pattern(prog, i, kind, p, WRITE_SCATTER, static_cast<GLuint>(range / RUN_WORDS));
  const GLint first = prog.location("first_word");
  for (std::size_t w0 = 0; w0 < words; w0 += range) {
    glBindBufferRange(GL_SHADER_STORAGE_BUFFER, 0, buffer, static_cast<GLintptr>(w0 * 4),
                      static_cast<GLsizeiptr>(range * 4));
    glUniform1ui(first, static_cast<GLuint>(w0));
    glDispatchCompute(static_cast<GLuint>(range / RUN_WORDS), 1, 1);
  }
}

void VramGpuPasses::write(GLuint buffer, std::int64_t i, std::size_t kind, std::int64_t p) {
  fill(buffer, block_words_, i, kind, p);
}

void VramGpuPasses::view(GLuint buffer, std::size_t offset, std::size_t bytes) {
  glBindTexture(GL_TEXTURE_BUFFER, view_.id());
  if (buffer)
    glTexBufferRange(GL_TEXTURE_BUFFER, GL_RGBA32UI, buffer, static_cast<GLintptr>(offset),
                     static_cast<GLsizeiptr>(bytes));
  else
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32UI, 0);
  glBindTexture(GL_TEXTURE_BUFFER, 0);
  if (buffer)
    glBindImageTexture(0, view_.id(), 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA32UI);
  else
    glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA32UI);
}

namespace {

// Empties slots [first, first + n) of the result buffer.
void reset_slots(const Buffer& results, std::size_t first, std::size_t n) {
  std::vector<std::uint32_t> init(n * SLOT_WORDS, 0);
  for (std::size_t b = 0; b < n; ++b) {
    // Starting value for a minimum: any real word index is lower.
    init[b * SLOT_WORDS + 1] = 0xFFFFFFFFu;  // lowest differing word: none yet
    // All bits set, because an AND that started from zero would stay zero.
    init[b * SLOT_WORDS + 4] = 0xFFFFFFFFu;  // AND of the differences
  }
  glBindBuffer(GL_COPY_WRITE_BUFFER, results.id());
  glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(first * SLOT_WORDS * 4),
                  static_cast<GLsizeiptr>(init.size() * 4), init.data());
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

}  // namespace

void VramGpuPasses::reset(std::size_t blocks) { reset_slots(results_, 0, blocks); }

std::uint32_t VramGpuPasses::count_differences(std::span<const std::uint32_t> words,
                                               std::int64_t i, std::size_t kind, std::int64_t p) {
  if (words.size() != COPY_WORDS)
    throw std::invalid_argument("cópia de verificação fora do tamanho");
  reset_slots(results_, blocks_, 1);
  fill(copy_.id(), RUN_WORDS, i, kind, p);
  glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
  glBindBuffer(GL_COPY_WRITE_BUFFER, copy_.id());
  glBufferSubData(GL_COPY_WRITE_BUFFER, 0, static_cast<GLsizeiptr>(COPY_WORDS * 4), words.data());
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
  // Both stages, as a block's check goes: the sweep must flag the copy
  // for the recording pass to count its words.
  compare(Stage::sweep, copy_.id(), RUN_WORDS, blocks_, i, kind, p);
  checked_[blocks_] = {copy_.id(), i, p, kind};
  const GpuBlockCheck found = read_slots(blocks_, 1).front();
  return found.count;
}

void VramGpuPasses::compare(Stage stage, GLuint buffer, std::size_t words, std::size_t slot,
                            std::int64_t i, std::size_t kind, std::int64_t p) {
  const std::size_t range = std::min(words, range_words_);
  const Program& prog = program(stage, kind);
  set_pattern(prog, i, kind, p, CHECK_SCATTER, static_cast<GLuint>(range / RUN_WORDS));
  glUniform1ui(prog.location("slot"), static_cast<GLuint>(slot * SLOT_WORDS));
  glUniform1ui(prog.location("words_per_invocation"), 4 * CHECK_STEPS);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, results_.id());
  const GLint first = prog.location("first_word");
  for (std::size_t w0 = 0; w0 < words; w0 += range) {
    view(buffer, w0 * 4, range * 4);
    glUniform1ui(first, static_cast<GLuint>(w0));
    glDispatchCompute(static_cast<GLuint>(range / RUN_WORDS), 1, 1);
  }
  // A buffer texture keeps its buffer's storage alive: a block released
  // after a shortage must not stay held here.
  view(0, 0, 0);
}

void VramGpuPasses::check(GLuint buffer, std::int64_t i, std::size_t kind, std::int64_t p) {
  // The fills must have landed before any word is re-read.
  glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);
  const auto b = static_cast<std::size_t>(i);
  compare(Stage::sweep, buffer, block_words_, b, i, kind, p);
  checked_.at(b) = {buffer, i, p, kind};
}

std::vector<GpuBlockCheck> VramGpuPasses::results(std::size_t blocks) {
  return read_slots(0, blocks);
}

std::vector<GpuBlockCheck> VramGpuPasses::read_slots(std::size_t first, std::size_t n) {
  auto read = [&] {
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    glFinish();
    std::vector<std::uint32_t> raw(n * SLOT_WORDS);
    glBindBuffer(GL_COPY_READ_BUFFER, results_.id());
    glGetBufferSubData(GL_COPY_READ_BUFFER, static_cast<GLintptr>(first * SLOT_WORDS * 4),
                       static_cast<GLsizeiptr>(raw.size() * 4), raw.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return raw;
  };
  std::vector<std::uint32_t> raw = read();
  // The flagged blocks, gone over again word by word (their flag stays up).
  bool recorded = false;
  for (std::size_t b = 0; b < n; ++b) {
    if (raw[b * SLOT_WORDS + FLAG] == 0) continue;
    const Checked& c = checked_.at(first + b);
    compare(Stage::record, c.buffer, c.buffer == copy_.id() ? RUN_WORDS : block_words_, first + b,
            c.i, c.kind, c.p);
    recorded = true;
  }
  if (recorded) raw = read();
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, 0);
  std::vector<GpuBlockCheck> out(n);
  for (std::size_t b = 0; b < n; ++b) {
    const std::uint32_t* s = raw.data() + b * SLOT_WORDS;
    GpuBlockCheck& c = out[b];
    c.flagged = s[FLAG] != 0;
    c.count = s[0];
    if (c.count == 0) continue;
    c.first_word = s[1];
    c.last_word = s[2];
    c.bits_or = s[3];
    c.bits_and = s[4];
    c.rose = s[5];
    c.fell = s[6];
    std::copy(s + 8, s + 40, c.per_bit.begin());
    for (std::uint32_t k = 0; k < std::min(c.count, VRAM_GPU_SAMPLES); ++k)
      c.samples.push_back({s[40 + 3 * k], s[41 + 3 * k], s[42 + 3 * k]});
  }
  return out;
}

}  // namespace orv
