/*
 * Turns the bytes of a results file into a BLAKE2b digest, and the start of that digest into a
 * short code that people can read out and type back. A failure travels down the chain as an empty
 * string: no file or no digest means no code. Typed codes are brought to the same printed form, so
 * the two can be compared as plain text.
 */
#include "report/verification_code.hpp"

#include <blake2.h>

#include <array>
#include <cstdint>

#include "core/util.hpp"

namespace orv {
namespace {

constexpr std::string_view ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr std::size_t CODE_DIGITS = 12;  // 60 bits

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Needs the full CODE_DIGITS characters; both callers ensure that.
std::string grouped(const std::string& digits) {
  return digits.substr(0, 4) + "-" + digits.substr(4, 4) + "-" + digits.substr(8, 4);
}

}  // namespace

std::string report_digest(std::string_view bytes) {
  std::array<std::uint8_t, 32> out{};
  static const std::uint8_t empty = 0;
  // An empty view may hold a null pointer, so the hash gets a real address together with length 0.
  const void* data = bytes.empty() ? static_cast<const void*>(&empty) : bytes.data();
  if (::blake2b(out.data(), data, nullptr, out.size(), bytes.size(), 0) != 0) return {};
  static const char* hex = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (std::uint8_t b : out) {
    text += hex[b >> 4];
    text += hex[b & 15];
  }
  return text;
}

std::string verification_code(std::string_view digest_hex) {
  // Fifteen hexadecimal digits carry 60 bits, exactly what twelve symbols of 5 bits hold. Only
  // these fifteen are checked and used.
  if (digest_hex.size() < 15) return {};
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 15; ++i) {
    const int v = hex_value(digest_hex[i]);
    if (v < 0) return {};
    bits = (bits << 4) | static_cast<std::uint64_t>(v);
  }
  std::string digits(CODE_DIGITS, '0');
  // Filled from the right, lowest 5 bits first. Five hexadecimal digits make one group: a digest
  // starting "12345" gives a code starting "28T5".
  for (std::size_t i = CODE_DIGITS; i-- > 0;) {
    digits[i] = ALPHABET[bits & 31];
    bits >>= 5;
  }
  return grouped(digits);
}

std::string results_file_code(const std::filesystem::path& folder) {
  auto bytes = read_file_bytes(folder / "resultados.json");
  return bytes ? verification_code(report_digest(*bytes)) : std::string();
}

std::optional<std::string> normalize_code(std::string_view typed) {
  std::string digits;
  for (char c : typed) {
    if (c == ' ' || c == '-' || c == '.' || c == '\t') continue;
    // Upper-casing comes first, so that the look-alike swaps below also catch small letters:
    // "oil0.2m9x ht4b" becomes "0110-2M9X-HT4B".
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == 'O') c = '0';
    if (c == 'I' || c == 'L') c = '1';
    if (ALPHABET.find(c) == std::string_view::npos) return std::nullopt;
    digits += c;
  }
  if (digits.size() != CODE_DIGITS) return std::nullopt;
  return grouped(digits);
}

}  // namespace orv
