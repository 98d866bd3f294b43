#pragma once
// Floating-point values that come from outside (files, tools, the command
// line) turned into integers without undefined behaviour: converting NaN,
// an infinity or a value beyond the target's range with a plain cast is
// undefined in C++, and such values do arrive ("1e300", "NaN").
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>

namespace orv {

// The integer part of `v` (rounded toward zero) when it fits in T;
// nullopt for NaN, infinities and values outside T's range.
template <std::integral T>
inline std::optional<T> checked_int(double v) {
  if (std::isnan(v)) return std::nullopt;
  const double t = std::trunc(v);
  // Both bounds are powers of two (or zero), exact as doubles: the lowest
  // value is allowed, the upper bound is one past the highest.
  const double lo = static_cast<double>(std::numeric_limits<T>::min());
  const double hi = std::ldexp(1.0, std::numeric_limits<T>::digits);
  if (!(t >= lo && t < hi)) return std::nullopt;
  return static_cast<T>(t);
}

// The integer part of `v`, clamped into T's range; `if_nan` for NaN.
template <std::integral T>
inline T clamped_int(double v, T if_nan = 0) {
  if (std::isnan(v)) return if_nan;
  if (auto r = checked_int<T>(v)) return *r;
  return v < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
}

}  // namespace orv
