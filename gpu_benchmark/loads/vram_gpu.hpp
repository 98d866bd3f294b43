#pragma once
// The VRAM test's passes at the card's own speed: a compute dispatch fills
// each block with a pattern computed from the word's address, a second one
// re-reads every word and compares it with the recomputed expectation, and
// only a small summary of the differences comes back to the host. Needs an
// OpenGL 4.3 context.
//
// Both sweep a block in runs of RUN_WORDS consecutive words, one run per
// work-group, its invocations side by side; the runs are visited in an
// order scattered over the block, different for writing and checking.
#include <epoxy/gl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/vram_errors.hpp"
#include "loads/vram_area.hpp"
#include "render/gl_objects.hpp"

namespace orv {

// The GPU passes' patterns, in the order they are cycled: the host's seven
// (the same words for the same block and pass, see pattern_word) and each
// word's own index in the tested area, complemented on odd passes, which
// catches address lines that are stuck or shorted.
inline constexpr std::array<std::string_view, 8> VRAM_GPU_PATTERNS = {
    "zeros", "ones", "aa", "55", "address", "walking", "random", "address-in-address"};

inline constexpr std::uint32_t VRAM_GPU_SAMPLES = 8;

// What the check found in one block.
struct GpuBlockCheck {
  // The sweep saw a difference; the fields below are what the word-by-word
  // second look found (nothing, when the difference did not come back).
  bool flagged = false;
  std::uint32_t count = 0;       // differing words
  std::uint32_t first_word = 0;  // lowest and highest differing word in the block
  std::uint32_t last_word = 0;
  std::uint32_t bits_or = 0, bits_and = 0, rose = 0, fell = 0;
  std::array<std::uint32_t, 32> per_bit{};
  struct Sample {
    std::uint32_t word, expected, got;
  };
  std::vector<Sample> samples;  // the first few found (in no particular order)
};

class VramGpuPasses {
 public:
  // Compiles the first pattern's programs and makes the result buffer for up to `blocks`
  // blocks of `block_words` words. Throws std::runtime_error when the
  // driver refuses (a shader does not build, no storage).
  VramGpuPasses(std::size_t blocks, std::size_t block_words);

  // Dispatches the fill of the whole block `buffer` (index i) with pattern
  // `kind` of pass p.
  void write(GLuint buffer, std::int64_t i, std::size_t kind, std::int64_t p);
  // Clears the results of the first `blocks` slots.
  void reset(std::size_t blocks);
  // Dispatches the check of block `buffer` against pattern `kind` of pass
  // p, recording into slot i.
  void check(GLuint buffer, std::int64_t i, std::size_t kind, std::int64_t p);
  // Waits for the GPU and reads the first `blocks` slots back. A block the
  // check found different is gone over once more, word by word, for the
  // details (its buffer must still be there).
  std::vector<GpuBlockCheck> results(std::size_t blocks);

  // Words one work-group sweeps; a block is a whole number of runs.
  static constexpr std::size_t RUN_WORDS = 32768;
  // Words of the copy `count_differences` checks.
  static constexpr std::size_t COPY_WORDS = 4096;
  // Runs the check on a copy of the first COPY_WORDS words of block i
  // (uploaded to a buffer of its own, never into a tested block) against
  // pattern `kind` of pass p, waits, and returns how many words differ:
  // how the check proves it sees a fault planted in the copy. The rest of
  // the copy's run is written by the fill, as a block's would be.
  std::uint32_t count_differences(std::span<const std::uint32_t> words, std::int64_t i,
                                  std::size_t kind, std::int64_t p);

 private:
  void set_pattern(const Program& prog, std::int64_t i, std::size_t kind, std::int64_t p,
                   std::uint32_t group_mul, GLuint groups);
  enum class Stage { fill, sweep, record };
  // The fill of the first `words` words of `buffer`.
  void fill(GLuint buffer, std::size_t words, std::int64_t i, std::size_t kind, std::int64_t p);
  // The sweep or recording check of the first `words` words of `buffer`
  // into slot `slot`.
  void compare(Stage stage, GLuint buffer, std::size_t words, std::size_t slot, std::int64_t i,
               std::size_t kind, std::int64_t p);
  // Points the check's image at `bytes` of `buffer` from byte `offset`, or
  // lets go of the buffer (0), so that no released block stays held by it.
  void view(GLuint buffer, std::size_t offset, std::size_t bytes);
  // Slots [first, first + n) as found, after the recording pass over the
  // flagged ones.
  std::vector<GpuBlockCheck> read_slots(std::size_t first, std::size_t n);
  // A stage's program for one pattern, compiled at its first use.
  const Program& program(Stage stage, std::size_t kind);

  std::array<Program, 8> fill_;
  std::array<Program, 8> sweep_;
  std::array<Program, 8> record_;
  // What each slot's last check went over, for the recording pass.
  struct Checked {
    GLuint buffer = 0;
    std::int64_t i = 0, p = 0;
    std::size_t kind = 0;
  };
  std::vector<Checked> checked_;
  Buffer results_;  // a slot per block, and one more for the copy
  Buffer copy_;     // one run
  Texture view_;    // the range being checked, as a buffer texture
  std::size_t blocks_;
  std::size_t block_words_;
  std::size_t range_words_;
};

}  // namespace orv
