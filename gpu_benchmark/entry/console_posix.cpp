#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "entry/system_console.hpp"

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

// Terminals belong to the user here; there is no console window of our own.
void hide_own_console() {}

}  // namespace orv
