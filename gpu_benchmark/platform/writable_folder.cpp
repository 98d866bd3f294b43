#include "platform/writable_folder.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/util.hpp"
#include "platform/durable_file.hpp"

namespace orv {

std::optional<std::string> ensure_writable_folder(const std::filesystem::path& folder, std::size_t probe_bytes) {
  namespace fs = std::filesystem;
  auto fail = [&](const std::error_code& ec) {
    return "não foi possível gravar na pasta " + path_utf8(folder) + ": " + io_reason(ec);
  };
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(ec);
  if (!fs::is_directory(folder, ec)) return fail(ec ? ec : std::make_error_code(std::errc::not_a_directory));
  // A folder can exist and still refuse files (read-only medium, rights),
  // and a full disk still accepts an empty file: the probe writes real
  // bytes.
  const fs::path probe = folder / (".gravacao_" + std::to_string(static_cast<long long>(now() * 1e6)));
  std::FILE* f = open_file(probe, "wb");
  if (!f) return fail(std::error_code(errno, std::generic_category()));
  const std::string bytes(probe_bytes, '\0');
  errno = 0;
  int err = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) err = errno ? errno : EIO;
  if (std::fflush(f) != 0 && !err) err = errno ? errno : EIO;
  if (std::fclose(f) != 0 && !err) err = errno ? errno : EIO;
  fs::remove(probe, ec);
  if (err) return fail(std::error_code(err, std::generic_category()));
  return std::nullopt;
}

}  // namespace orv
