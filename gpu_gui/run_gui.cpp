#include <QApplication>
#include <cstdlib>
#include <functional>

#include "gpu_gui/main_window.hpp"

namespace orv {

namespace {

// Who hears of Qt's fatal errors; set by gui_main before Qt starts, read by
// the message handler (any thread Qt reports from).
std::function<void(const std::string&)> fatal_hook;
QtMessageHandler qt_handler = nullptr;

void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg && fatal_hook) fatal_hook(message.toStdString());
  if (qt_handler) qt_handler(type, context, message);
}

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
  if (options.on_fatal) {
    fatal_hook = options.on_fatal;
    qt_handler = qInstallMessageHandler(on_qt_message);
  }
  QApplication app(argc, argv);
  MainWindow w(std::move(options));
  w.show();
  return app.exec() == 0 ? 0 : 1;
}

}  // namespace orv
