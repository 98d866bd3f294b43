/*
 * Generates and checks the word patterns of the VRAM test on the host, sizes the test area and
 * keeps the tally of passes. A pattern kind, block i and pass p are first reduced to a few key
 * words; every word then follows from those keys and its index within the block, so a slice can be
 * filled or compared on its own without stored reference data. The public fill and compare calls
 * pick a build of the same loops for the CPU's instruction set. The sizing function turns the
 * limits into a number of blocks, and the tally ends the test as inconclusive, by throwing
 * SkipTest, when too little memory is left or too many passes fail.
 */
#include "loads/vram_area.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

#include "core/errors.hpp"
#include "loads/seeded.hpp"

namespace orv {

namespace {

// Inlined into each build of the pattern loops below, so that every word
// rule is compiled for the instruction set of the loop that calls it.
#if defined(__GNUC__) || defined(__clang__)
#define ORV_INLINE inline __attribute__((always_inline))
#else
#define ORV_INLINE inline
#endif

// An empty result tells pattern_words that the pattern depends on block and pass and can't be
// cached. The values must equal the keys that vram_pattern_keys gives kinds 0 to 3.
std::optional<std::uint32_t> constant_word(std::string_view name) {
  if (name == "zeros") return 0x00000000u;
  if (name == "ones") return 0xFFFFFFFFu;
  if (name == "aa") return 0xAAAAAAAAu;
  if (name == "55") return 0x55555555u;
  return std::nullopt;
}

// A 32-bit integer hash (two multiply-xorshift rounds) of the word index:
// every word on its own, cheap on vector units and on the GPU.
ORV_INLINE std::uint32_t random_word(std::uint32_t j, const VramPatternKeys& k) {
  // Adding the seed, the xorshifts and the odd multipliers are all reversible modulo 2^32, so two
  // different indices of a block never get the same word.
  std::uint32_t x = j + k.seed_lo;
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x ^ k.seed_hi;
}

// The walking pattern repeats every 32 words: the 32 words from `first`.
std::array<std::uint32_t, 32> walking_period(std::uint32_t first, std::uint32_t shift) {
  std::array<std::uint32_t, 32> t{};
  // The start index and the shift are folded in here, so users index the table from the start of
  // their slice. With first = 30 and shift = 3, entry 0 is 1 << (33 & 31), that is 2.
  for (std::uint32_t m = 0; m < 32; ++m) t[m] = 1u << ((first + m + shift) & 31u);
  return t;
}

// The constant patterns, built on first use. Only the session thread runs
// tests, but the lock keeps the cache sound if that ever changes.
PatternWords cached_constant(std::string_view name, std::uint32_t word, std::size_t n) {
  static std::mutex mu;
  static std::map<std::pair<std::string, std::size_t>, PatternWords> cache;
  std::lock_guard lk(mu);
  // The length is part of the key, because the same constant may be asked for in several sizes.
  // Entries are never dropped, so each size used stays in memory until the program ends.
  auto key = std::make_pair(std::string(name), n);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  auto words = std::make_shared<const std::vector<std::uint32_t>>(n, word);
  cache.emplace(std::move(key), words);
  return words;
}

}  // namespace

// Reduces kind, block and pass to the values the word rules need, so this work is done once per
// slice and not per word. The constants ignore i and p. An unknown kind throws here, before the
// loops below could take it for a constant in their default branch.
VramPatternKeys vram_pattern_keys(std::size_t kind, std::int64_t i, std::int64_t p) {
  const auto ui = static_cast<std::uint64_t>(i), up = static_cast<std::uint64_t>(p);
  VramPatternKeys k;
  switch (kind) {
    case 0: k.key = 0x00000000u; break;
    case 1: k.key = 0xFFFFFFFFu; break;
    case 2: k.key = 0xAAAAAAAAu; break;
    case 3: k.key = 0x55555555u; break;
    // Computed in 64 bits and cut to the low 32, so large block or pass numbers just wrap. Block 0
    // of pass 0 has key 0 and holds the plain indices.
    case 4: k.key = static_cast<std::uint32_t>(ui * 2654435761ull + up * 40503ull); break;
    // Moves the walking bit by one place per block and per pass: i = 30 and p = 5 give 35 % 32 =
    // 3.
    case 5: k.key = static_cast<std::uint32_t>((ui + up) % 32); break;
    case 6: {
      // The seed 1000 p + i spread over 64 bits once per block.
      const std::uint64_t s = SeededRng(1000 * up + ui).next();
      // The low half shifts the index before the hash and the high half is XORed onto its result,
      // so both halves of the draw shape the words.
      k.seed_lo = static_cast<std::uint32_t>(s);
      k.seed_hi = static_cast<std::uint32_t>(s >> 32);
      break;
    }
    // Odd passes store the complement, so two consecutive passes put both a 0 and a 1 into every
    // bit.
    case VRAM_ADDRESS_IN_ADDRESS: k.key = (p & 1) ? 0xFFFFFFFFu : 0u; break;
    default: throw std::invalid_argument("padrão de VRAM desconhecido");
  }
  return k;
}

// The position in VRAM_PATTERNS is the kind number, so the order of that table must match the case
// numbers in the switches of this file.
std::size_t pattern_kind(std::string_view name) {
  for (std::size_t k = 0; k < VRAM_PATTERNS.size(); ++k)
    if (VRAM_PATTERNS[k] == name) return k;
  if (name == "address-in-address") return VRAM_ADDRESS_IN_ADDRESS;
  throw std::invalid_argument(fmt::format("padrão de VRAM desconhecido: {}", name));
}

// The rule for a single word, for use without a buffer. It must give the same result as fill_body
// and compare_body; a change to one pattern has to be made in all three.
std::uint32_t pattern_word(std::size_t kind, std::int64_t i, std::int64_t p, std::uint64_t j) {
  const VramPatternKeys k = vram_pattern_keys(kind, i, p);
  const auto j32 = static_cast<std::uint32_t>(j);
  switch (kind) {
    case 4: return j32 ^ k.key;
    case 5: return 1u << ((j32 + k.key) & 31u);
    case 6: return random_word(j32, k);
    // 16777216 is 2^24, the number of 4-byte words in 64 MiB, so the word is its index counted
    // over all blocks: i = 2 and j = 5 give 33554437. The product wraps at 32 bits, so block 256
    // starts from 0 again.
    case VRAM_ADDRESS_IN_ADDRESS: return (static_cast<std::uint32_t>(i) * 16777216u + j32) ^ k.key;
    default: return k.key;  // the constants
  }
}

namespace {

// The host passes generate and compare 4 MiB per slice, as fast as the bus
// moves it, so the word rules below are written as small value types whose
// loops the compiler turns into vector code: 32 words per step with
// independent lanes (a single running OR chains every word on the one
// before), and wide builds of the same loops (AVX2, AVX-512) chosen at run
// time, mostly for the multiplications of "random", which the x86-64
// baseline lacks and which AVX-512 does sixteen at a time.

struct ConstantWord {
  std::uint32_t key;
  ORV_INLINE std::uint32_t operator()(std::uint32_t) const { return key; }
};
// "address" and "address-in-address": a counter from `base`, XOR a key.
struct CountingWord {
  std::uint32_t base, key;
  ORV_INLINE std::uint32_t operator()(std::uint32_t j) const { return (base + j) ^ key; }
};
// The index is made relative to the block again by adding `first`, since the loops count from the
// start of the slice.
struct RandomWord {
  std::uint32_t first;
  VramPatternKeys k;
  ORV_INLINE std::uint32_t operator()(std::uint32_t j) const { return random_word(first + j, k); }
};

// OR of (word XOR expected) over the span: zero when all match.
template <class Word>
ORV_INLINE std::uint32_t differing_bits(const std::uint32_t* w, std::size_t n, Word word) {
  std::uint32_t diff = 0;
  std::size_t j = 0;
  // Runs to the end even after a difference, which keeps the loop free of branches. The result
  // says that something differs and in which bits, not at which word. For 70 words this takes two
  // steps of 32 and leaves 6 to the loop below; an empty slice gives 0.
  for (; j + 32 <= n; j += 32) {
    std::uint32_t d = 0;
    for (std::size_t m = 0; m < 32; ++m) d |= w[j + m] ^ word(static_cast<std::uint32_t>(j + m));
    diff |= d;
  }
  for (; j < n; ++j) diff |= w[j] ^ word(static_cast<std::uint32_t>(j));
  return diff;
}

template <class Word>
ORV_INLINE void write_words(std::uint32_t* w, std::size_t n, Word word) {
  std::size_t j = 0;
  for (; j + 32 <= n; j += 32)
    for (std::size_t m = 0; m < 32; ++m) w[j + m] = word(static_cast<std::uint32_t>(j + m));
  for (; j < n; ++j) w[j] = word(static_cast<std::uint32_t>(j));
}

// The walking bit repeats every 32 words: one period, copied or compared.
ORV_INLINE void write_walking(std::uint32_t* w, std::size_t n, const std::array<std::uint32_t, 32>& tab) {
  std::size_t j = 0;
  for (; j + 32 <= n; j += 32) std::memcpy(w + j, tab.data(), sizeof tab);
  // j is a multiple of 32 when the tail starts, so the tail continues with entry 0 of the table.
  for (; j < n; ++j) w[j] = tab[j & 31];
}
ORV_INLINE std::uint32_t walking_diff(const std::uint32_t* w, std::size_t n,
                                      const std::array<std::uint32_t, 32>& tab) {
  std::uint32_t diff = 0;
  std::size_t j = 0;
  for (; j + 32 <= n; j += 32) {
    std::uint32_t d = 0;
    for (std::size_t m = 0; m < 32; ++m) d |= w[j + m] ^ tab[m];
    diff |= d;
  }
  for (; j < n; ++j) diff |= w[j] ^ tab[j & 31];
  return diff;
}

// `f` is the block index of the slice's first word. It goes into the base of each rule, so a block
// filled in slices holds the same words as one filled in a single call.
ORV_INLINE void fill_body(std::size_t kind, std::int64_t i, const VramPatternKeys& k, std::uint32_t f,
                          std::uint32_t* w, std::size_t n) {
  switch (kind) {
    case 4: return write_words(w, n, CountingWord{f, k.key});
    case 5: return write_walking(w, n, walking_period(f, k.key));
    case 6: return write_words(w, n, RandomWord{f, k});
    case VRAM_ADDRESS_IN_ADDRESS:
      return write_words(w, n, CountingWord{static_cast<std::uint32_t>(i) * 16777216u + f, k.key});
    default: return write_words(w, n, ConstantWord{k.key});
  }
}

// Must pair each kind with the same rule and base as fill_body, otherwise intact memory would be
// reported as damaged.
ORV_INLINE std::uint32_t compare_body(std::size_t kind, std::int64_t i, const VramPatternKeys& k,
                                      std::uint32_t f, const std::uint32_t* w, std::size_t n) {
  switch (kind) {
    case 4: return differing_bits(w, n, CountingWord{f, k.key});
    case 5: return walking_diff(w, n, walking_period(f, k.key));
    case 6: return differing_bits(w, n, RandomWord{f, k});
    case VRAM_ADDRESS_IN_ADDRESS:
      return differing_bits(w, n, CountingWord{static_cast<std::uint32_t>(i) * 16777216u + f, k.key});
    default: return differing_bits(w, n, ConstantWord{k.key});
  }
}

// The build for the baseline instruction set, which runs on every CPU the program supports.
void fill_plain(std::size_t kind, std::int64_t i, const VramPatternKeys& k, std::uint32_t f,
                std::uint32_t* w, std::size_t n) {
  fill_body(kind, i, k, f, w, n);
}
std::uint32_t compare_plain(std::size_t kind, std::int64_t i, const VramPatternKeys& k, std::uint32_t f,
                            const std::uint32_t* w, std::size_t n) {
  return compare_body(kind, i, k, f, w, n);
}

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
// Tells the functions below that the avx2 and avx512 variants exist. Forced inlining matters here:
// a loop body left as a separate function would be compiled for the baseline instead of the
// variant's instruction set.
#define ORV_HAVE_WIDE_BUILDS 1
// Both loops once more for each instruction set, compiled for it.
#define ORV_PATTERN_BUILD(suffix, isa)                                                                   \
  __attribute__((target(isa))) void fill_##suffix(std::size_t kind, std::int64_t i, const VramPatternKeys& k, \
                                                  std::uint32_t f, std::uint32_t* w, std::size_t n) {       \
    fill_body(kind, i, k, f, w, n);                                                                      \
  }                                                                                                      \
  __attribute__((target(isa))) std::uint32_t compare_##suffix(                                           \
      std::size_t kind, std::int64_t i, const VramPatternKeys& k, std::uint32_t f, const std::uint32_t* w, \
      std::size_t n) {                                                                                   \
    return compare_body(kind, i, k, f, w, n);                                                            \
  }
