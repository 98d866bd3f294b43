#pragma once
// Whether the rendering components can be used on this machine.
#include <string>

namespace orv {

// Empty when the OpenGL runtime library loads; else the loading failure's
// text. Checked once per process.
const std::string& opengl_load_error();

// What to install when the rendering or sensor components are missing.
const char* install_hint();

// File names of the run-time libraries probed by the command line and the
// self-check on this system.
struct RuntimeNames {
  const char* opengl;
  const char* epoxy;
  const char* qt_widgets;
  const char* nvml;
};
const RuntimeNames& runtime_names();

}  // namespace orv
