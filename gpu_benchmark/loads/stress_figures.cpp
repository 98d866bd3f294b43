/*
 * Derives the stress test's settings from the intensity and judges how its speed changed over the
 * run. One table maps an intensity to a multiplier and a label; the multiplier then scales the
 * copy size and the repetitions. The trend compares the mean of the first and last fifth of the
 * series and ends up as a metric plus, for larger drops, a warning or a note.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/format.hpp"
#include "loads/compute.hpp"
#include "loads/estresse.hpp"

namespace orv {

namespace {

struct Level {
  std::string_view key;
  int multiplier;
  std::string_view label;
};
constexpr Level LEVELS[] = {
    {"normal", 1, "Normal"}, {"alta", 2, "Alta"}, {"maxima", 5, "Máxima"}, {"extrema", 8, "Extrema"}};

const Level& level(std::string_view key) {
  for (const Level& l : LEVELS)
    if (l.key == key) return l;
  // Unknown keys fall back to "alta", so callers always get a valid entry.
  return LEVELS[1];
}

double mean_y(Series::const_iterator b, Series::const_iterator e) {
  double s = 0;
  std::size_t n = 0;
  for (auto it = b; it != e; ++it, ++n) s += it->second;
  return n ? s / static_cast<double>(n) : 0.0;
}

}  // namespace

int stress_multiplier(std::string_view intensity) { return level(intensity).multiplier; }

std::string stress_intensity_label(std::string_view intensity) {
  return std::string(level(intensity).label);
}

std::int64_t stress_copy_bytes(int multiplier, std::optional<std::int64_t> vram_total_mb) {
  // The copy size stops growing at four units, so "extrema" (8) copies no more than a multiplier
  // of 4 would.
  return copy_buffer_bytes(STRESS_COPY_UNIT_BYTES * std::min(multiplier, 4), vram_total_mb);
}

std::int64_t stress_repetitions(double unit_seconds, int multiplier) {
  // Aims at 0.06 s of work per multiplier step: multiplier 8 with units of 0.01 s gives 48
  // repetitions. The limits below keep the count within 1 to 200, also when a unit time of zero
  // makes the quotient infinite.
  const double r = round_half_even(0.06 * multiplier / unit_seconds);
  return static_cast<std::int64_t>(std::max(1.0, std::min(200.0, r)));
}

std::optional<Trend> fit_trend(const Series& series) {
  if (series.size() < 5) return std::nullopt;
  // Integer division: 23 points compare the first 4 with the last 4. The size check above also
  // keeps the two windows from overlapping.
  const auto k = static_cast<std::ptrdiff_t>(std::max<std::size_t>(1, series.size() / 5));
  Trend t;
  t.first = mean_y(series.begin(), series.begin() + k);
  t.last = mean_y(series.end() - k, series.end());
  t.drop = t.first == 0 ? 0.0 : (t.first - t.last) / t.first * 100.0;
  return t;
}

void add_trend(const Series& series, LabelMap& metrics, std::vector<std::string>& warnings,
                std::vector<std::string>& info) {
  auto t = fit_trend(series);
  if (!t) return;
  // drop is positive when speed falls, so its sign is flipped for display: 50 to 35 it/s is a drop
  // of 30, shown as -30.0%, and raises the warning below. A gain adds no message.
  metrics["Desempenho início → fim"] =
      fmt::format("{:.1f} → {:.1f} it/s ({:+.1f}%)", t->first, t->last, -t->drop);
  if (t->drop > 25) {
    warnings.push_back(fmt::format(
        "Queda de desempenho de {:.0f}% durante o estresse (possível limitação térmica ou de "
        "energia; avaliar o sistema de refrigeração).",
        t->drop));
  } else if (t->drop > 10) {
    info.push_back(fmt::format(
        "O desempenho variou cerca de {:.0f}% ao longo do teste, comportamento comum quando a "
        "placa aquece e ajusta o clock para se manter dentro dos limites de temperatura e "
        "energia.",
        t->drop));
  }
}

}  // namespace orv
