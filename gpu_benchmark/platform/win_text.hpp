#pragma once
// UTF-8 <-> UTF-16 at the Windows API boundary.
#ifdef _WIN32
#include <string>
#include <string_view>

namespace orv {
std::wstring widen(std::string_view s);
std::string narrow(std::wstring_view s);
// One argument of a command line as the C runtime's parser reads it back:
// quoted when it holds a blank or a quote or is empty, with the
// backslashes before a quote doubled.
std::wstring quote_windows_arg(const std::wstring& arg);
// The calling thread's last Windows error as the system's own text.
std::string last_error_text();
}  // namespace orv
#endif
