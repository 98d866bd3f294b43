#pragma once
// Number, duration and series formatting shared by the console, the
// reports and the desktop window.
#include <optional>
#include <string>
#include <string_view>

#include "core/json_io.hpp"
#include "core/records.hpp"

namespace orv {

// "—" for null; whole numbers without decimals; other numbers fixed-point;
// anything else its plain text without the unit.
std::string format_number(const Json& value, int decimals = 1, std::string_view unit = "");
std::string format_number(std::optional<double> value, int decimals = 1, std::string_view unit = "");

// "2h01min", "1min30s", "45s" (half seconds round to even).
std::string format_duration(std::optional<double> seconds);

// At most max_points points: consecutive buckets averaged.
Series downsample(const Series& points, std::size_t max_points = 700);

// Rounds to the nearest whole number, halves to even (printf's "%.0f").
double round_half_even(double x);

// `value` with `decimals` digits after the point, exactly as "{:.Nf}"
// writes it (correctly rounded; "nan", "inf", "-0.0"), appended without a
// string of its own: for the tens of thousands of numbers of a long
// session's CSV and charts.
void append_fixed(std::string& out, double value, int decimals);

// Thousands separated by ".", as Brazilian Portuguese writes them.
std::string thousands(long long value);

}  // namespace orv
