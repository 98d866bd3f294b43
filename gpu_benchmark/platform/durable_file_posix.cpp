/*
 * Implements the durable write steps with POSIX calls: write_file_synced puts the bytes on the
 * disk, replace_file renames the file, and sync_folder makes the rename last. They are meant to
 * run in that order, and each reports failure as an error_code built from errno.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/durable_file.hpp"

namespace orv {

namespace {
// A zero errno becomes EIO, because an error_code of 0 would read as success.
std::error_code last_errno() { return {errno ? errno : EIO, std::generic_category()}; }
}  // namespace

std::FILE* open_file(const std::filesystem::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::error_code write_file_synced(const std::filesystem::path& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return last_errno();
  std::error_code err;
  std::size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing sets no errno, so it is reported as a full disk.
      err = n < 0 ? last_errno() : std::make_error_code(std::errc::no_space_on_device);
      break;
    }
    off += static_cast<std::size_t>(n);
  }
  if (!err && ::fsync(fd) != 0) err = last_errno();
  // The file is closed on failure too, but the first error is the one kept.
  if (::close(fd) != 0 && !err) err = last_errno();
  return err;
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return last_errno();
  return {};
}

std::error_code sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_errno();
  std::error_code err;
  // Some file systems cannot sync a folder (EINVAL): nothing more to do there.
  if (::fsync(fd) != 0 && errno != EINVAL) err = last_errno();
  ::close(fd);
  return err;
}

}  // namespace orv
