#pragma once
// Whether a folder can take the session's files, proved by writing there.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace orv {

// The worker's own folder check writes this many bytes (about what its
// configuration and first report need). The front ends check for room for
// it and more: they write the configuration in between, and a folder they
// accept must not be refused by the worker a moment later for a few KiB.
inline constexpr std::size_t FOLDER_PROBE_BYTES = 64 * 1024;
inline constexpr std::size_t FRONT_FOLDER_PROBE_BYTES = 2 * FOLDER_PROBE_BYTES;

// Creates the folder (with its parents) and proves that `probe_bytes` can be
// written in it; nullopt when it can, else "não foi possível gravar na pasta
// {folder}: {reason}".
std::optional<std::string> ensure_writable_folder(const std::filesystem::path& folder,
                                                  std::size_t probe_bytes = FOLDER_PROBE_BYTES);

}  // namespace orv
