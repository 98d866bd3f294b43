/*
 * Starts child processes with posix_spawn, talks to them over two pipes, ends process trees and
 * counts Ctrl+C presses. ChildProcess::start merges the environment, spawns the program and hands
 * the pid and the parent's pipe ends to a PosixChild, which closes them later. Output flows from
 * the pipe through a LineSplitter to read_line, while wait stores the exit status that kill and
 * later waits look at. The tree functions rebuild parent links from /proc and pass pids to
 * kill_pids, which polls process_alive until the deadline. The Ctrl+C handler and CtrlCGuard share
 * a few atomics.
 */
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>

#include "core/line_splitter.hpp"
#include "platform/child_process.hpp"
#include "platform/machine_probe.hpp"

extern char** environ;

namespace orv {

namespace {

using Clock = std::chrono::steady_clock;

class PosixChild : public ChildProcess {
 public:
  PosixChild(pid_t pid, int in_fd, int out_fd) : pid_(pid), in_(in_fd), out_(out_fd) {}
  // wait(0) does not block, so a child that is still running is left running.
  ~PosixChild() override {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    // Reap it if it has ended, so no zombie outlives the handle.
    if (!status_) wait(0);
  }

  // Buffered lines go out before the interrupt flag and the timeout are looked at. The deadline is
  // tested before each poll of at most 100 ms: with a silent child and a timeout of 0.25, the
  // tests fall near 0, 0.1, 0.2 and 0.3 s, and the last one returns timeout. A negative timeout
  // sets no limit.
  ReadStatus read_line(std::string& line, const std::atomic<bool>* interrupt, double timeout) override {
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    for (;;) {
      if (lines_.next(line)) return ReadStatus::line;
      // The splitter may still hold text after the stream ends, so eof is reported once rest() has
      // nothing to give.
      if (eof_ || out_ < 0) return lines_.rest(line) ? ReadStatus::line : ReadStatus::eof;
      if (interrupt && interrupt->load()) return ReadStatus::interrupted;
      if (timeout >= 0 && Clock::now() >= deadline) return ReadStatus::timeout;
      pollfd p{out_, POLLIN, 0};
      int pr = poll(&p, 1, 100);
      if (pr < 0) {
        if (errno == EINTR) continue;
        // A failed poll counts as the end of the stream; the next pass still hands out what the
        // splitter holds.
        eof_ = true;
        continue;
      }
      if (pr == 0) continue;
      char tmp[8192];
      ssize_t n = ::read(out_, tmp, sizeof tmp);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        eof_ = true;
      } else if (n == 0) {
        eof_ = true;
      } else {
        lines_.feed(std::string_view(tmp, static_cast<std::size_t>(n)));
      }
    }
  }

  bool write(const std::string& text) override {
    if (in_ < 0) return false;
    std::size_t off = 0;
    while (off < text.size()) {
      // A write can take part of the text: if 4096 of 10000 bytes went through, the next call
      // starts at offset 4096 and asks for 5904.
      ssize_t n = ::write(in_, text.data() + off, text.size() - off);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      off += static_cast<std::size_t>(n);
    }
    return true;
  }

  void close_input() override {
    if (in_ >= 0) close(in_);
    // With -1 stored, a second call or the destructor cannot close a descriptor number that has
    // since been given to something else.
    in_ = -1;
  }

