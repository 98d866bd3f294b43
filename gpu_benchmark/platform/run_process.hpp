#pragma once
// A child process whose exit code and error output matter (the headless
// browser that prints the report), unlike run_cmd which only gives output.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orv {

// Bytes of each output stream kept by default: far more than any tool we
// run prints (a whole boot's kernel journal included), little enough that a
// flood cannot exhaust the memory.
inline constexpr std::size_t DEFAULT_MAX_OUTPUT = 64u << 20;

struct ProcessLimits {
  // Bytes kept of each output stream; a command that writes more is ended
  // there (`truncated`), so a flood neither fills the memory nor holds the
  // caller until the time-out.
  std::size_t max_output = DEFAULT_MAX_OUTPUT;
  // Memory the command may take, in bytes (address space on Linux, committed
  // memory on Windows); a command that asks for more fails its allocation.
  std::optional<std::uint64_t> max_memory;
};

struct ProcessResult {
  bool started = false;    // false: could not start; `error` says why
  bool timed_out = false;  // killed, with whatever it started, at the time-out
  bool truncated = false;  // an output stream passed max_output: cut there, the command ended
  int code = -1;           // exit code (negative: ended by a signal)
  std::string out;         // standard output, undecodable bytes replaced (U+FFFD)
  std::string err;         // standard error, likewise
  std::string error;       // Portuguese text of a start failure
};

// Runs a command given as a list of arguments (no shell, no console window
// on Windows), standard input from the null device, both output streams
// captured within `limits`. Returns once the command has ended (its
// leftover helper processes are ended too) or the time-out expired, however
// fast the command writes.
ProcessResult run_process(const std::vector<std::string>& cmd, double timeout, const ProcessLimits& limits = {});

// Whether the process runs with administrator rights where the system has
// user ids (effective user id 0); false elsewhere.
bool running_as_root();

}  // namespace orv
