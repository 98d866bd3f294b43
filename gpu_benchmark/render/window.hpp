#pragma once
// The one test window and OpenGL context of a worker session.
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

}  // namespace orv
