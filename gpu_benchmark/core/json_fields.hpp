#pragma once
// Lenient reading of the keys of a stored JSON object (a report folder's
// records, a hand-edited file): a missing key, a value of another type or a
// number that does not fit gives the default instead of an exception, so a
// damaged file reads as far as it holds together.
//
// Two rules for numbers that do not fit an integer, by what the number
// means. A size, an index or a setting (`json_int_or`) falls back to its
// default: 1e300 is no width. A count of faults (`json_count`) is clamped:
// a damaged count of failed blocks must still read as "many", never as
// "none", or a failed card would read as a sound one.
#include <algorithm>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/checked_int.hpp"
#include "core/json_io.hpp"

namespace orv {

// The value under `key`, or null when `j` is no object or lacks the key.
const Json* json_field(const Json& j, const char* key);

// Strings as they are, other values as their JSON text; `def` (or nullopt)
// for a missing key or null.
std::string json_text_or(const Json& j, const char* key, std::string def = {});
std::optional<std::string> json_opt_text(const Json& j, const char* key);
// A string value only; "" for anything else.
std::string json_string_or_empty(const Json& j, const char* key);
// An array's items: as text (`json_text_list`) or its strings alone.
std::vector<std::string> json_text_list(const Json& j, const char* key);
std::vector<std::string> json_string_list(const Json& j, const char* key);

std::optional<double> json_opt_number(const Json& j, const char* key);
inline double json_number_or(const Json& j, const char* key, double def = 0) {
  return json_opt_number(j, key).value_or(def);
}
// A whole number of type T; `def` when missing or when the number does not
// fit (NaN, 1e300, a width beyond int).
template <std::integral T>
T json_int_or(const Json& j, const char* key, T def) {
  const auto v = json_opt_number(j, key);
  return v ? checked_int<T>(*v).value_or(def) : def;
}
// A count: 0 when missing or not a number, clamped into T when it does not
// fit.
std::int64_t json_count(const Json& value);
template <std::integral T = std::int64_t>
T json_count(const Json& j, const char* key) {
  const Json* v = json_field(j, key);
  const std::int64_t n = v ? json_count(*v) : 0;
  if constexpr (sizeof(T) < sizeof(std::int64_t))
    return static_cast<T>(std::clamp<std::int64_t>(n, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
  else
    return static_cast<T>(n);
}

// true/false, or a number (non-zero is true); `def` otherwise.
bool json_bool_or(const Json& j, const char* key, bool def);
// Only a true JSON boolean.
std::optional<bool> json_opt_bool(const Json& j, const char* key);

}  // namespace orv
