#include "app/progress_line.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/format.hpp"
#include "core/util.hpp"
#include "app/worker_protocol.hpp"

namespace orv {

namespace {
// At most twice a second: more would only make the terminal flicker.
constexpr double MIN_INTERVAL = 0.5;
// Clears from the cursor to the end of the line.
constexpr const char* CLEAR_TO_END = "\x1b[K";
}  // namespace

ProgressLine::ProgressLine(std::ostream& out, bool terminal, std::function<double()> clock)
    : out_(out), terminal_(terminal), clock_(std::move(clock)) {}

std::string ProgressLine::text_of(const Json& tick) {
  const auto elapsed = parse_number(tick.value("elapsed", Json()));
  const auto dur = parse_number(tick.value("dur", Json()));
  std::string text = "  " + format_duration(elapsed.value_or(0));
  if (dur) text += " de " + format_duration(*dur);
  if (auto fps = parse_number(tick.value("fps", Json())); fps && std::isfinite(*fps))
    text += fmt::format(" | {:.1f} FPS", *fps);
  if (auto temp = parse_number(tick.value("temp", Json())); temp && std::isfinite(*temp))
    text += fmt::format(" | {:.0f} °C", round_half_even(*temp));
  return text;
}

void ProgressLine::erase() {
  if (!shown_) return;
  // Clear the progress line, go back up to the end of the test's line.
  out_ << '\r' << CLEAR_TO_END << "\x1b[A";
  if (column_ > 0) out_ << "\x1b[" << column_ << 'C';
  out_.flush();
  shown_ = false;
}

void ProgressLine::before(const Json& ev) {
  if (!terminal_) return;
  const std::string type = event_text(ev, "type");
  if (type == "tick") return;
  erase();
  if (type != "test_start") running_ = false;
}

void ProgressLine::after(const Json& ev) {
  if (!terminal_) return;
  const std::string type = event_text(ev, "type");
  if (type == "test_start") {
    // What console_emit just printed, without a line break.
    column_ = utf8_length(test_start_text(ev));
    running_ = true;
    last_ = -1e300;
    return;
  }
  if (type != "tick" || !running_) return;
  const double t = clock_();
  if (t - last_ < MIN_INTERVAL) return;
  last_ = t;
  out_ << (shown_ ? "\r" : "\n") << text_of(ev) << CLEAR_TO_END << std::flush;
  shown_ = true;
}

}  // namespace orv
