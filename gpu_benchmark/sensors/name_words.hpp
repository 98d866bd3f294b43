#pragma once
// Word sets for recognising the same card under another source's name
// ("NVIDIA GeForce RTX 4070" against "GeForce RTX 4070"). Kept here, small
// and private, so the sensor sources do not wait on the inventory library.
#include <set>
#include <string>
#include <string_view>

namespace orv::sensors_detail {

// Lower-cased maximal runs of a-z and 0-9; everything else separates words.
std::set<std::string> words(std::string_view text);

// How many words the two sets have in common.
std::size_t shared_words(const std::set<std::string>& a, const std::set<std::string>& b);

// Cuts a UTF-8 text to its first `n` characters without splitting one.
std::string utf8_prefix(std::string_view text, std::size_t n);

}  // namespace orv::sensors_detail
