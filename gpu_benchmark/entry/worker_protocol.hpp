#pragma once
// Both directions of the worker protocol: event lines ("@@" + one JSON
// object) on the worker's standard output, JSON commands on its standard
// input; the console's printing of events; the console side that starts a
// worker and follows it.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "core/control.hpp"
#include "core/json_io.hpp"
#include "core/records.hpp"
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

// "[{idx}/{total}] {name} ... ": how the console shows a test starting (the
// next test_end completes the line).
std::string test_start_text(const Json& ev);

// Prints an event for a person (the console front end, with or without a
// worker). `out` defaults to standard output.
void console_emit(const Json& ev);
void console_emit(const Json& ev, std::ostream& out);

// One command line of the control channel applied to the control record:
// "stop", "finish_external", "score" (value, empty when absent); anything
// else, and text that is not JSON, is ignored.
void apply_control_line(Control& control, std::string_view line);
// Reads command lines from the descriptor until it ends; the end counts as
// "stop", so a worker whose parent went away still finishes cleanly.
void read_control_stream(Control& control, int fd);
// Starts the standard-input reader in a detached thread, which never keeps
// the process alive. `control` must live until the process ends.
void start_stdin_thread(Control& control);


class ChildProcess;
// Follows a worker's merged output until it ends (false) or `interrupt`
// turns true (true): event lines go to `emit`, other non-blank lines are
// printed on `out` without trailing blanks, and an `ask_score` event is
// answered with a line read from `answers`.
bool pump_worker_output(ChildProcess& child, const Emit& emit, std::ostream& out, std::istream& answers,
                        const std::atomic<bool>* interrupt = nullptr);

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
};

// Runs the session of `cfg` in worker processes of this executable: writes
// "config_execucao.json" in the output folder, applies the GPU preference,
// hands every event to `emit`, prints plain output, answers score prompts,
// turns Ctrl+C into a stop request and always restores the preference.
// After a hang, or a death during an internal test, a fresh worker resumes
// with the next test (at most MAX_RELAUNCHES times); when the run cannot
// continue, the report is rebuilt from the folder.
WorkerOutcome run_via_worker(const SessionConfig& cfg, const Emit& emit, const WorkerRunOptions& options = {});

}  // namespace orv
