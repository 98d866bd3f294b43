#include "gpu_gui/gui_files.hpp"

#include <array>

#include "core/util.hpp"
#include "platform/process.hpp"

namespace orv {

namespace {

bool is_name_char(char32_t c) {
  if (c == '_' || c == '-') return true;
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  // Letters and digits of other alphabets; signs such as ™ ® © and the
  // typographic punctuation are separators.
  if (c == 0x2122 || c == 0xAE || c == 0xA9 || c == 0xB7 || c == 0xD7 || c == 0xF7) return false;
  if (c >= 0x2000 && c <= 0x2BFF) return false;
  if (c >= 0xA0 && c <= 0xBF) return false;
  return true;
}

std::u32string decode(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < n && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(c);
    i += static_cast<std::size_t>(n);
  }
  return out;
}

std::string encode(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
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

std::string run_folder_name(const std::string& gpu_name, const std::tm& local_start) {
  std::u32string name;
  bool in_run = false;
  for (char32_t c : decode(gpu_name)) {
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
  if (name.size() > 30) name.resize(30);
  std::string g = gpu_name.empty() ? std::string("GPU") : encode(name);
  if (g.empty()) g = "GPU";
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local_start);
  return "Relatorio_" + g + "_" + stamp;
}

}  // namespace orv
