#pragma once
// The console's live line while a test runs: elapsed of planned time, the
// frame rate and the newest temperature, rewritten in place below the
// "[i/n] nome ... " line and erased before anything else is printed, so the
// lines a run leaves on the screen are exactly those without it. Only for a
// terminal: a pipe or a file gets nothing extra.
#include <functional>
#include <ostream>
#include <string>

#include "core/json_io.hpp"

namespace orv {

class ProgressLine {
 public:
  // `clock` gives monotonic seconds (it paces the rewrites).
  ProgressLine(std::ostream& out, bool terminal, std::function<double()> clock);

  // Call with every event: before it is printed, and after.
  void before(const Json& ev);
  void after(const Json& ev);

  // The text shown for a tick: "  1min30s de 5min00s | 143.2 FPS | 71 °C".
  static std::string text_of(const Json& tick);

 private:
  void erase();
  std::ostream& out_;
  bool terminal_;
  std::function<double()> clock_;
  std::size_t column_ = 0;  // where the "[i/n] nome ... " line ends
  bool running_ = false;    // between test_start and its end
  bool shown_ = false;
  double last_ = -1e300;
};

// Whether standard output is a terminal that can show the progress line
// (on Windows: a console that takes cursor movements).
bool terminal_progress_possible();

}  // namespace orv
