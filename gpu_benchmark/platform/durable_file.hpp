#pragma once
// Files that must survive a power cut: the report folder's files are
// written to temporaries, forced to the disk, renamed into place and the
// folder forced after them, so a cut at any moment leaves either the
// previous report or the new one, never names whose bytes were lost.
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace orv {

// std::fopen for a path of any name: on Windows the name goes to the system
// in UTF-16, so a folder named "Relatórios" opens like any other. Null with
// errno set when the file cannot be opened.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// Writes the whole text to `path` (a new file, or over an old one) and
// forces it to the disk before closing. The error of the first step that
// failed, so a full disk says so.
std::error_code write_file_synced(const std::filesystem::path& path, std::string_view text);

// Puts `from` in the place of `to` (both in one folder), replacing it; on
// Windows the move itself is written through to the disk.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Forces the folder's entries (the renames into it) to the disk. Windows
// has no such call for a folder: there the moves are written through.
std::error_code sync_folder(const std::filesystem::path& folder);

}  // namespace orv
