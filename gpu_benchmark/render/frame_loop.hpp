#pragma once
// The timed frame loop shared by every test that draws frames, its
// frame-time statistic and the packing of a test's result.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.hpp"
#include "render/verify.hpp"

namespace orv {

class Env;

// Frame times in a logarithmic histogram: fixed size however long a test
// runs, percentiles known to within 2.5 %.
class FrameStats {
 public:
  static constexpr int BINS = 600;
  static constexpr double LO = 1e-6;  // lower edge of bin 0, seconds
  static constexpr double HI = 2.0;   // upper edge of the last bin

  FrameStats();
  void add(double dt);
  // Upper edge of the first bin where the running count reaches p * n
  // (p in [0, 1]); mx when none does.
  double pct(double p) const;
  // The frame-rate record, or nullopt when no frame was added.
  std::optional<FrameRate> stats() const;

  std::int64_t n = 0;
  double total = 0.0;
  double mn = 1e9;
  double mx = 0.0;
  std::array<std::int64_t, BINS> hist{};
  double k;  // ln(HI / LO)
};

struct FrameRun {
  FrameStats fs;
  Series series;
};

// Runs frames in the window: three untimed warm-up frames, the verifier's
// reference, then, for `duration` seconds or what the segment's budget
// leaves of them (Env::measure_seconds), timed frames (poll, check_abort,
// clear, draw, overlay, swap, glFinish) with a series point per bin of
// max(0.5, duration / 600) s and a verifier check every verify_every s
// (first after min(3, verify_every) s), whose time is kept out of the
// statistics. `exclude(t)` leaves the frame started at t out of the
// statistics (not out of the series). UserInterrupt and failures of the
// callbacks pass through.
FrameRun run_frames(Env& env, double duration, const DrawFn& draw, std::string_view title = "",
                    FrameVerifier* verifier = nullptr,
                    const std::function<bool(double)>& exclude = {});

// The test output of a frame test: fps, series ("FPS"), metrics, copies of
// warnings and info, and, with a verifier, its report with its note (if
// any) appended to the warnings.
TestOutput frame_output(const FrameStats& fs, Series series, LabelMap metrics = empty_map(),
                        const std::vector<std::string>& warnings = {},
                        const VerifyLog* verifier = nullptr,
                        const std::vector<std::string>& info = {});

// The series with x rounded to 2 decimals, reduced by averaging groups of
// consecutive points first when it has more than maxn points.
Series bin_series(const Series& series, std::size_t maxn = 600);

// Rounds to `decimals` places, halves away from zero (for series x values).
double round_to(double x, int decimals);

}  // namespace orv
