#pragma once
// A child process whose exit code and error output matter (the headless
// browser that prints the report), unlike run_cmd which only gives output.
#include <string>
#include <vector>

namespace orv {

struct ProcessResult {
  bool started = false;    // false: could not start; `error` says why
  bool timed_out = false;  // killed, with whatever it started, at the time-out
  int code = -1;           // exit code (negative: ended by a signal)
  std::string out;         // standard output, undecodable bytes dropped
  std::string err;         // standard error, likewise
  std::string error;       // Portuguese text of a start failure
};

// Runs a command given as a list of arguments (no shell, no console window
// on Windows), standard input from the null device, both output streams
// captured. Returns once the command has ended (its leftover helper
// processes are ended too) or the time-out expired.
ProcessResult run_process(const std::vector<std::string>& cmd, double timeout);

// Whether the process runs with administrator rights where the system has
// user ids (effective user id 0); false elsewhere.
bool running_as_root();

}  // namespace orv
