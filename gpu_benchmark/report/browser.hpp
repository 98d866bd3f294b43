#pragma once
#include <filesystem>
#include <optional>

#include "platform/registry.hpp"

namespace orv {

// The first Chromium-family browser found (Edge, Chrome, Brave, Chromium),
// used to print the HTML report to PDF: on Windows in the default install
// folders, then where the registry's App Paths keys say; then on PATH.
std::optional<std::filesystem::path> find_browser();

// The browser the App Paths keys name ("msedge.exe", "chrome.exe",
// "brave.exe" in this order; for each the user's key before the
// machine's), when that file exists. Browsers installed outside the
// default folders (another drive, a custom folder) are found this way.
std::optional<std::filesystem::path> app_paths_browser(const Registry& reg);

}  // namespace orv
