#include "core/format.hpp"

#include "core/checked_int.hpp"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <limits>
#include <fmt/format.h>

namespace orv {

double round_half_even(double x) {
  // nearbyint honours the current rounding mode, which is to-nearest-even
  // unless someone changed it.
  return std::nearbyint(x);
}

std::string format_number(const Json& value, int decimals, std::string_view unit) {
  if (value.is_null()) return "—";
  if (value.is_number_integer() || value.is_number_unsigned())
    return value.dump() + std::string(unit);
  if (value.is_number_float()) {
    double d = value.get<double>();
    if (std::isnan(d)) return "nan" + std::string(unit);
    if (std::isinf(d)) return (d > 0 ? "inf" : "-inf") + std::string(unit);
    return fmt::format("{:.{}f}", d, decimals < 0 ? 0 : decimals) + std::string(unit);
  }
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

std::string format_number(std::optional<double> value, int decimals, std::string_view unit) {
  if (!value) return "—";
  return format_number(Json(*value), decimals, unit);
}

std::string format_duration(std::optional<double> seconds) {
  double s = seconds.value_or(0.0);
  if (!std::isfinite(s)) s = 0;
  // A duration past what a long long holds reads as the longest one.
  long long total = clamped_int<long long>(round_half_even(s));
  long long h = total / 3600, m = (total % 3600) / 60, sec = total % 60;
  if (h > 0) return fmt::format("{}h{:02d}min", h, m);
  if (m > 0) return fmt::format("{}min{:02d}s", m, sec);
  return fmt::format("{}s", sec);
}

Series downsample(const Series& points, std::size_t max_points) {
  if (max_points == 0 || points.size() <= max_points) return points;
  std::size_t step = (points.size() + max_points - 1) / max_points;
  Series out;
  out.reserve(points.size() / step + 1);
  for (std::size_t i = 0; i < points.size(); i += step) {
    std::size_t end = std::min(points.size(), i + step);
    double sx = 0, sy = 0;
    for (std::size_t k = i; k < end; ++k) {
      sx += points[k].first;
      sy += points[k].second;
    }
    double n = static_cast<double>(end - i);
    out.emplace_back(sx / n, sy / n);
  }
  return out;
}

void append_fixed(std::string& out, double value, int decimals) {
  static constexpr unsigned long long POW10[] = {1, 10, 100, 1000};
  if (std::numeric_limits<long double>::digits >= 64 && decimals >= 0 && decimals <= 3 &&
      std::isfinite(value) && std::fabs(value) < 1e15) {
    // A 53-bit double times 10^decimals (at most 10 bits) is exact in a
    // 64-bit significand, so rounding that product to a whole number, to
    // nearest with exact halves to even, is the correctly rounded decimal;
    // several times faster than the general conversion.
    const long double scaled = std::fabs(static_cast<long double>(value)) * static_cast<long double>(POW10[decimals]);
    auto n = static_cast<unsigned long long>(scaled);
    const long double rest = scaled - static_cast<long double>(n);
    if (rest > 0.5L || (rest == 0.5L && (n & 1) != 0)) ++n;
    if (std::signbit(value)) out += '-';
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n / POW10[decimals]);
    out.append(buf, r.ptr);
    if (decimals > 0) {
      out += '.';
      unsigned long long frac = n % POW10[decimals];
      char digits[3];
      for (int k = decimals - 1; k >= 0; --k, frac /= 10) digits[k] = static_cast<char>('0' + frac % 10);
      out.append(digits, static_cast<std::size_t>(decimals));
    }
    return;
  }
  ::fmt::format_to(std::back_inserter(out), "{:.{}f}", value, decimals);
}

std::string thousands(long long value) {
  // The magnitude as unsigned: negating the lowest long long overflows.
  const unsigned long long magnitude =
      value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  std::string digits = std::to_string(magnitude);
  std::string out;
  int count = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (count && count % 3 == 0) out += '.';
    out += *it;
    ++count;
  }
  if (value < 0) out += '-';
  return std::string(out.rbegin(), out.rend());
}

}  // namespace orv
