/*
 * Reduces a command run to its trimmed standard output; every failure gives an empty string, just
 * like a silent success.
 */
#include "core/util.hpp"
#include "platform/process.hpp"
#include "platform/run_process.hpp"

namespace orv {

std::string run_cmd(const std::vector<std::string>& cmd, double timeout) {
  if (cmd.empty()) return {};
  ProcessResult r = run_process(cmd, timeout);
  if (!r.started || r.timed_out || r.code != 0) return {};
  return trim(r.out);
}

}  // namespace orv
