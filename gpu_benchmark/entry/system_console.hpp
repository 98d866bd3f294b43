#pragma once
// Standard streams and the console window.

namespace orv {

// Each of standard input, output and error that the process lacks (started
// without a console) is opened on the null device, so later reads and
// writes never fail. Also sets the console to UTF-8 where that is needed.
void ensure_std_streams();

// Closes the console window that Windows opens with the executable when the
// desktop interface starts, leaving a terminal of the user's alone. Does
// nothing elsewhere; never fails outward.
void hide_own_console();

// A write to a pipe whose reader went away fails with an error instead of
// ending the process (POSIX's SIGPIPE), so a worker whose parent vanished
// can still finish its report. Programs started later get the default.
void survive_broken_pipes();

}  // namespace orv
