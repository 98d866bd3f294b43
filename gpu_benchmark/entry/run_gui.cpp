// The desktop window role, with the engine's own check of the rendering
// libraries.
#include "entry/deps.hpp"
#include "entry/run.hpp"
#include "gpu_gui/main_window.hpp"

namespace orv {

int run_gui(std::string& error) {
  GuiOptions options;
  options.import_error = [] { return IMPORT_ERROR(); };
  return gui_main(std::move(options), error);
}

}  // namespace orv
