#pragma once
// The host-side rules of the VRAM integrity test, apart from the card: the
// seven bit patterns, how big an area to claim, and the bookkeeping of the
// tested area as it shrinks when the PC runs short of memory. Kept free of
// OpenGL so that each rule can be checked on its own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv {

inline constexpr std::int64_t VRAM_BLOCK_BYTES = 67108864;  // one GPU buffer, 64 MiB
inline constexpr std::int64_t VRAM_BLOCK_MB = 64;
inline constexpr std::size_t VRAM_BLOCK_WORDS = 16777216;
inline constexpr std::size_t VRAM_SLICE_WORDS = 1048576;  // 4 MiB: unit of every transfer
inline constexpr std::size_t VRAM_SLICES = VRAM_BLOCK_WORDS / VRAM_SLICE_WORDS;
inline constexpr std::int64_t VRAM_MIN_TESTED_MB = 256;
inline constexpr std::int64_t VRAM_MIN_BLOCKS = VRAM_MIN_TESTED_MB / VRAM_BLOCK_MB;
inline constexpr std::int64_t HOST_RESERVE_MB = 2048;
inline constexpr std::int64_t PHYS_ALLOC_MB = 2048;
inline constexpr std::int64_t PHYS_STOP_MB = 1024;
inline constexpr int VRAM_MAX_FAILED_PASSES = 7;
inline constexpr std::array<std::string_view, 7> VRAM_PATTERNS = {
    "zeros", "ones", "aa", "55", "address", "walking", "random"};

// Words of a pattern; shared because the four constant patterns live in a
// process-wide cache.
using PatternWords = std::shared_ptr<const std::vector<std::uint32_t>>;

// Number of the extra pattern the GPU passes add after the seven: each
// word's own index in the tested area (complemented on odd passes).
inline constexpr std::size_t VRAM_ADDRESS_IN_ADDRESS = 7;

// Index of a pattern name in VRAM_PATTERNS ("address-in-address" gives
// VRAM_ADDRESS_IN_ADDRESS). Throws std::invalid_argument for an unknown
// name.
std::size_t pattern_kind(std::string_view name);

// What a pattern needs per block and pass: `key` is the constant word, the
// address key, the walking bit's first shift or the address-in-address
// complement; the seed keys the random hash.
struct VramPatternKeys {
  std::uint32_t key = 0;
  std::uint32_t seed_lo = 0, seed_hi = 0;
};
VramPatternKeys vram_pattern_keys(std::size_t kind, std::int64_t i, std::int64_t p);

// Word j of block i in pass p (the pattern counter divided by 7) of
// pattern number `kind`: the one definition both the host and the GPU
// passes follow.
//   "address"  j XOR (i x 2654435761 + p x 40503), mod 2^32
//   "walking"  1 << ((j + (i + p) mod 32) mod 32)
//   "random"   a 32-bit hash of j keyed by the seed 1000 p + i, so that any
//              word can be computed on its own (the GPU needs that)
//   "address-in-address"  (i x 16777216 + j) mod 2^32, complemented when p
//              is odd
std::uint32_t pattern_word(std::size_t kind, std::int64_t i, std::int64_t p, std::uint64_t j);

// Words [first, first + out.size()) of a block's pattern into `out`.
void fill_pattern(std::size_t kind, std::int64_t i, std::int64_t p, std::uint64_t first,
                  std::span<std::uint32_t> out);

// True when `words` equal words [first, first + words.size()) of the
// pattern; compares without building the expected words.
bool matches_pattern(std::size_t kind, std::int64_t i, std::int64_t p, std::uint64_t first,
                     std::span<const std::uint32_t> words);

// The same two with the build of their loops named: `plain` runs on every
// x86-64 (and elsewhere), `avx2` and `avx512` only where
// pattern_code_available says so. The two above take the widest available;
// tests hold every available build to the same words.
enum class PatternCode { plain, avx2, avx512 };
bool pattern_code_available(PatternCode code);
void fill_pattern(PatternCode code, std::size_t kind, std::int64_t i, std::int64_t p, std::uint64_t first,
                  std::span<std::uint32_t> out);
bool matches_pattern(PatternCode code, std::size_t kind, std::int64_t i, std::int64_t p,
                     std::uint64_t first, std::span<const std::uint32_t> words);

// n words of pattern `name` for block i in pass p. "zeros", "ones", "aa"
// and "55" are built once per (name, n) and kept for the life of the
// process; "address", "walking" and "random" are generated afresh on every
// call, the same words for the same (i, p). Throws std::invalid_argument
// for an unknown name.
PatternWords pattern_words(std::string_view name, std::int64_t i, std::int64_t p, std::size_t n);

// How much to claim: the limit in MB and the number of 64 MiB blocks wanted.
struct VramSizing {
  std::int64_t limit_mb = 0;
  std::int64_t blocks = 0;
};
// limit = the configured limit when not 0, else 85 % of the known total,
// else 2048 MB; then capped by the PC's free physical memory when known
// (max(512, 0.6 x free - 1024) MB), the configured limit included.
VramSizing vram_sizing(std::int64_t vram_limit_mb, std::optional<std::int64_t> vram_total_mb,
                        std::optional<std::int64_t> free_phys_mb);

// The test's warnings: the unknown-total note only when the 2048 MB
// default was guessed (a configured limit needs no excuse).
std::vector<std::string> vram_warnings(std::int64_t vram_limit_mb,
                                       std::optional<std::int64_t> vram_total_mb);

// Skip texts; each says plainly that the card is not at fault.
std::string vram_skip_alloc(std::string_view reason);
std::string vram_skip_shrunk(std::string_view why);
std::string vram_skip_failed_passes();

// The tested area's bookkeeping through one run: blocks held, the stop
// reason shown in the report, completed passes per pattern and failed
// passes. The caller releases the GPU blocks; this only keeps the count
// and raises the skips.
class VramTally {
 public:
  VramTally(std::int64_t blocks, std::string reason)
      : blocks(blocks), reason(std::move(reason)) {}

  std::int64_t blocks;
  std::string reason;
  std::int64_t completed = 0;
  std::int64_t failed = 0;
  std::vector<std::pair<std::string, std::int64_t>> per_pattern;  // order of first completion
  std::vector<std::string> notes;                                 // each distinct text once

  // Blocks to keep after a memory shortage: three quarters.
  std::int64_t shrink_target() const { return blocks * 3 / 4; }
  // Records the area cut down to `keep` blocks because of `why`. Throws
  // SkipTest when fewer than 4 blocks remain.
  void shrunk(std::int64_t keep, std::string_view why);
  void pass_completed(std::string_view name);
  // Throws SkipTest at the seventh failed pass of the run.
  void pass_failed();

  // "9 (zeros×2, ones×2, aa×1, ...)".
  std::string completed_text() const;
};

}  // namespace orv
