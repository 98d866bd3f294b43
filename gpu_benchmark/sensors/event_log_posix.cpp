#include "sensors/event_watcher.hpp"

namespace orv {

// Only Windows has this log; the kernel log is read line by line instead.
SystemLogQuery system_event_log(const std::string&) {
  return [](const std::string&, const std::string&, int) { return std::vector<std::string>(); };
}

}  // namespace orv