// The suffix becomes part of the names, giving fill_avx2 and compare_avx2, which fill_pattern and
// matches_pattern call.
ORV_PATTERN_BUILD(avx2, "avx2")
ORV_PATTERN_BUILD(avx512, "avx512f")
#undef ORV_PATTERN_BUILD
#endif

PatternCode best_pattern_code() {
  // Tries the widest build first. The CPU is asked only on the first call, as the static keeps the
  // answer.
  static const PatternCode best = pattern_code_available(PatternCode::avx512) ? PatternCode::avx512
                                   : pattern_code_available(PatternCode::avx2) ? PatternCode::avx2
                                                                               : PatternCode::plain;
  return best;
}

}  // namespace

bool pattern_code_available(PatternCode code) {
  if (code == PatternCode::plain) return true;
#ifdef ORV_HAVE_WIDE_BUILDS
  // Any code other than plain and avx2 is taken as avx512, so a new enumerator needs its own
  // branch here.
  return code == PatternCode::avx2 ? __builtin_cpu_supports("avx2") != 0 : __builtin_cpu_supports("avx512f") != 0;
#else
  return false;
#endif
}

// Runs the requested build without asking the CPU, so callers must have checked
// pattern_code_available; an unsupported instruction would end the program. `first` is cut to 32
// bits, which is ample for an index within a block.
void fill_pattern(PatternCode code, std::size_t kind, std::int64_t i, std::int64_t p, std::uint64_t first,
                  std::span<std::uint32_t> out) {
  const VramPatternKeys k = vram_pattern_keys(kind, i, p);
  const auto f = static_cast<std::uint32_t>(first);
#ifdef ORV_HAVE_WIDE_BUILDS
  if (code == PatternCode::avx2) return fill_avx2(kind, i, k, f, out.data(), out.size());
  if (code == PatternCode::avx512) return fill_avx512(kind, i, k, f, out.data(), out.size());
#endif
  (void)code;
  // Reached for plain, and for every code where the wide builds are not compiled in.
  fill_plain(kind, i, k, f, out.data(), out.size());
}

