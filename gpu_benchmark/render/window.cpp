#include "render/window.hpp"

#include <stdexcept>
#include <string>

#include "core/app.hpp"

namespace orv {

namespace {

GLFWwindow* try_window(int major, int minor, int width, int height, bool fullscreen,
                       const std::string& title) {
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, major);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, minor);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  GLFWwindow* win = nullptr;
  if (fullscreen) {
    GLFWmonitor* mon = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = mon ? glfwGetVideoMode(mon) : nullptr;
    if (mon && mode) {
      glfwWindowHint(GLFW_RED_BITS, mode->redBits);
      glfwWindowHint(GLFW_GREEN_BITS, mode->greenBits);
      glfwWindowHint(GLFW_BLUE_BITS, mode->blueBits);
      glfwWindowHint(GLFW_REFRESH_RATE, mode->refreshRate);
      glfwWindowHint(GLFW_AUTO_ICONIFY, GLFW_FALSE);
      win = glfwCreateWindow(mode->width, mode->height, title.c_str(), mon, nullptr);
    }
  }
  if (!win) {
    glfwWindowHint(GLFW_AUTO_ICONIFY, GLFW_TRUE);
    win = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
  }
  return win;
}

}  // namespace

GlWindow create_gl(int width, int height, bool fullscreen) {
  if (!glfwInit()) throw std::runtime_error("glfw.init() falhou (sem suporte a janela/OpenGL?)");
  const std::string title(APP_NAME);
  GLFWwindow* win = nullptr;
  for (auto [major, minor] : {std::pair{4, 3}, std::pair{3, 3}}) {
    win = try_window(major, minor, width, height, fullscreen, title);
    if (win) break;
  }
  if (!win) {
    glfwTerminate();
    throw std::runtime_error(
        "Não foi possível criar contexto OpenGL 3.3+ (driver de vídeo instalado?)");
  }
  glfwMakeContextCurrent(win);
  glfwSwapInterval(0);
  // The blend function every context of this program starts with: the
  // overlay relies on it (a test that changes it, like the game scene's
  // additive particles, changes how the overlay blends from then on).
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  return GlWindow{win, GlContext::current()};
}

SharedContext create_shared_context(GLFWwindow* session) noexcept {
  if (!session) return {};
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, glfwGetWindowAttrib(session, GLFW_CONTEXT_VERSION_MAJOR));
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, glfwGetWindowAttrib(session, GLFW_CONTEXT_VERSION_MINOR));
  glfwWindowHint(GLFW_OPENGL_PROFILE, glfwGetWindowAttrib(session, GLFW_OPENGL_PROFILE));
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, glfwGetWindowAttrib(session, GLFW_OPENGL_FORWARD_COMPAT));
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_FOCUSED, GLFW_FALSE);
  // GLFW leaves the calling thread's current context as it was. (APP_NAME
  // is a literal: its data ends in a NUL.)
  SharedContext aux(glfwCreateWindow(1, 1, APP_NAME.data(), nullptr, session));
  glfwDefaultWindowHints();
  return aux;
}

void close_gl(GLFWwindow* win) noexcept {
  if (win) glfwDestroyWindow(win);
  glfwTerminate();
}

}  // namespace orv
