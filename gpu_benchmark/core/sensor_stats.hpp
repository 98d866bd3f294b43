#pragma once
// Statistics of sensor samples, in one place: the per-window record a test
// result carries, and what a report reads of a whole session. Each is made
// in one walk over the samples, whatever the number of columns asked for.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/records.hpp"
#include "core/sensor_columns.hpp"

namespace orv {

// Minimum, mean and maximum of the values added, in the order added (the
// first of equal extremes is kept).
struct RunningStats {
  std::size_t count = 0;
  double sum = 0, min = 0, max = 0;

  void add(double x) {
    if (count == 0) {
      min = max = x;
    } else {
      min = std::min(min, x);
      max = std::max(max, x);
    }
    sum += x;
    ++count;
  }
  std::optional<MinAvgMax> result() const {
    if (count == 0) return std::nullopt;
    return MinAvgMax{min, sum / static_cast<double>(count), max};
  }
};

// Statistics of the samples with t0 <= t <= t1, both ends included: every
// value present counts, as the source delivered it.
SensorStats stats_from_samples(const std::vector<SensorSample>& samples, double t0, double t1);

// Minimum, mean and maximum of one column's finite values, in recorded
// order; nullopt when it has none.
std::optional<MinAvgMax> column_stats(const std::vector<SensorSample>& samples, SensorColumn column);

// A sample's time for ordering: a time that is not a finite number sorts
// as 0, like a missing one.
double sort_time(const SensorSample& s);

// What a report reads of a whole session's samples, worked out once: each
// column's statistics (as column_stats gives them) and the samples in time
// order (sort_time, equal times in recorded order; a session's samples are
// normally recorded in order already, and then are not sorted again). It
// points into the samples it was made from.
class SessionSamples {
 public:
  // Over no samples.
  SessionSamples();
  explicit SessionSamples(const std::vector<SensorSample>& samples);

  const std::optional<MinAvgMax>& operator[](SensorColumn c) const { return stats_[c]; }
  const std::vector<const SensorSample*>& in_time_order() const { return by_time_; }

  // (t, value) of every sample with a finite value, in recorded order, for
  // each of the columns asked for (the others stay empty), in one walk.
  PerColumn<Series> series(std::span<const SensorColumn> columns) const;

 private:
  const std::vector<SensorSample>* samples_;
  PerColumn<std::optional<MinAvgMax>> stats_;
  std::vector<const SensorSample*> by_time_;
};

// A series searched by x: the points of a window are found without a walk
// over the whole series when its x never decrease (a session's samples, as
// recorded), else by one.
class SeriesWindows {
 public:
  explicit SeriesWindows(const Series& series);
  // The points whose x lies from `from` to `to`, both included, in their
  // order.
  Series between(double from, double to) const;

 private:
  const Series* series_;
  bool ordered_ = true;
};

}  // namespace orv
