/*
 * Converts text between UTF-8 and UTF-16, and loads DLLs by their UTF-8 name. A DynLib is the one
 * owner of its module handle: a move empties the source, so FreeLibrary runs once for each load.
 */
#include <windows.h>

#include "platform/dynlib.hpp"
#include "platform/win_text.hpp"

namespace orv {

std::wstring widen(std::string_view s) {
  // The conversion call rejects a length of 0, so empty text returns early.
  if (s.empty()) return {};
  // The first call only measures: "é" is 2 bytes in UTF-8 and gives n = 1. As the length is
  // passed, no terminator is needed or counted.
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string narrow(std::wstring_view w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

DynLib::DynLib(const std::string& name) {
  handle_ = LoadLibraryW(widen(name).c_str());
  if (!handle_) error_ = "não foi possível carregar " + name + " (erro " + std::to_string(GetLastError()) + ")";
}
DynLib::~DynLib() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}
DynLib::DynLib(DynLib&& o) noexcept : handle_(o.handle_), error_(std::move(o.error_)) { o.handle_ = nullptr; }
DynLib& DynLib::operator=(DynLib&& o) noexcept {
  if (this != &o) {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = o.handle_;
    error_ = std::move(o.error_);
    o.handle_ = nullptr;
  }
  return *this;
}
void* DynLib::symbol(const char* name) const {
  return handle_ ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name)) : nullptr;
}

}  // namespace orv
