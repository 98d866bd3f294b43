/*
 * Splits card names into sets of lower-case words, counts the words two sets share, and shortens
 * UTF-8 text at a character boundary.
 */
#include "sensors/name_words.hpp"

#include <algorithm>

namespace orv::sensors_detail {

// "GeForce RTX 4070" gives {4070, geforce, rtx}; a repeated word counts once, and accented letters
// act as separators.
std::set<std::string> words(std::string_view text) {
  std::set<std::string> out;
  std::string cur;
  for (char ch : text) {
    char c = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      cur.push_back(c);
    } else if (!cur.empty()) {
      out.insert(std::move(cur));
      cur.clear();
    }
  }
  if (!cur.empty()) out.insert(std::move(cur));
  return out;
}

std::size_t shared_words(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::size_t n = 0;
  for (const auto& w : a) n += b.count(w);
  return n;
}

std::string utf8_prefix(std::string_view text, std::size_t n) {
  std::size_t i = 0, chars = 0;
  while (i < text.size() && chars < n) {
    auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0xC3 starts two bytes. A stray byte counts as one character.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    i = std::min(text.size(), i + len);
    ++chars;
  }
  return std::string(text.substr(0, i));
}

}  // namespace orv::sensors_detail
