/*
 * Finds the running executable through /proc/self/exe, and other programs by trying the PATH
 * entries in order.
 */
#include <unistd.h>

#include <cstdlib>

#include "platform/process.hpp"

namespace orv {

std::filesystem::path exe_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

std::filesystem::path which(const std::string& program) {
  // A name with a slash is already a path, so PATH is not searched.
  if (program.find('/') != std::string::npos) {
    return access(program.c_str(), X_OK) == 0 ? std::filesystem::path(program) : std::filesystem::path();
  }
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string_view rest(path);
  for (;;) {
    auto end = rest.find(':');
    std::string_view dir = rest.substr(0, end);
    // An empty entry, as in "/bin::/usr", means the current directory.
    std::filesystem::path cand = std::filesystem::path(dir.empty() ? std::string_view(".") : dir) / program;
    std::error_code ec;
    // Directories can pass X_OK too, hence the file check.
    if (std::filesystem::is_regular_file(cand, ec) && access(cand.c_str(), X_OK) == 0) return cand;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return {};
}

}  // namespace orv
