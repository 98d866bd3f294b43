// The desktop window role, with the engine's own check of the rendering
// libraries.
#include <cstdlib>

#include "app/app.hpp"
#include "app/deps.hpp"
#include "app/run.hpp"
#include "app/system_console.hpp"
#include "gpu_gui/main_window.hpp"

namespace orv {

int run_gui(std::string& error) {
  GuiOptions options;
  options.import_error = [] { return opengl_load_error(); };
  // Qt would end the process on its own (an abort, with nothing shown to a
  // customer who double-clicked): the failure is shown first, and the
  // process ends with the window role's failure status.
  options.on_fatal = [](const std::string& qt_message) {
    const int status = window_role_failed("o Qt não conseguiu abrir a janela", qt_message);
    restore_console();
    std::_Exit(status);
  };
  return gui_main(std::move(options), error);
}

}  // namespace orv
