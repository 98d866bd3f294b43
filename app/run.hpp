#pragma once
// The roles that run a session or open the desktop window. The command line
// and the entry point call these; their bodies live with the session driver
// and the desktop interface.
#include <string>

#include "core/records.hpp"
#include "app/cli.hpp"
#include "app/worker_protocol.hpp"

namespace orv {

// Console front end, after the header lines: runs the session (in a worker,
// or in this process with --inproc), prints its events and the outcome, and
// gives the exit status.
int run_console_session(const SessionConfig& cfg, const CliOptions& opts);
// Same, with the worker's executable and relaunch pause given (tests).
int run_console_session(const SessionConfig& cfg, const CliOptions& opts, const WorkerRunOptions& worker);

// Worker role: runs the session of `cfg`, talking to the parent through the
// event stream; gives the exit status.
int run_worker(const SessionConfig& cfg);

// Desktop interface role. Gives its exit status, or -1 with `error` set when
// the interface cannot be loaded.
int run_gui(std::string& error);

}  // namespace orv
