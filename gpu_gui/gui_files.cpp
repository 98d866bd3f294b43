/*
 * Locates the window's files and the user's documents folder, and builds the name of a run's
 * report folder. The folder lookups try candidates in order and take errors through an error code,
 * so an unreadable candidate counts as absent and the next one is tried.
 */
#include "gpu_gui/gui_files.hpp"

#include <array>

#include "core/util.hpp"
#include "platform/process.hpp"

namespace orv {

namespace {

// Above ASCII a character is kept unless one of the exclusions below names it, so "é" stays while
// "™" separates.
bool is_name_char(char32_t c) {
  if (c == '_' || c == '-') return true;
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  // Letters and digits of other alphabets; signs such as ™ ® © and the
  // typographic punctuation are separators.
  if (c == 0xFFFD || c == 0x2122 || c == 0xAE || c == 0xA9 || c == 0xB7 || c == 0xD7 || c == 0xF7) return false;
  // Covers the typographic spaces, dashes and quotes, and also arrows and mathematical signs.
  if (c >= 0x2000 && c <= 0x2BFF) return false;
  if (c >= 0xA0 && c <= 0xBF) return false;
  return true;
}

}  // namespace

std::optional<std::filesystem::path> find_asset(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::array<fs::path, 3> dirs = {exe_path().parent_path(), exe_path().parent_path() / "assets",
                                        fs::current_path(ec)};
  for (const auto& d : dirs) {
    if (d.empty()) continue;
    fs::path p = d / utf8_path(name);
    if (fs::is_regular_file(p, ec)) return p;
  }
  return std::nullopt;
}

std::filesystem::path documents_dir(const std::filesystem::path& home) {
  std::error_code ec;
  for (const char* sub : {"Documents", "Documentos"})
    if (std::filesystem::is_directory(home / sub, ec)) return home / sub;
  return home;
}

std::filesystem::path documents_dir() { return documents_dir(home_dir()); }

// "Placa (X) 12" becomes "Placa_X_12": the space and the bracket form one run and give a single
// "_". The time stamp has a resolution of one second, so two runs of one card started in the same
// second get the same name.
std::string run_folder_name(const std::string& gpu_name, const std::tm& local_start) {
  std::u32string name;
  bool in_run = false;
  for (char32_t c : utf8_code_points(gpu_name)) {
    if (is_name_char(c)) {
      name.push_back(c);
      in_run = false;
    } else if (!in_run) {
      name.push_back(U'_');
      in_run = true;
    }
  }
  while (!name.empty() && name.front() == U'_') name.erase(name.begin());
  while (!name.empty() && name.back() == U'_') name.pop_back();
  // The cut counts code points, before the conversion to UTF-8, so a multi-byte letter is never
  // split.
  if (name.size() > 30) name.resize(30);
  std::string g;
  for (char32_t c : name) append_utf8(g, c);
  if (g.empty()) g = "GPU";
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local_start);
  return "Relatorio_" + g + "_" + stamp;
}

}  // namespace orv
