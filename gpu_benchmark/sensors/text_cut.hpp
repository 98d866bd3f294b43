#pragma once
#include <string>
#include <string_view>

namespace orv::sensors_detail {

// Cuts a UTF-8 text to its first `n` characters without splitting one
// (event texts are limited in characters, not bytes).
std::string utf8_prefix(std::string_view text, std::size_t n);

}  // namespace orv::sensors_detail
