/*
 * Asks Windows for the path of the running executable and for programs on its search path; an
 * empty path means failure.
 */
#include <windows.h>

#include <chrono>

#include "core/util.hpp"
#include "platform/process.hpp"
#include "platform/win_text.hpp"

namespace orv {

std::filesystem::path exe_path() {
  wchar_t buf[32768];
  DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
  return n ? std::filesystem::path(std::wstring(buf, n)) : std::filesystem::path();
}

std::filesystem::path which(const std::string& program) {
  wchar_t buf[32768];
  std::wstring w = widen(program);
  // The .exe ending is added only to a name without an extension.
  DWORD n = SearchPathW(nullptr, w.c_str(), L".exe", 32768, buf, nullptr);
  return n ? std::filesystem::path(std::wstring(buf, n)) : std::filesystem::path();
}

}  // namespace orv