// Recomputes the expected words while comparing, so no reference buffer is needed. i, p and
// `first` must be those used for filling. An empty span counts as a match.
bool matches_pattern(PatternCode code, std::size_t kind, std::int64_t i, std::int64_t p,
                     std::uint64_t first, std::span<const std::uint32_t> words) {
  const VramPatternKeys k = vram_pattern_keys(kind, i, p);
  const auto f = static_cast<std::uint32_t>(first);
#ifdef ORV_HAVE_WIDE_BUILDS
  if (code == PatternCode::avx2) return compare_avx2(kind, i, k, f, words.data(), words.size()) == 0;
  if (code == PatternCode::avx512) return compare_avx512(kind, i, k, f, words.data(), words.size()) == 0;
#endif
  (void)code;
  return compare_plain(kind, i, k, f, words.data(), words.size()) == 0;
}

void fill_pattern(std::size_t kind, std::int64_t i, std::int64_t p, std::uint64_t first,
                  std::span<std::uint32_t> out) {
  fill_pattern(best_pattern_code(), kind, i, p, first, out);
}

bool matches_pattern(std::size_t kind, std::int64_t i, std::int64_t p, std::uint64_t first,
                     std::span<const std::uint32_t> words) {
  return matches_pattern(best_pattern_code(), kind, i, p, first, words);
}

