#pragma once
// UTF-8 <-> UTF-16 at the Windows API boundary.
#ifdef _WIN32
#include <string>
#include <string_view>

namespace orv {
std::wstring widen(std::string_view s);
std::string narrow(std::wstring_view s);
}  // namespace orv
#endif
