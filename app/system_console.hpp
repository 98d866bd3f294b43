#pragma once
// Standard streams and the console window.
#include <string>

namespace orv {

// The Windows window build starts without a console. Given options (a
// technician typing them in cmd, a shortcut), its output goes to the
// console of the program that started it, if that one has one and the
// streams were not redirected. Does nothing elsewhere, or when the streams
// already lead somewhere.
void attach_parent_console();

// Each of standard input, output and error that the process lacks (started
// without a console) is opened on the null device, so later reads and
// writes never fail. A console is switched to UTF-8 for our texts; its own
// code pages are put back when the process ends.
void ensure_std_streams();

// Closes the console window that Windows opened for the program alone (no
// other process attached to it), leaving a terminal of the user's alone;
// detaches from the console in either case, after putting back its code
// pages. Does nothing elsewhere; never fails outward.
void hide_own_console();

// Whether the process's console was opened for it alone: no other process
// is attached to it (a shell it was typed in would be). False without a
// console, and always outside Windows, where terminals are the user's.
bool console_is_ours_alone();

// Puts the console's code pages back as the program found them, for the
// paths that end the process without its exit handlers. Any thread, any
// number of times.
void restore_console();

// A failure of the window role, where a person sees it: standard error,
// and on Windows a message box as well (the window build has no console, or
// has just left it). `status` is the exit status the program ends with.
void show_window_failure(const std::string& text, int status);

// A write to a pipe whose reader went away fails with an error instead of
// ending the process (POSIX's SIGPIPE), so a worker whose parent vanished
// can still finish its report. Programs started later get the default.
void survive_broken_pipes();

}  // namespace orv
