/*
 * Loads DLLs through the Windows loader, with the search confined to chosen folders. The
 * constructor leaves either a module handle or an error text, and symbol lookups answer null
 * without a handle. Moving empties the source, so one object at a time owns the module and
 * releases it once.
 */
#include <windows.h>

#include <filesystem>

#include "platform/dynlib.hpp"
#include "platform/win_text.hpp"

namespace orv {

namespace {
std::wstring system_folder() {
  wchar_t system[MAX_PATH];
  // With too small a buffer the call returns the size needed, not a length, so n must stay below
  // MAX_PATH.
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  return n && n < MAX_PATH ? std::wstring(system, n) : std::wstring();
}
}  // namespace

std::string system_library_path(const std::string& name) { return narrow(system_folder()) + "\\" + name; }

DynLib::DynLib(const std::string& name) {
  const bool is_path = name.find_first_of("\\/:") != std::string::npos;
  std::wstring file = widen(name);
  if (is_path) {
    // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR needs a fully qualified path, so a relative one is made
    // absolute first.
    std::error_code ec;
    const auto full = std::filesystem::absolute(std::filesystem::path(file), ec);
    if (!ec) file = full.wstring();
  }
  const DWORD search = is_path ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32 : LOAD_LIBRARY_SEARCH_SYSTEM32;
  handle_ = LoadLibraryExW(file.c_str(), nullptr, search);
  if (!handle_ && GetLastError() == ERROR_INVALID_PARAMETER) {
    // A system without the search flags (Windows 7 before its loader
    // update): the same places, named in full.
    if (!is_path) file = system_folder().empty() ? std::wstring() : system_folder() + L"\\" + file;
    // With no system folder known, a bare name stays unloaded rather than going to the loader's
    // wider search.
    if (!file.empty()) handle_ = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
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