  // The first status found is kept, because waitpid can collect a child once. A negative timeout
  // blocks in waitpid; otherwise the child is polled every 5 ms, and an empty result means it was
  // still running at the deadline.
  std::optional<int> wait(double timeout) override {
    if (status_) return status_;
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    for (;;) {
      int st = 0;
      pid_t w = waitpid(pid_, &st, timeout < 0 ? 0 : WNOHANG);
      if (w == pid_) {
        if (WIFEXITED(st)) status_ = WEXITSTATUS(st);
        else if (WIFSIGNALED(st)) status_ = 128 + WTERMSIG(st);
        else continue;
        return status_;
      }
      if (w < 0 && errno != EINTR) {
        // Not our child any more (reaped elsewhere): treat as ended.
        status_ = -1;
        return status_;
      }
      if (timeout >= 0 && Clock::now() >= deadline) return std::nullopt;
      if (timeout >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  bool running() override { return !wait(0).has_value(); }

  void kill() override {
    // Once the status is collected the system may give the pid to another process, so no signal is
    // sent after that.
    if (!status_) ::kill(pid_, SIGKILL);
  }

  int pid() const override { return static_cast<int>(pid_); }

 private:
  pid_t pid_;
  int in_;
  int out_;
  LineSplitter lines_{MAX_CHILD_LINE_BYTES};
  bool eof_ = false;
  std::optional<int> status_;
};

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const ChildSpec& launch) {
  if (launch.args.empty()) throw std::runtime_error("Nenhum programa para iniciar.");
  // Writing to a child that died must give an error, not end this process.
  signal(SIGPIPE, SIG_IGN);

  int in_pipe[2], out_pipe[2];
  // O_CLOEXEC keeps the raw pipe ends out of the child; the copies made by dup2 below do not carry
  // the flag and stay open there.
  if (pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error(std::string("Falha ao criar pipe: ") + std::strerror(errno));
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    throw std::runtime_error(std::string("Falha ao criar pipe: ") + std::strerror(errno));
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  // Error output shares the pipe with normal output, so read_line sees both in one stream.
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // An ignored signal stays ignored across exec, and so does the blocked mask. Without these flags
  // the child would inherit the SIGPIPE setting made above.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (launch.detach_console) {
    // Group 0 means a new group led by the child, so a Ctrl+C typed at the terminal does not reach
    // it directly.
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);
  sigset_t none, defaults;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attr, &defaults);

  // Environment: the parent's, with the overrides replacing equal names.
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string kv(*e);
    // Split at the first '=', since values may hold more of them: "A=b=c" gives the name A and the
    // value "b=c".
    auto eq = kv.find('=');
    if (eq == std::string::npos) continue;
    env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : launch.env) env[k] = v;
  std::vector<std::string> env_text;
  env_text.reserve(env.size());
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  // The pointers are taken after env_text is complete; a later growth of that vector would move
  // the strings and leave them dangling.
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (const auto& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn does not search PATH, so args[0] must be a usable path. It returns the error
  // number itself, which is why rc and not errno goes to strerror.
  int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // The parent must drop the child's ends: while it held the write end of the output pipe,
  // read_line would never see the end of the stream.
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    throw std::runtime_error("Não foi possível iniciar " + launch.args[0] + ": " + std::strerror(rc));
  }
  return std::make_unique<PosixChild>(pid, in_pipe[1], out_pipe[0]);
}

namespace {

// Parent id and state of a process from /proc/<pid>/stat.
bool read_stat(int pid, int& ppid, char& state) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  if (!f) return false;
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto st = parse_proc_stat(text);
  if (!st) return false;
  ppid = st->ppid;
  state = st->state;
  return true;
}

}  // namespace

// Takes one snapshot of /proc as a parent-to-children map, then walks it breadth first. If 10
// started 11 and 11 started 12, the walk from 10 returns 11, 12; the starting pid is not in the
// result.
std::vector<int> process_descendants(int pid) {
  std::multimap<int, int> children;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      char* end = nullptr;
      long p = std::strtol(e->d_name, &end, 10);
      // Only names that are numbers to the last character are processes; "self" or "meminfo" stop
      // the conversion early.
      if (!end || *end != '\0' || p <= 0) continue;
      int ppid = 0;
      char state = 0;
      if (read_stat(static_cast<int>(p), ppid, state)) children.emplace(ppid, static_cast<int>(p));
    }
    closedir(d);
  }
  std::vector<int> out;
  std::vector<int> queue{pid};
  // Indexed loop, because push_back inside it may reallocate the queue.
  for (std::size_t i = 0; i < queue.size(); ++i) {
    auto range = children.equal_range(queue[i]);
    for (auto it = range.first; it != range.second; ++it) {
      out.push_back(it->second);
      queue.push_back(it->second);
    }
  }
  return out;
}

