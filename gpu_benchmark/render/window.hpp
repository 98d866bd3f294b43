#pragma once
// The test window and OpenGL context of a worker session, and the hidden
// second context a helper thread can move data with.
#include <memory>

#include "render/gl_objects.hpp"
#include "render/glfw.hpp"

namespace orv {

struct GlWindow {
  GLFWwindow* win = nullptr;
  GlContext ctx;
};

// Opens the test window titled APP_NAME and makes its context current with
// vertical synchronisation off. Tries a 4.3 core context, then 3.3 core,
// each full screen on the primary monitor first when `fullscreen` is set,
// then windowed. Throws std::runtime_error with
// "glfw.init() falhou (sem suporte a janela/OpenGL?)" when GLFW cannot start
// and "Não foi possível criar contexto OpenGL 3.3+ (driver de vídeo
// instalado?)" when no attempt gave a window (GLFW is terminated then).
GlWindow create_gl(int width, int height, bool fullscreen = false);

// Destroys the window and shuts GLFW down; failures are ignored. Every GL
// handle must have been released before (they skip their delete after this).
void close_gl(GLFWwindow* win) noexcept;

// A second context sharing the objects of `session`'s context (same
// version and profile) on a hidden 1x1 window, for a helper thread that
// moves data through the driver beside the session's thread. Made and
// destroyed on the session's thread; the helper makes it current on its
// own with glfwMakeContextCurrent and must release it before it is
// destroyed. Empty when there is no session window or the driver refuses
// a second context.
struct HiddenWindowClose {
  void operator()(GLFWwindow* win) const noexcept { glfwDestroyWindow(win); }
};
using SharedContext = std::unique_ptr<GLFWwindow, HiddenWindowClose>;
SharedContext create_shared_context(GLFWwindow* session) noexcept;

}  // namespace orv
