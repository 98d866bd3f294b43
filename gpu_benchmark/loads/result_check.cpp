/*
 * Turns two runs of a load's work into a reference digest, then compares later results with it
 * between timed units. take_reference has to come first, since it alone sets the digest that check
 * dereferences; measure_units therefore asks active() before it calls check. Check counts,
 * failures and detector results go to the caller's VerifyLog.
 */
#include "loads/result_check.hpp"

#include <algorithm>
#include <numeric>

#include "render/env.hpp"
#include "render/frame_loop.hpp"
#include "render/verify.hpp"

namespace orv {

namespace {

Digest16 digest_of(const Readback& r) { return digest16(r.head, r.tail); }

// Swapping with an empty temporary gives the memory back at once, where clear() would keep the
// capacity.
void drop(Readback& r) {
  std::vector<std::uint8_t>().swap(r.head);
  std::vector<std::uint8_t>().swap(r.tail);
}

}  // namespace

void ResultCheck::take_reference(Env& env, const std::function<bool(const Readback&)>& exact,
                                 std::size_t plant_at, int plant_bit) {
  Readback first, second;
  work_.run();
  work_.read(first);
  const Digest16 a = digest_of(first);
  const bool a_exact = exact(first);
  env.check_abort();
  work_.run();
  work_.read(second);
  const Digest16 b = digest_of(second);
  const bool b_exact = exact(second);
  drop(second);
  env.check_abort();
  // The card against the processor's answer: a card wrong from its first
  // run gives the same wrong digest every time.
  ++log_.checks;
  if (!a_exact || !b_exact) log_.fail(work_.inexact);
  // Equal but inexact results still become the reference: the failure is already logged, and later
  // checks then look for drift.
  if (a == b) {
    ref_ = a;
  } else {
    log_.enabled = false;
    if (work_.unstable_note) log_.note = *work_.unstable_note;
  }
  // The hook sees the planted copy as it saw every result read.
  Readback planted{with_flipped_bit(first.head, plant_at, plant_bit), std::move(first.tail)};
  if (work_.hook) {
    work_.hook(planted.head);
    if (!planted.tail.empty()) work_.hook(planted.tail);
  }
  // Without a reference there is no digest to compare, so only the exact comparison is proved.
  if (ref_) log_.record_detector(digest_of(planted) != *ref_);
  log_.record_detector(!exact(planted));
}

void ResultCheck::check(bool run_first) {
  ++log_.checks;
  if (run_first) work_.run();
  Readback now;
  work_.read(now);
  if (digest_of(now) != *ref_) log_.fail(work_.diverged);
}

double UnitRates::mean() const {
  return values.empty() ? 0.0 : std::accumulate(values.begin(), values.end(), 0.0) / values.size();
}

double UnitRates::peak() const { return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()); }

UnitRates measure_units(Env& env, double dur, const std::function<double()>& unit, ResultCheck* check) {
  UnitRates rates;
  // Calibration and the reference came out of the segment's time.
  dur = env.measure_seconds(dur);
  const double start = mono();
  CheckSchedule schedule(start, env.verify_every);
  // The clock is tested only between units, so the last unit may end after dur.
  while (mono() - start < dur) {
    env.check_abort();
    const double rate = unit();
    rates.values.push_back(rate);
    rates.series.emplace_back(mono() - start, rate);
    env.tick(mono() - start, dur);
    if (check && check->active() && schedule.due(mono())) {
      check->check();
      // Reads the clock again: with every = 10, a check that starts at 3 s and ends at 4 s is
      // followed by one due at 14 s.
      schedule.done(mono());
    }
  }
  return rates;
}

}  // namespace orv
