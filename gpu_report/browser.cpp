/*
 * Looks for an installed browser in order of preference and stops at the first hit, so the order
 * of each list decides which one wins. Windows and macOS try fixed install paths first; the
 * executable names passed to which() are the fallback there and the whole search on other
 * platforms.
 */
#include "gpu_report/browser.hpp"

#include <cstdlib>

#include "core/util.hpp"
#include "platform/process.hpp"

namespace orv {
namespace fs = std::filesystem;

std::optional<fs::path> find_browser() {
  std::error_code ec;
#ifdef _WIN32
  for (const char* var : {"PROGRAMFILES", "PROGRAMFILES(X86)", "LOCALAPPDATA"}) {
    const auto base = env_text(var);
    if (!base) continue;
    for (const char* rel : {"Microsoft\\Edge\\Application\\msedge.exe", "Google\\Chrome\\Application\\chrome.exe",
                            "BraveSoftware\\Brave-Browser\\Application\\brave.exe"}) {
      fs::path p = utf8_path(*base) / utf8_path(rel);
      // The error_code overload keeps an unreadable path from throwing; it just counts as not
      // found.
      if (fs::is_regular_file(p, ec)) return p;
    }
  }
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
