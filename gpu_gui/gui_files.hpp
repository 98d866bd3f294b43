#pragma once
// The window's file helpers: where its images are, where reports go, how a
// file or link is handed to the system.
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace orv {

// The first of: beside the executable, the folder of the window's own
// files (the program's data folder), the current folder.
std::optional<std::filesystem::path> find_asset(const std::string& name);

// "Documents" under the home folder when it exists, else "Documentos",
// else the home folder itself.
std::filesystem::path documents_dir(const std::filesystem::path& home);
std::filesystem::path documents_dir();

// "Relatorio_{card}_{stamp}": the card's name with every run of characters
// other than letters, digits, "_" and "-" as one "_", trimmed of "_", cut
// to 30 characters ("GPU" without a card).
std::string run_folder_name(const std::string& gpu_name, const std::tm& local_start);

}  // namespace orv
