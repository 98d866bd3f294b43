#pragma once
// What the VRAM test keeps about the words that read back wrong, so that a
// failed card can be explained and not only condemned: per failed block and
// pass, which bits flipped and in which direction, and where in the tested
// area; and the plain reading drawn from all of them (one stuck bit, one
// data line, one address range or everywhere, one pattern or any).
//
// Travels in the test result's extra keys under "erros_vram"; the reader is
// lenient like the other records.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_io.hpp"
#include "core/records.hpp"

namespace orv {

inline constexpr const char* VRAM_ERRORS_KEY = "erros_vram";
inline constexpr const char* VRAM_PASS_HOST = "CPU";  // host round trip
inline constexpr const char* VRAM_PASS_GPU = "GPU";   // written and checked by the card itself

// One block that read back wrong in one pass. Byte offsets are within the
// whole tested area; the masks are over all the block's differing words.
struct VramBlockErrors {
  std::string passagem;  // VRAM_PASS_HOST or VRAM_PASS_GPU
  std::string padrao;
  std::int64_t bloco = 0;
  std::int64_t palavras = 0;        // differing words
  std::int64_t primeiro_byte = 0;
  std::int64_t ultimo_byte = 0;
  std::uint32_t bits_ou = 0;        // OR of expected XOR read
  std::uint32_t bits_e = 0;         // AND of expected XOR read: bits wrong in every word
  std::uint32_t subiram = 0;        // bits read as 1 where 0 was written
  std::uint32_t desceram = 0;       // bits read as 0 where 1 was written
  std::array<std::int64_t, 32> por_bit{};  // differing words per bit position

  // Adds one differing word (its byte offset in the area).
  void add(std::int64_t byte, std::uint32_t expected, std::uint32_t got);
  // Adds the words another count found in the same block (another part of
  // it, compared on another thread): the same as adding them one by one.
  void merge(const VramBlockErrors& other);
};
void to_json(Json& j, const VramBlockErrors& b);
void from_json(const Json& j, VramBlockErrors& b);

inline constexpr std::size_t VRAM_ERROR_BLOCKS_KEPT = 100;

struct VramErrorSummary {
  std::int64_t area_bytes = 0;        // tested area at the end of the run
  std::vector<std::string> padroes;   // patterns run (both kinds), in order of first use
  std::vector<std::string> passagens;  // pass kinds run, in order of first use
  std::vector<VramBlockErrors> blocos;  // the first VRAM_ERROR_BLOCKS_KEPT failed blocks
  std::int64_t blocos_com_erro = 0;   // all of them

  void add_block(VramBlockErrors b);
  // Notes a pass of kind `passagem` with pattern `name` (each name once).
  void add_pass(const std::string& passagem, const std::string& name);
};
void to_json(Json& j, const VramErrorSummary& s);
void from_json(const Json& j, VramErrorSummary& s);

// The VRAM error summary a result carries; nullopt when it has none.
std::optional<VramErrorSummary> vram_error_summary(const TestResult& r);

// The reading of the errors in plain Portuguese, one sentence per aspect
// (bits, direction, where, patterns, pass kind); empty without errors.
std::vector<std::string> vram_error_reading(const VramErrorSummary& s);

// The set bits of a mask as bit numbers, lowest first: "3, 17".
std::string bit_list(std::uint32_t mask);

}  // namespace orv
