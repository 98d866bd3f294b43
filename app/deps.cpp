/*
 * Fixes the library names and install hint per platform at compile time, and probes OpenGL by
 * loading its runtime library.
 */
#include "app/deps.hpp"

#include "platform/dynlib.hpp"

namespace orv {

namespace {
#ifdef _WIN32
constexpr RuntimeNames NAMES = {"opengl32.dll", "epoxy-0.dll", "Qt6Widgets.dll", "nvml.dll"};
constexpr const char* HINT =
    "o driver da placa de vídeo (com suporte a OpenGL) e os arquivos que acompanham o programa";
#else
constexpr RuntimeNames NAMES = {"libGL.so.1", "libepoxy.so.0", "libQt6Widgets.so.6", "libnvidia-ml.so.1"};
constexpr const char* HINT = "sudo apt install libgl1 libglfw3 libepoxy0 (e o driver da placa de vídeo)";
#endif
}  // namespace

const RuntimeNames& runtime_names() { return NAMES; }
const char* install_hint() { return HINT; }

const std::string& opengl_load_error() {
  // The first result is kept for the whole process, so a driver installed while it runs goes
  // unnoticed until a restart.
  static const std::string error = [] {
    DynLib gl(NAMES.opengl);
    return gl.ok() ? std::string() : gl.error();
  }();
  return error;
}

}  // namespace orv
