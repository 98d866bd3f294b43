/*
 * Looks for a Chromium-family browser executable on disk and hands back the path of the first one
 * that exists. On Windows the fixed install folders come first, then the registry's App Paths
 * values, whose text is unquoted and expanded before use; macOS tries two application bundles.
 * Every platform ends with a search by command name, and an empty optional means nothing was
 * found.
 */
#include "report/browser.hpp"

#include <cstdlib>

#include "core/util.hpp"
#include "platform/process.hpp"

namespace orv {
namespace fs = std::filesystem;

namespace {

// An App Paths value: a path, perhaps in quotes, perhaps with %VARIABLES%.
std::string app_path_text(std::string text) {
  text = trim(text);
  // A quoted value ends at its closing quote, so `"C:\Apps\chrome.exe" --x` gives
  // `C:\Apps\chrome.exe`. Without a closing quote the whole rest is kept.
  if (text.size() >= 2 && text.front() == '"') {
    const auto close = text.find('"', 1);
    text = text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A percent sign with no partner, or around a name that has no value, is copied as a plain
    // character and the scan goes on right after it.
    const auto end = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
    const auto value = end != std::string::npos ? env_text(text.substr(i + 1, end - i - 1).c_str()) : std::nullopt;
    if (value) {
      out += *value;
      i = end;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::optional<fs::path> app_paths_browser(const Registry& reg) {
  constexpr const char* KEYS[] = {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\",
                                  "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\"};
  std::error_code ec;
  for (const char* exe : {"msedge.exe", "chrome.exe", "brave.exe"}) {
    for (const auto& [root, key] : {std::pair{RegRoot::CurrentUser, KEYS[0]}, std::pair{RegRoot::LocalMachine, KEYS[0]},
                                    std::pair{RegRoot::LocalMachine, KEYS[1]}}) {
      const auto v = reg.value(root, std::string(key) + exe, "");
      if (!v || v->kind != RegValue::String) continue;
      const std::string text = app_path_text(v->text);
      if (text.empty()) continue;
      const fs::path p = utf8_path(text);
      // A relative path would depend on the current directory, so it is refused. With `ec` a
      // failed file check counts as "not there" instead of throwing, and the search moves to the
      // next key.
      if (p.is_absolute() && fs::is_regular_file(p, ec)) return p;
    }
  }
  return std::nullopt;
}

std::optional<fs::path> find_browser() {
  std::error_code ec;
#ifdef _WIN32
  // The folder is the outer loop, so Chrome in the first folder wins over Edge in the second.
  for (const char* var : {"PROGRAMFILES", "PROGRAMFILES(X86)", "LOCALAPPDATA"}) {
    const auto base = env_text(var);
    if (!base) continue;
    for (const char* rel : {"Microsoft\\Edge\\Application\\msedge.exe", "Google\\Chrome\\Application\\chrome.exe",
                            "BraveSoftware\\Brave-Browser\\Application\\brave.exe"}) {
      fs::path p = utf8_path(*base) / utf8_path(rel);
      if (fs::is_regular_file(p, ec)) return p;
    }
  }
  if (auto p = app_paths_browser(system_registry())) return p;
#endif
#ifdef __APPLE__
  for (const char* p : {"/Applications/Google Chrome.app/Contents/MacOS/Google Chrome",
                        "/Applications/Microsoft Edge.app/Contents/MacOS/Microsoft Edge"}) {
    if (fs::is_regular_file(p, ec)) return fs::path(p);
  }
#endif
  for (const char* name : {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser", "microsoft-edge",
                           "msedge", "chrome"}) {
    fs::path p = which(name);
    if (!p.empty()) return p;
  }
  return std::nullopt;
}

}  // namespace orv
