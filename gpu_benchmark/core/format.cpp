#include "core/format.hpp"

#include "core/checked_int.hpp"

#include <cfenv>
#include <cmath>
#include <fmt/format.h>

namespace orv {

double round_half_even(double x) {
  // nearbyint honours the current rounding mode, which is to-nearest-even
  // unless someone changed it.
  return std::nearbyint(x);
}

std::string fmt(const Json& value, int decimals, std::string_view unit) {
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

std::string fmt(std::optional<double> value, int decimals, std::string_view unit) {
  if (!value) return "—";
  return fmt(Json(*value), decimals, unit);
}

std::string fmt_dur(std::optional<double> seconds) {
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
