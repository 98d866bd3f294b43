#include <windows.h>

#include "core/util.hpp"
#include "platform/error_text.hpp"
#include "platform/win_text.hpp"

namespace orv {

std::string system_error_text(const std::error_code& ec) {
  // Errno values (the generic category) have no Windows text; the C
  // runtime's words for them are plain ASCII.
  if (ec.category() != std::system_category()) return utf8_clean(ec.message());
  wchar_t* msg = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(ec.value()), 0, reinterpret_cast<LPWSTR>(&msg), 0, nullptr);
  std::string text = n && msg ? trim(narrow(std::wstring_view(msg, n))) : std::string();
  if (msg) LocalFree(msg);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text.empty() ? "erro " + std::to_string(ec.value()) : text;
}

}  // namespace orv
