// A worker's merged output as the parents read it: split into lines, each
// decoded and taken for an event or plain output, the events printed for
// the console, drawn as the progress line and followed by the supervisor
// that decides on a relaunch when the worker ends.
#include <cstdint>
#include <sstream>
#include <string>

#include "core/line_splitter.hpp"
#include "core/util.hpp"
#include "app/progress_line.hpp"
#include "app/worker_protocol.hpp"
#include "fuzz_support.hpp"
#include "platform/child_process.hpp"
#include "session/supervisor.hpp"

using namespace orv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::ostringstream out;
  double clock = 0;
  ProgressLine progress(out, true, [&] { return clock += 0.3; });
  RunSupervisor sup;
  sup.begin_run();
  LineSplitter lines(4096);
  // In two pieces, as a pipe may deliver them.
  lines.feed(bytes.substr(0, size / 2));
  lines.feed(bytes.substr(size / 2));
  std::string line;
  bool cut = false;
  auto take = [&](const std::string& raw) {
    fuzz::require(raw.size() <= 4096, "a line longer than the splitter's ceiling");
    const std::string text = utf8_replace_invalid(raw);
    fuzz::require(utf8_valid(text), "decoded output that is not UTF-8");
    if (auto ev = parse_event_line(text)) {
      fuzz::require(ev->is_object() && (*ev)["type"].is_string(), "an event without a text type");
      sup.observe(*ev);
      progress.before(*ev);
      console_emit(*ev, out);
      progress.after(*ev);
    }
  };
  while (lines.next(line, &cut)) take(line);
  if (lines.rest(line, &cut)) take(line);
  // The worker's end, with a status taken from the input.
  const int code = size ? static_cast<int>(data[0]) - 128 : 0;
  ExitPlan plan = sup.on_exit(code);
  if (plan.step == ExitStep::record_crash) plan = sup.after_crash_recorded(size % 2 == 0);
  if (plan.step == ExitStep::relaunch) {
    (void)sup.stopped_before_relaunch(plan);
    sup.relaunched();
  }
  return 0;
}
