#pragma once
// "crash.log" in the settings folder: a header line per process and, when
// native code crashes the process (an access violation in a driver), the
// stacks of every thread. Never fails outward.
#include <filesystem>

namespace orv {

// Opens the log for the life of the process, writes the header and installs
// the fatal-error handler. `folder` defaults to the settings folder.
void enable_crash_log();
void enable_crash_log(const std::filesystem::path& folder);
// No system dialog after a crash (Windows' error reporting, a missing
// disk): a crashed worker ends at once, so its parent sees the crash code.
// Inherited by the processes it starts.
void silence_crash_dialogs();

}  // namespace orv
