#pragma once
// What the self-check reports about the window's toolkit. A shared Qt is
// probed by loading its library; a Qt linked in statically (the Windows
// build) is there by construction, and what matters is whether the pieces a
// shared Qt would load from its plugin folders at run time (the platform
// plugin, the native style) were linked in with it.
#include <optional>
#include <string>

namespace orv {

struct GuiProbe {
  std::string name;    // as the self-check's line shows it
  bool ok = false;
  std::string detail;  // why it is missing
};

// The widget toolkit; `shared_library` is the file a shared Qt loads.
GuiProbe probe_widgets(const char* shared_library);

// The native Windows style, for a static build for Windows; none elsewhere
// (a shared Qt finds its styles at run time).
std::optional<GuiProbe> probe_native_style();

}  // namespace orv