PatternWords pattern_words(std::string_view name, std::int64_t i, std::int64_t p, std::size_t n) {
  const std::size_t kind = pattern_kind(name);
  // pattern_kind also accepts "address-in-address", which is not in VRAM_PATTERNS; it is refused
  // here.
  if (kind >= VRAM_PATTERNS.size())
    throw std::invalid_argument(fmt::format("padrão de VRAM desconhecido: {}", name));
  // Constants are shared between callers through the cache. The other patterns change with i and
  // p, so each call builds a new buffer.
  if (auto word = constant_word(name)) return cached_constant(name, *word, n);
  auto out = std::make_shared<std::vector<std::uint32_t>>(n);
  fill_pattern(kind, i, p, 0, *out);
  return out;
}

// A limit of 0 means none was given; then 85 % of the card's memory is used, or 2048 MB if that is
// unknown. With 8192 MB the limit is 6963 MB, or 108 blocks of 64 MB.
VramSizing vram_sizing(std::int64_t vram_limit_mb, std::optional<std::int64_t> vram_total_mb,
                        std::optional<std::int64_t> free_phys_mb) {
  VramSizing s;
  if (vram_limit_mb != 0)
    s.limit_mb = vram_limit_mb;
  else if (vram_total_mb)
    s.limit_mb = static_cast<std::int64_t>(0.85 * static_cast<double>(*vram_total_mb));
  else
    s.limit_mb = 2048;
  // Whole blocks only, rounded down, but at least one even when the limit is smaller than a block.
  s.blocks = std::max<std::int64_t>(1, s.limit_mb / VRAM_BLOCK_MB);
  if (free_phys_mb) {
    // The PC's free memory caps the area too, an explicit limit included: 60 % of it less 1024 MB,
    // but not below 512. With 8000 MB free the cap is 3776 MB, so the 108 blocks above become 59.
    const auto cap = std::max<std::int64_t>(
        512, static_cast<std::int64_t>(0.6 * static_cast<double>(*free_phys_mb) - 1024));
    // The cap can only lower the limit; a smaller limit stays as it is.
    if (cap < s.limit_mb) {
      s.blocks = std::max<std::int64_t>(1, cap / VRAM_BLOCK_MB);
      s.limit_mb = cap;
    }
  }
  return s;
}

