#include "loads/vram_area.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

#include "core/errors.hpp"
#include "loads/seeded.hpp"

namespace orv {

namespace {

std::optional<std::uint32_t> constant_word(std::string_view name) {
  if (name == "zeros") return 0x00000000u;
  if (name == "ones") return 0xFFFFFFFFu;
  if (name == "aa") return 0xAAAAAAAAu;
  if (name == "55") return 0x55555555u;
  return std::nullopt;
}

// The constant patterns, built on first use. Only the session thread runs
// tests, but the lock keeps the cache sound if that ever changes.
PatternWords cached_constant(std::string_view name, std::uint32_t word, std::size_t n) {
  static std::mutex mu;
  static std::map<std::pair<std::string, std::size_t>, PatternWords> cache;
  std::lock_guard lk(mu);
  auto key = std::make_pair(std::string(name), n);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  auto words = std::make_shared<const std::vector<std::uint32_t>>(n, word);
  cache.emplace(std::move(key), words);
  return words;
}

}  // namespace

PatternWords pattern_words(std::string_view name, std::int64_t i, std::int64_t p, std::size_t n) {
  if (auto word = constant_word(name)) return cached_constant(name, *word, n);
  auto out = std::make_shared<std::vector<std::uint32_t>>(n);
  std::vector<std::uint32_t>& w = *out;
  const auto ui = static_cast<std::uint64_t>(i);
  const auto up = static_cast<std::uint64_t>(p);
  if (name == "address") {
    const auto key = static_cast<std::uint32_t>(ui * 2654435761ull + up * 40503ull);
    for (std::size_t j = 0; j < n; ++j) w[j] = static_cast<std::uint32_t>(j) ^ key;
  } else if (name == "walking") {
    const std::size_t shift0 = static_cast<std::size_t>((ui + up) % 32);
    for (std::size_t j = 0; j < n; ++j) w[j] = 1u << ((j + shift0) % 32);
  } else if (name == "random") {
    fill_random_words(w, 1000 * up + ui);
  } else {
    throw std::invalid_argument(fmt::format("padrão de VRAM desconhecido: {}", name));
  }
  return out;
}

VramSizing vram_sizing(std::int64_t vram_limit_mb, std::optional<std::int64_t> vram_total_mb,
                        std::optional<std::int64_t> free_phys_mb) {
  VramSizing s;
  if (vram_limit_mb != 0)
    s.limit_mb = vram_limit_mb;
  else if (vram_total_mb)
    s.limit_mb = static_cast<std::int64_t>(0.85 * static_cast<double>(*vram_total_mb));
  else
    s.limit_mb = 2048;
  s.blocks = std::max<std::int64_t>(1, s.limit_mb / VRAM_BLOCK_MB);
  if (free_phys_mb) {
    const auto cap = std::max<std::int64_t>(
        512, static_cast<std::int64_t>(0.6 * static_cast<double>(*free_phys_mb) - 1024));
    if (cap < s.limit_mb) {
      s.blocks = std::max<std::int64_t>(1, cap / VRAM_BLOCK_MB);
      s.limit_mb = cap;
    }
  }
  return s;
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

void VramTally::shrunk(std::int64_t keep, std::string_view why) {
  blocks = std::max<std::int64_t>(0, keep);
  std::string note =
      fmt::format("a área testada foi reduzida para {} MB porque {}", blocks * VRAM_BLOCK_MB, why);
  if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(std::move(note));
  reason = "reduzido: " + std::string(why);
  if (blocks < VRAM_MIN_BLOCKS) throw SkipTest(vram_skip_shrunk(why));
}

void VramTally::pass_completed(std::string_view name) {
  ++completed;
  for (auto& [n, c] : per_pattern) {
    if (n == name) {
      ++c;
      return;
    }
  }
  per_pattern.emplace_back(std::string(name), 1);
}

void VramTally::pass_failed() {
  ++failed;
  if (failed >= VRAM_MAX_FAILED_PASSES) throw SkipTest(vram_skip_failed_passes());
}

std::string VramTally::completed_text() const {
  std::string list;
  for (const auto& [n, c] : per_pattern) {
    if (!list.empty()) list += ", ";
    list += fmt::format("{}×{}", n, c);
  }
  return fmt::format("{} ({})", completed, list);
}

}  // namespace orv
