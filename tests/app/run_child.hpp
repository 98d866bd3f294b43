/*
 * Forks a child whose output goes into two pipes, drains both until they close, then reaps it and
 * turns its wait status into one number.
 */
#pragma once
// Runs a program with arguments, extra environment and a working folder,
// capturing standard output and error separately (test helper).
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

struct ChildResult {
  int status = -1;  // exit status, or -signal
  std::string out, err;
};

inline ChildResult run_child(const std::string& exe, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env = {}, const std::string& cwd = "",
                             bool close_std = false) {
  int o[2], e[2];
  if (pipe(o) || pipe(e)) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(o[1], 1);
    dup2(e[1], 2);
    close(o[0]);
    close(e[0]);
    int nul = open("/dev/null", O_RDONLY);
    dup2(nul, 0);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    if (close_std) {  // output streams missing, as when started without a console
      close(1);
      close(2);
    }
    // Runs before execv, so a relative exe is looked up from cwd; a failed chdir ends as status
    // 126, a failed exec as 127.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  // The parent must drop its own write ends, or read would never report end of file and the loop
  // below would not finish.
  close(o[1]);
  close(e[1]);
  ChildResult r;
  // Polling both pipes keeps a child that fills one from blocking while the parent waits on the
  // other.
  pollfd fds[2] = {{o[0], POLLIN, 0}, {e[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[4096];
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe may report only POLLHUP; read then returns 0 and the fd becomes -1, which
      // poll skips.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i ? r.err : r.out).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  int st = 0;
  waitpid(pid, &st, 0);
  // Exit code 3 gives 3, while death by SIGSEGV (11) gives -11.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? -WTERMSIG(st) : -1;
  return r;
}
