#pragma once
// Both directions of the worker protocol: event lines ("@@" + one JSON
// object) on the worker's standard output, JSON commands on its standard
// input; the console's printing of events; the console side that starts a
// worker and follows it.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "core/control.hpp"
#include "core/json_io.hpp"
#include "core/records.hpp"
#include "platform/child_process.hpp"
#include "session/score_prompt.hpp"
#include "session/supervisor.hpp"

namespace orv {

// "@@" followed by the event as one line of JSON (UTF-8 kept as is, NaN and
// Infinity as bare tokens), without the line break.
std::string event_line(const Json& ev);

// Queues one event line for standard output (core/event_queue.hpp): the
// caller never waits on the pipe, lines never interleave, and only ticks
// are dropped while the reader lags. False once a line could not be
// written (the reader went away).
bool json_emit(const Json& ev);
// Waits until every event handed to json_emit has reached standard output
// (before the process ends on purpose).
void flush_events();

// The error event of a worker whose session ended in `e`. A folder that
// takes no files (FolderUnusable) is said as a sentence and marked
// "pasta", so the parent tells it from a crash and starts no worker again.
Json worker_error_event(const std::exception& e);

// "[{idx}/{total}] {name} ... ": how the console shows a test starting (the
// next test_end completes the line).
std::string test_start_text(const Json& ev);

// Prints an event for a person (the console front end, with or without a
// worker). `out` defaults to standard output.
void console_emit(const Json& ev);
void console_emit(const Json& ev, std::ostream& out);

// Longest command line the control channel takes; a longer one is ignored.
inline constexpr std::size_t MAX_CONTROL_LINE_BYTES = 65536;

// One command line of the control channel applied to the control record:
// "stop", "finish_external", "score" (value, empty when absent). Anything
// else, and text that is not JSON, is ignored: false.
bool apply_control_line(Control& control, std::string_view line);
// Reads command lines from the descriptor until it ends; the end counts as
// "stop", so a worker whose parent went away still finishes cleanly. A line
// that is not a command, or longer than MAX_CONTROL_LINE_BYTES, is ignored
// and said to `log` (when given).
void read_control_stream(Control& control, int fd, const std::function<void(const std::string&)>& log = {});
// Starts the standard-input reader in a detached thread, which never keeps
// the process alive. `control` must live until the process ends.
void start_stdin_thread(Control& control);


// The worker's merged output, read on a thread of its own so that the
// pipe is emptied even while the console's own printing is blocked (text
// selected in a Windows console, Ctrl+S). Lives no longer than the child;
// its end waits for the output to end.
class BackgroundLineReader {
 public:
  explicit BackgroundLineReader(ChildProcess& child);
  ~BackgroundLineReader();
  BackgroundLineReader(const BackgroundLineReader&) = delete;
  BackgroundLineReader& operator=(const BackgroundLineReader&) = delete;
  // As ChildProcess::read_line: the next line, the end of the output,
  // `interrupt` turning true, or `timeout` seconds without a line while
  // this process was running (a console stopped with Ctrl+Z finds the
  // worker's lines waiting on waking, not a time-out; see SilenceWatch).
  ChildProcess::ReadStatus read_line(std::string& line, const std::atomic<bool>* interrupt = nullptr,
                                     double timeout = -1);

 private:
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::string> lines_;
  bool eof_ = false;
  std::thread thread_;
};

enum class PumpEnd { eof, interrupted, silent };
// Follows a worker's output until it ends, `interrupt` turns true, or no
// line came for `silence_limit()` seconds (asked before every line; none:
// no limit): event lines go to
// `emit`, other non-blank lines are printed on `out` without trailing
// blanks, and an `ask_score` event is answered with a line read from
// `answers`.
PumpEnd pump_worker_output(BackgroundLineReader& lines, ChildProcess& child, const Emit& emit, std::ostream& out,
                           std::istream& answers, const std::atomic<bool>* interrupt = nullptr,
                           const std::function<double()>& silence_limit = {});

// The report rebuilt from a folder after the last worker died.
struct RecoveredReport {
  std::filesystem::path html;
  std::optional<std::filesystem::path> pdf;
  Summary summary;
};

// How a worker run ended, as the console front end sees it.
struct WorkerOutcome {
  std::optional<int> exit_code;  // the last worker's status (nullopt: never started)
  bool stop_requested = false;   // Ctrl+C asked the worker for a partial report
  bool interrupted = false;      // a second Ctrl+C gave up waiting for it
  std::string start_error;       // why the first worker could not be started
  bool cannot_write = false;     // ... because its configuration could not be written
  std::optional<RecoveredReport> recovered;  // the final crash recovery's report
};

struct WorkerRunOptions {
  std::filesystem::path exe;  // the worker's executable; empty: this program
  double relaunch_pause = RELAUNCH_PAUSE_S;
  // A worker that writes nothing for this long is wedged (its own watchdog
  // too): it is ended and handled like one that died.
  double silence_limit = WORKER_SILENCE_LIMIT_S;
};

// Runs the session of `cfg` in worker processes of this executable: writes
// "config_execucao.json" in the output folder, applies the GPU preference,
// hands every event to `emit`, prints plain output, answers score prompts,
// turns Ctrl+C into a stop request and always restores the preference.
// After a hang, or a death during an internal test or its set-up, a fresh
// worker resumes where the report stands (at most MAX_RELAUNCHES times); a
// worker silent past `silence_limit` is ended and counts as dead; when the
// run cannot continue, the report is rebuilt from the folder.
WorkerOutcome run_via_worker(const SessionConfig& cfg, const Emit& emit, const WorkerRunOptions& options = {});

}  // namespace orv
