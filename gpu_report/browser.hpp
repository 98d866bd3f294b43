#pragma once
#include <filesystem>
#include <optional>

namespace orv {

// The first Chromium-family browser found (Edge, Chrome, Brave, Chromium),
// used to print the HTML report to PDF.
std::optional<std::filesystem::path> find_browser();

}  // namespace orv
