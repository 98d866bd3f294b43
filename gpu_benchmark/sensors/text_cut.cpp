/*
 * Steps from lead byte to lead byte to find where the cut falls; an invalid lead byte counts as
 * one character of one byte.
 */
#include "sensors/text_cut.hpp"

#include <algorithm>

namespace orv::sensors_detail {

std::string utf8_prefix(std::string_view text, std::size_t n) {
  std::size_t i = 0, chars = 0;
  while (i < text.size() && chars < n) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    i = std::min(text.size(), i + len);
    ++chars;
  }
  return std::string(text.substr(0, i));
}

}  // namespace orv::sensors_detail
