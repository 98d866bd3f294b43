#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/progress_line.hpp"
#include "app/system_console.hpp"

namespace orv {

void ensure_std_streams() {
  // open() takes the lowest free descriptor, so a missing 0, 1 or 2 is
  // filled in place by the null device.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int nfd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (nfd >= 0 && nfd != fd) {
      ::dup2(nfd, fd);
      ::close(nfd);
    }
  }
}

namespace {
// A handler that does nothing (rather than ignoring the signal): handlers
// are reset by exec, so helper programs keep the usual behaviour.
void on_broken_pipe(int) {}
}  // namespace

void survive_broken_pipes() {
  struct sigaction sa {};
  sa.sa_handler = on_broken_pipe;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGPIPE, &sa, nullptr);
}

// Terminals belong to the user here: no console window of our own, no code
// page of the terminal's changed.
void attach_parent_console() {}
void hide_own_console() {}
bool console_is_ours_alone() { return false; }
void restore_console() {}

void show_window_failure(const std::string& text, int) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

bool terminal_progress_possible() {
  const char* term = std::getenv("TERM");
  return ::isatty(1) == 1 && !(term && std::string_view(term) == "dumb");
}

}  // namespace orv