// Parent ids are live here (an orphan goes to init), so the tree is the
// descendants; nothing to set up.
void own_process_tree() {}

bool end_process_tree(int pid, double timeout) {
  // The list is taken before anything is killed: once a parent dies its children get a new parent
  // and could no longer be found from pid.
  auto tree = process_descendants(pid);
  tree.push_back(pid);
  return kill_pids(tree, timeout);
}

// The list leaves out pid itself, and the zero timeout means one check without waiting.
void end_child_tree(int pid) { kill_pids(process_descendants(pid), 0.0); }

bool end_own_descendants(double timeout) { return kill_pids(process_descendants(current_pid()), timeout); }

int current_pid() { return static_cast<int>(getpid()); }

// Has a side effect: if pid is an ended child of this process, its exit status is consumed here,
// and a later PosixChild::wait for it reports -1.
bool process_alive(int pid) {
  if (pid <= 0) return false;
  // Our own ended children are reaped here so they stop counting.
  int st = 0;
  waitpid(pid, &st, WNOHANG);
  // Signal 0 sends nothing and just tests for existence. Only ESRCH means gone; a refusal for lack
  // of rights still proves that the process exists.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  int ppid = 0;
  char state = 0;
  if (!read_stat(pid, ppid, state)) return false;
  // A zombie still answers signal 0 until its parent collects it, so the state letter decides.
  return state != 'Z' && state != 'X';
}

// Returns true as soon as none of the pids is alive, at once for an empty list. The check comes
// before the deadline test, so even a timeout of 0 gets one look.
bool kill_pids(const std::vector<int>& pids, double timeout) {
  for (int p : pids)
    if (p > 0) ::kill(p, SIGKILL);
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
  for (;;) {
    bool any = false;
    for (int p : pids) any = any || process_alive(p);
    if (!any) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool open_with_system(const std::string& target) {
  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (devnull >= 0) {
    posix_spawn_file_actions_adddup2(&fa, devnull, 0);
    posix_spawn_file_actions_adddup2(&fa, devnull, 1);
    posix_spawn_file_actions_adddup2(&fa, devnull, 2);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own session: the browser must outlive this program and never take
  // the terminal's Ctrl+C.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  const char* argv[] = {"xdg-open", target.c_str(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "xdg-open", &fa, &attr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (devnull >= 0) close(devnull);
  // Success means that xdg-open was started; its own exit code is not waited for.
  return rc == 0;
}

// ---- Ctrl+C --------------------------------------------------------------
namespace {
std::atomic<int> g_presses{0};
std::atomic<bool> g_pressed{false};
std::atomic<void (*)(int)> g_hook{nullptr};
struct sigaction g_old {};
std::atomic<int> g_guards{0};

// Runs in signal context, and so does the hook, which must therefore keep to async-signal-safe
// calls. The hook gets the running count, 1 for the first press.
void on_sigint(int) {
  int n = g_presses.fetch_add(1) + 1;
  g_pressed.store(true);
  if (auto h = g_hook.load()) h(n);
}
}  // namespace

CtrlCGuard::CtrlCGuard() {
  // Guards may nest: the first one installs the handler and saves the old action, and the last one
  // to go restores it.
  if (g_guards.fetch_add(1) == 0) {
    struct sigaction sa {};
    sa.sa_handler = on_sigint;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: blocking reads return and see the flag
    sigaction(SIGINT, &sa, &g_old);
  }
}

CtrlCGuard::~CtrlCGuard() {
  if (g_guards.fetch_sub(1) == 1) sigaction(SIGINT, &g_old, nullptr);
}

int CtrlCGuard::presses() { return g_presses.load(); }
const std::atomic<bool>& CtrlCGuard::pressed_flag() { return g_pressed; }
// Clears the flag but not the count, so the hook's numbers go on rising.
void CtrlCGuard::reset_flag() { g_pressed.store(false); }
void CtrlCGuard::set_hook(void (*hook)(int)) { g_hook.store(hook); }

}  // namespace orv
