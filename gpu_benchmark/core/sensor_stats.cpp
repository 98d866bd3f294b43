#include "core/sensor_stats.hpp"

#include <array>
#include <cmath>
#include <cstdint>

#include "core/checked_int.hpp"

namespace orv {
namespace {

// The bits of a throttle mask read as a number (the live file stores 4 as
// "4.0"). Doubles beyond the 64-bit range have no low bits set.
std::int64_t as_mask(double v) { return checked_int<std::int64_t>(v).value_or(0); }

constexpr std::int64_t THERMAL_SLOWDOWN = 0x20 | 0x40;  // software and hardware thermal slowdown
constexpr std::int64_t POWER_CAP = 0x4;                 // software power cap

}  // namespace

SensorStats stats_from_samples(const std::vector<SensorSample>& samples, double t0, double t1) {
  SensorStats st;
  // One accumulator per figure in flat arrays: this walk runs after every
  // test, over all the session's samples so far.
  std::array<RunningStats, KEYS.size()> acc{};
  RunningStats replay, ecc;
  bool any_throttle = false;
  std::int64_t throttle = 0;
  for (const auto& s : samples) {
    if (!(s.t >= t0 && s.t <= t1)) continue;
    ++st.samples;
    for (std::size_t k = 0; k < KEYS.size(); ++k)
      if (const auto& v = s[KEYS[k]]) acc[k].add(*v);
    if (const auto& v = s[SensorColumn::replay]) replay.add(*v);
    if (const auto& v = s[SensorColumn::ecc]) ecc.add(*v);
    if (const auto& m = s[SensorColumn::throttle]) {
      any_throttle = true;
      throttle |= as_mask(*m);
    }
    if (s.lost) ++st.sensor_lost;
  }
  for (std::size_t k = 0; k < KEYS.size(); ++k) st.keys[KEYS[k]] = acc[k].result();
  if (any_throttle) {
    st.thermal_throttle = (throttle & THERMAL_SLOWDOWN) != 0;
    st.power_cap = (throttle & POWER_CAP) != 0;
  }
  // A counter's growth in the window needs two readings of it.
  auto delta = [](const RunningStats& r) -> std::optional<double> {
    return r.count >= 2 ? std::optional<double>(r.max - r.min) : std::nullopt;
  };
  st.replay_delta = delta(replay);
  st.ecc_delta = delta(ecc);
  return st;
}

std::optional<MinAvgMax> column_stats(const std::vector<SensorSample>& samples, SensorColumn column) {
  RunningStats acc;
  for (const auto& s : samples)
    if (auto v = s.finite(column)) acc.add(*v);
  return acc.result();
}

double sort_time(const SensorSample& s) { return std::isfinite(s.t) ? s.t : 0.0; }

SessionSamples::SessionSamples() {
  static const std::vector<SensorSample> none;
  samples_ = &none;
}

SessionSamples::SessionSamples(const std::vector<SensorSample>& samples) : samples_(&samples) {
  PerColumn<RunningStats> acc;
  by_time_.reserve(samples.size());
  bool ordered = true;
  double last = 0;
  for (const auto& s : samples) {
    for (SensorColumn c : LIVE_COLS)
      if (auto v = s.finite(c)) acc[c].add(*v);
    const double t = sort_time(s);
    if (!by_time_.empty() && t < last) ordered = false;
    last = t;
    by_time_.push_back(&s);
  }
  for (SensorColumn c : LIVE_COLS) stats_[c] = acc[c].result();
  if (!ordered)
    std::stable_sort(by_time_.begin(), by_time_.end(),
                     [](const SensorSample* a, const SensorSample* b) { return sort_time(*a) < sort_time(*b); });
}

PerColumn<Series> SessionSamples::series(std::span<const SensorColumn> columns) const {
  PerColumn<Series> out;
  for (const auto& s : *samples_)
    for (SensorColumn c : columns)
      if (auto v = s.finite(c)) out[c].emplace_back(s.t, *v);
  return out;
}

SeriesWindows::SeriesWindows(const Series& series) : series_(&series) {
  for (std::size_t i = 0; i < series.size() && ordered_; ++i)
    ordered_ = !std::isnan(series[i].first) && (i == 0 || series[i - 1].first <= series[i].first);
}

Series SeriesWindows::between(double from, double to) const {
  const Series& s = *series_;
  if (!ordered_) {
    Series out;
    for (const auto& p : s)
      if (p.first >= from && p.first <= to) out.push_back(p);
    return out;
  }
  // No x lies at or after a NaN bound, nor inside a window that ends before
  // it starts.
  if (std::isnan(from) || std::isnan(to) || to < from) return {};
  auto first = std::lower_bound(s.begin(), s.end(), from, [](const SeriesPoint& p, double x) { return p.first < x; });
  auto last = std::upper_bound(first, s.end(), to, [](double x, const SeriesPoint& p) { return x < p.first; });
  return Series(first, last);
}

}  // namespace orv
