#pragma once
// The measure-and-verify part the compute, bandwidth and stress loads
// share: a reference taken from two runs of the checked work at the start
// and compared with the processor's exact answer, both detectors proved on
// a copy with one bit planted, the same result checked against the
// reference during the measurement, and the loop of timed units that the
// compute and bandwidth loads measure with.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/records.hpp"
#include "loads/gpu_check.hpp"

namespace orv {

class Env;
class VerifyLog;

// A result read back from the card: one run of bytes, or the head and the
// tail of a copy too large to read whole (the tail then stays non-empty).
struct Readback {
  std::vector<std::uint8_t> head;
  std::vector<std::uint8_t> tail;
};

// How one load's checked result is made, read and judged.
struct CheckedWork {
  std::function<void()> run;                            // queues one more run of the work
  std::function<void(Readback&)> read;                  // reads its result, the test hook applied
  ReadbackHook hook;                                    // also sees the planted copy
  const char* inexact = "";                             // the card's answer was never right
  const char* diverged = "";                            // a later result left the reference
  std::optional<std::string> unstable_note;             // two first runs differ (none: no note)
};

class ResultCheck {
 public:
  ResultCheck(VerifyLog& log, CheckedWork work) : log_(log), work_(std::move(work)) {}

  // Two runs: both must give the processor's answer (`exact`), and equal
  // results become the reference (different ones switch checking off).
  // Then both detectors must see bit `plant_bit` of byte `plant_at` of the
  // head flipped in a copy of the first result.
  void take_reference(Env& env, const std::function<bool(const Readback&)>& exact,
                      std::size_t plant_at, int plant_bit = 0);
  // Whether results are compared with a reference during the measurement.
  bool active() const { return ref_.has_value(); }
  // One check of the newest result (after one more run with `run_first`).
  void check(bool run_first = false);

 private:
  VerifyLog& log_;
  CheckedWork work_;
  std::optional<Digest16> ref_;
};

// The rates of a load's timed units over its measurement.
struct UnitRates {
  std::vector<double> values;
  Series series;
  double mean() const;
  double peak() const;  // 0 for a segment too short for one unit
};

// Runs timed units until the measurement time left of `dur` has passed:
// `unit` runs one and gives its rate; `check`, when active, is run on the
// schedule of checks.
UnitRates measure_units(Env& env, double dur, const std::function<double()>& unit, ResultCheck* check);

}  // namespace orv
