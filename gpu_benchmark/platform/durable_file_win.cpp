/*
 * Implements the durable write steps with Win32 calls. write_file_synced flushes the file before
 * closing it and replace_file moves it with write-through, so sync_folder has nothing left to do
 * and reports success. Failures pass through last_error, which turns system codes into portable
 * ones.
 */
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/durable_file.hpp"

namespace orv {

namespace {
// The reasons a technician can act on, as the portable error conditions
// the messages are built from.
std::error_code last_error() {
  // Must be called right after the failing call. Codes not listed become io_error, so the result
  // never reads as success, even if the last error is 0.
  switch (GetLastError()) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return std::make_error_code(std::errc::permission_denied);
    case ERROR_WRITE_PROTECT:
      return std::make_error_code(std::errc::read_only_file_system);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_FILENAME_EXCED_RANGE:
      return std::make_error_code(std::errc::filename_too_long);
    default:
      return std::make_error_code(std::errc::io_error);
  }
}
}  // namespace

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
  // The modes are plain ASCII letters.
  const std::wstring wide_mode(mode, mode + std::strlen(mode));
  return _wfopen(path.wstring().c_str(), wide_mode.c_str());
}

std::error_code write_file_synced(const std::filesystem::path& path, std::string_view text) {
  // Share mode 0 keeps others from opening the file until it is closed.
  HANDLE h = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  std::error_code err;
  std::size_t off = 0;
  while (off < text.size()) {
    // WriteFile takes a 32-bit length, so large texts go in pieces of at most 1 GiB; 2.5 GiB takes
    // three writes.
    const DWORD want = static_cast<DWORD>(text.size() - off > (1u << 30) ? (1u << 30) : text.size() - off);
    DWORD n = 0;
    if (!WriteFile(h, text.data() + off, want, &n, nullptr) || n == 0) {
      err = last_error();
      break;
    }
    off += n;
  }
  if (!err && !FlushFileBuffers(h)) err = last_error();
  if (!CloseHandle(h) && !err) err = last_error();
  return err;
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without the replace flag the move would fail when the target exists. Copying is not allowed by
  // the flags, so a move to another volume fails.
  if (!MoveFileExW(from.wstring().c_str(), to.wstring().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return last_error();
  return {};
}

std::error_code sync_folder(const std::filesystem::path&) { return {}; }

}  // namespace orv
