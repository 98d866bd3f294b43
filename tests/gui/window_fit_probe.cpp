// Opens the customer's window on whatever screen the platform gives (the
// offscreen platform's screen size, the scale factor and the taskbar come
// from the caller), fits it, and prints where the window and its parts
// landed, one "name x y width height" line each, in the screen's logical
// pixels. With a taskbar height (physical pixels, second argument) the
// window is fitted into the available area less that strip at the bottom,
// as on Windows. With ORV_SCREENSHOT_DIR set it also saves what the window
// shows, named by the first argument.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "gpu_gui/main_window.hpp"
#include "gui_support.hpp"

namespace {

void print(const char* name, const QRect& r) {
  std::printf("%s %d %d %d %d\n", name, r.x(), r.y(), r.width(), r.height());
}

QRect global(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const char* name = argc > 1 ? argv[1] : "janela";
  const int taskbar = argc > 2 ? std::atoi(argv[2]) : 0;
  auto docs = std::filesystem::temp_directory_path() / ("orv_fit_probe_" + std::to_string(QCoreApplication::applicationPid()));
  std::filesystem::create_directories(docs);
  auto rec = std::make_shared<orv::test::Recorded>();
  orv::MainWindow w(orv::test::recording_options(rec, docs));
  w.show();
  if (!orv::test::wait_for([&] { return !w.gpu_choice()->currentText().startsWith("Procurando"); }, 20000)) {
    std::fprintf(stderr, "a lista de placas não chegou\n");
    std::filesystem::remove_all(docs);
    return 3;
  }
  QScreen* screen = w.screen();
  QRect area = screen->availableGeometry();
  area.setHeight(area.height() - static_cast<int>(std::ceil(taskbar / screen->devicePixelRatio())));
  w.fit_window(area);
  QCoreApplication::processEvents();
  print("area", area);
  print("window", w.geometry());
  print("frame", w.frameGeometry());
  // Where the window would stand with the allowance's frame around it: its
  // position is the frame's corner, as on a desktop that draws one.
  const QMargins m = orv::MainWindow::frame_allowance();
  print("allowance", QRect(w.pos(), w.size().grownBy(m)));
  for (QPushButton* b : {w.start_button(), w.stop_button(), w.report_button(), w.folder_button()}) print("button", global(b));
  for (QLabel* l : w.findChildren<QLabel*>())
    if (l->property("role").toString() == "link") print("link", global(l));
  auto* scroll = w.findChild<QScrollArea*>();
  print("scroll", global(scroll));
  std::printf("scroll_range %d\n", scroll->verticalScrollBar()->maximum());
  orv::test::snap(&w, name);
  std::fflush(stdout);
  std::filesystem::remove_all(docs);
  return 0;
}
