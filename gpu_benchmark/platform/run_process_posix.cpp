#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/util.hpp"
#include "platform/run_process.hpp"

extern char** environ;

namespace orv {

namespace {
// Bytes read from one stream before the loop looks at the clock again: a
// command that writes as fast as we read never keeps us past the time-out.
constexpr std::size_t ROUND_BYTES = 1u << 20;

struct Capture {
  int fd;
  std::string text;
  bool cut = false;
};

// Reads what the stream has now, up to ROUND_BYTES; bytes past `limit` are
// dropped. False once the stream is closed.
bool read_round(Capture& c, std::size_t limit) {
  char buf[65536];
  std::size_t got = 0;
  while (got < ROUND_BYTES) {
    ssize_t n = read(c.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0) return false;
    got += static_cast<std::size_t>(n);
    const std::size_t room = limit - std::min(limit, c.text.size());
    if (static_cast<std::size_t>(n) > room) c.cut = true;
    c.text.append(buf, std::min(room, static_cast<std::size_t>(n)));
  }
  return true;
}
}  // namespace

ProcessResult run_process(const std::vector<std::string>& cmd, double timeout, const ProcessLimits& limits) {
  ProcessResult res;
  if (cmd.empty()) {
    res.error = "comando vazio";
    return res;
  }
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    res.error = std::string("falha ao criar canal: ") + std::strerror(errno);
    return res;
  }
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    res.error = std::string("falha ao criar canal: ") + std::strerror(errno);
    close(out_pipe[0]);
    close(out_pipe[1]);
    return res;
  }
  int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  if (devnull >= 0) posix_spawn_file_actions_adddup2(&fa, devnull, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Own process group: a time-out ends whatever the command started.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);

  std::vector<char*> argv;
  for (const auto& a : cmd) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (devnull >= 0) close(devnull);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    res.error = "não foi possível iniciar " + cmd[0] + ": " + std::strerror(rc);
    return res;
  }
  res.started = true;
#ifdef __linux__
  // Set from outside right after the start: what the program allocates from
  // its first steps on counts against it.
  if (limits.max_memory) {
    rlimit lim{static_cast<rlim_t>(*limits.max_memory), static_cast<rlim_t>(*limits.max_memory)};
    prlimit(pid, RLIMIT_AS, &lim, nullptr);
  }
#endif
  fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
  fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);

  Capture out{out_pipe[0], {}}, err{err_pipe[0], {}};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  int status = 0;
  bool exited = false, reaped_elsewhere = false;
  // The command's end wakes the wait below through a descriptor of the
  // process itself (Linux 5.3 on); without one, the streams' end is the
  // only wake-up, and the exit that follows it is looked for every few
  // milliseconds instead of the usual 50.
  int exit_fd = -1;
#ifdef SYS_pidfd_open
  exit_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
  pollfd fds[3] = {{out.fd, POLLIN, 0}, {err.fd, POLLIN, 0}, {exit_fd, POLLIN, 0}};
  Capture* caps[2] = {&out, &err};
  for (;;) {
    // The command's own end is what counts: helpers it left behind may keep
    // the pipes open long after.
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) {
      exited = true;
      break;
    }
    // Reaped elsewhere: it has ended, with a status nobody can know (the
    // descriptor above would otherwise wake the wait at once, every time).
    if (w < 0 && errno == ECHILD) {
      exited = reaped_elsewhere = true;
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    const bool streams_open = fds[0].fd >= 0 || fds[1].fd >= 0;
    const long long step = exit_fd >= 0 ? left : streams_open ? 50 : 2;
    int pr = poll(fds, 3, static_cast<int>(std::min<long long>(left, step)));
    if (pr < 0 && errno != EINTR) break;
    if (pr > 0) {
      for (int k = 0; k < 2; ++k) {
        if (!fds[k].revents) continue;
        // A closed stream stays readable; stop polling it.
        if (!read_round(*caps[k], limits.max_output) || (fds[k].revents & (POLLERR | POLLNVAL))) fds[k].fd = -1;
      }
    }
    // Past its ceiling a flood is ended at once rather than read and dropped
    // until the time-out: what is kept is all that would be used.
    if (out.cut || err.cut) break;
  }
  if (exit_fd >= 0) close(exit_fd);
  // End the group first (the command on a time-out, leftover helpers
  // otherwise), so nothing keeps writing while the rest is read.
  kill(-pid, SIGKILL);
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    res.timed_out = !out.cut && !err.cut;
  }
  // What is left in the pipes; one round each, since a helper that escaped
  // the group could still be writing.
  for (Capture* c : caps) read_round(*c, limits.max_output);
  close(out_pipe[0]);
  close(err_pipe[0]);
  if (!reaped_elsewhere) {
    if (WIFEXITED(status)) res.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) res.code = -WTERMSIG(status);
  }
  res.truncated = out.cut || err.cut;
  res.out = utf8_replace_invalid(out.text);
  res.err = utf8_replace_invalid(err.text);
  return res;
}

bool running_as_root() { return geteuid() == 0; }

}  // namespace orv
