// The abort check reads the window system's news itself: a close request or
// an Esc press waiting in the queue stops a test whose loop never polls
// (the VRAM passes and the compute loads draw no frames).
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "core/errors.hpp"
#include "render/env.hpp"
#include "render/window.hpp"

// GLFW's X11 accessors (its native header pulls in more X headers than a
// test needs).
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace orv {
namespace {

class EnvEvents : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gl_ = create_gl(96, 96); }
  static void TearDownTestSuite() { close_gl(gl_.win); }
  void SetUp() override { glfwSetWindowShouldClose(gl_.win, GLFW_FALSE); }

  // What a window manager sends when the user clicks the close button,
  // queued on our own connection but not yet read by GLFW.
  static void send_close_request() {
    Display* dpy = glfwGetX11Display();
    Window w = glfwGetX11Window(gl_.win);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XSync(dpy, False);  // the server has delivered it once this returns
  }

  static inline GlWindow gl_;
  Control control_;
};

TEST_F(EnvEvents, CloseRequestWaitingInTheQueueInterruptsTheNextCheck) {
  Env env(SessionConfig{}, nullptr, control_, nullptr, nullptr);
  env.attach(gl_.win, gl_.ctx);
  send_close_request();
  env.begin_test();  // the first check of a test always looks at the queue
  try {
    env.check_abort();
    ADD_FAILURE() << "the close request was not seen";
  } catch (const UserInterrupt& e) {
    EXPECT_STREQ(e.what(), "Janela de teste fechada pelo usuário");
  }
  env.detach();
}

}  // namespace
}  // namespace orv