std::vector<std::string> vram_warnings(std::int64_t vram_limit_mb,
                                       std::optional<std::int64_t> vram_total_mb) {
  // Warns only when vram_sizing had to fall back on its fixed default.
  if (vram_total_mb || vram_limit_mb != 0) return {};
  return {"VRAM total desconhecida (sem NVML); limite padrão de 2048 MB. Use --vram-limit-mb."};
}

std::string vram_skip_alloc(std::string_view reason) {
  return fmt::format(
      "Teste de VRAM inconclusivo: não foi possível reservar nem {} MB ({}). Isso NÃO indica "
      "defeito na placa.",
      VRAM_MIN_TESTED_MB, reason);
}

std::string vram_skip_shrunk(std::string_view why) {
  return fmt::format(
      "Teste de VRAM inconclusivo: o Windows/driver não liberou memória suficiente do PC para "
      "testar a placa ({}). Isso NÃO indica defeito na placa. Use o memtest_vulkan (Programas "
      "externos) para validar a VRAM.",
      why);
}

std::string vram_skip_failed_passes() {
  return "Teste de VRAM inconclusivo: o PC/driver não manteve memória suficiente disponível. "
         "Isso NÃO indica defeito na placa.";
}

// Records a smaller area of `keep` blocks; a negative count becomes 0. The note and reason are
// stored before the possible throw, so the tally still explains the shrinking after the test is
// abandoned.
void VramTally::shrunk(std::int64_t keep, std::string_view why) {
  blocks = std::max<std::int64_t>(0, keep);
  std::string note =
      fmt::format("a área testada foi reduzida para {} MB porque {}", blocks * VRAM_BLOCK_MB, why);
  // The note contains the new size, so only a repeat with the same size and cause is dropped.
  if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(std::move(note));
  reason = "reduzido: " + std::string(why);
  if (blocks < VRAM_MIN_BLOCKS) throw SkipTest(vram_skip_shrunk(why));
}

void VramTally::pass_completed(std::string_view name) {
  ++completed;
  // A linear search keeps the patterns in the order of their first completed pass, which is the
  // order completed_text prints.
  for (auto& [n, c] : per_pattern) {
    if (n == name) {
      ++c;
      return;
    }
  }
  per_pattern.emplace_back(std::string(name), 1);
}

// Counts first and compares afterwards, so the failure that reaches VRAM_MAX_FAILED_PASSES already
// throws. Completed passes don't reset the count.
void VramTally::pass_failed() {
  ++failed;
  if (failed >= VRAM_MAX_FAILED_PASSES) throw SkipTest(vram_skip_failed_passes());
}

// Two passes of zeros and one of ones read "3 (zeros×2, ones×1)"; with no completed pass the text
// is "0 ()".
std::string VramTally::completed_text() const {
  std::string list;
  for (const auto& [n, c] : per_pattern) {
    if (!list.empty()) list += ", ";
    list += fmt::format("{}×{}", n, c);
  }
  return fmt::format("{} ({})", completed, list);
}

}  // namespace orv
