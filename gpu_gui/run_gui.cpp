#include <QApplication>
#include <cstdlib>

#include "gpu_gui/main_window.hpp"

namespace orv {

namespace {

// Qt ends the process when it cannot reach a display; say so first instead.
std::string display_problem() {
#if defined(_WIN32) || defined(__APPLE__)
  return {};
#else
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  if (set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY")) return {};
  return "nenhuma tela disponível: DISPLAY não definido";
#endif
}

}  // namespace

int gui_main(GuiOptions options, std::string& error) {
  error = display_problem();
  if (!error.empty()) return -1;
  static int argc = 1;
  static char name[] = "orvalen-teste-gpu";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  MainWindow w(std::move(options));
  w.show();
  return app.exec() == 0 ? 0 : 1;
}

}  // namespace orv
