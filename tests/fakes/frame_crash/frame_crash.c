// Preloaded into the program to stand in for a driver that takes the
// process down in the first frame of a test: the first buffer swap writes
// through a null pointer. With ORV_CRASH_MARKER set, only the first process
// to swap crashes (it leaves the marker file behind), so a relaunched
// worker runs on as on a card that recovered.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

typedef struct GLFWwindow GLFWwindow;

void glfwSwapBuffers(GLFWwindow* window) {
  const char* marker = getenv("ORV_CRASH_MARKER");
  int crash = 1;
  if (marker && *marker) {
    int fd = open(marker, O_CREAT | O_EXCL | O_WRONLY, 0644);
    if (fd < 0) crash = 0;
    else close(fd);
  }
  if (crash) {
    volatile int* nowhere = 0;
    *nowhere = 1;
  }
  void (*real)(GLFWwindow*) = (void (*)(GLFWwindow*))dlsym(RTLD_NEXT, "glfwSwapBuffers");
  if (real) real(window);
}
