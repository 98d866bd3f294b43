// Fatal-signal handler for POSIX systems. Everything the handler does is
// async-signal-safe apart from backtrace(), whose one unsafe step (loading
// the unwinder) is done ahead of time in enable_crash_log. Other threads are
// asked, one at a time, with a real-time signal to write their own stacks;
// each gets a bounded wait, so a wedged thread cannot hold the crash up.
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/app.hpp"
#include "core/util.hpp"
#include "app/crash_log.hpp"

namespace orv {

namespace {

int g_fd = -1;
int g_dump_signal = 0;
std::atomic<int> g_ack{0};
std::atomic<bool> g_entered{false};
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void put(const char* s) {
  if (g_fd < 0) return;
  std::size_t n = std::strlen(s);
  while (n > 0) {
    ssize_t w = ::write(g_fd, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s += w;
    n -= static_cast<std::size_t>(w);
  }
}

void put_num(unsigned long long v, int base = 10) {
  char buf[32];
  int i = sizeof buf - 1;
  buf[i] = '\0';
  do {
    buf[--i] = "0123456789abcdef"[v % static_cast<unsigned>(base)];
    v /= static_cast<unsigned>(base);
  } while (v && i > 0);
  put(buf + i);
}

long own_tid() { return ::syscall(SYS_gettid); }

void put_stack(const char* title) {
  put("\n--- ");
  put(title);
  put(" (tid ");
  put_num(static_cast<unsigned long long>(own_tid()));
  put(") ---\n");
  void* frames[128];
  int n = ::backtrace(frames, 128);
  ::backtrace_symbols_fd(frames, n, g_fd);
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV (acesso inválido à memória)";
    case SIGBUS: return "SIGBUS (erro de barramento)";
    case SIGFPE: return "SIGFPE (erro aritmético)";
    case SIGILL: return "SIGILL (instrução inválida)";
    case SIGABRT: return "SIGABRT (abortado)";
    default: return "sinal";
  }
}

void on_dump_request(int) {
  const int saved = errno;
  put_stack("Thread");
  g_ack.store(1);
  errno = saved;
}

void sleep_ms(long ms) {
  timespec ts{0, ms * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

struct LinuxDirent64 {
  unsigned long long d_ino;
  long long d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

void dump_other_threads() {
  int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  const long self = own_tid();
  const pid_t pid = ::getpid();
  alignas(8) char buf[4096];
  int budget = 64;  // threads asked; each waits at most 500 ms
  for (;;) {
    long n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
    if (n <= 0) break;
    for (long off = 0; off < n;) {
      auto* d = reinterpret_cast<LinuxDirent64*>(buf + off);
      off += d->d_reclen;
      long tid = 0;
      bool digits = d->d_name[0] != '\0';
      for (const char* p = d->d_name; *p; ++p) {
        if (*p < '0' || *p > '9') digits = false;
        else tid = tid * 10 + (*p - '0');
      }
      if (!digits || tid == self || budget-- <= 0) continue;
      g_ack.store(0);
      if (::syscall(SYS_tgkill, pid, tid, g_dump_signal) != 0) continue;
      int waited = 0;
      while (!g_ack.load() && waited < 500) {
        sleep_ms(5);
        waited += 5;
      }
      if (!g_ack.load()) {
        put("\n--- Thread (tid ");
        put_num(static_cast<unsigned long long>(tid));
        put(") não respondeu ---\n");
      }
    }
  }
  ::close(dir);
}

void on_fatal(int sig, siginfo_t* info, void*) {
  if (g_entered.exchange(true)) {
    // A second fault while writing: give up and let the system end us.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    return;
  }
  put("\nErro fatal: ");
  put(signal_name(sig));
  if (info && (sig == SIGSEGV || sig == SIGBUS)) {
    put(" no endereço 0x");
    put_num(reinterpret_cast<unsigned long long>(info->si_addr), 16);
  }
  put("\n");
  put_stack("Thread que falhou");
  dump_other_threads();
  put("\n===== fim do relatório de falha =====\n");
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

// A crash here shows no dialog that could hold the process.
void silence_crash_dialogs() {}

void enable_crash_log() {
  try {
    enable_crash_log(config_dir());
  } catch (...) {
  }
}

void enable_crash_log(const std::filesystem::path& folder) {
  try {
    if (g_fd >= 0) return;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string path = (folder / "crash.log").string();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    g_fd = fd;
    const std::string header = "\n===== " + date_time_br() + " " + std::string(APP_NAME) + " " +
                               std::string(APP_VERSION) + " pid " + std::to_string(::getpid()) + " =====\n";
    // Written straight to the system (no buffer of ours to flush); not
    // forced onto the disk, which at every start of every process can
    // cost more than the rest of the start-up before the plan.
    put(header.c_str());

    // Load the unwinder now: backtrace() would otherwise allocate inside
    // the handler on its first call.
    void* warm[4];
    ::backtrace(warm, 4);

    // The handler runs on its own stack so a stack overflow is logged too.
    static char alt_stack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    ::sigaltstack(&ss, nullptr);

    g_dump_signal = SIGRTMIN + 5;
    struct sigaction dump{};
    dump.sa_handler = on_dump_request;
    sigemptyset(&dump.sa_mask);
    dump.sa_flags = SA_RESTART;
    ::sigaction(g_dump_signal, &dump, nullptr);

    struct sigaction fatal{};
    fatal.sa_sigaction = on_fatal;
    sigemptyset(&fatal.sa_mask);
    fatal.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    for (int sig : FATAL_SIGNALS) ::sigaction(sig, &fatal, nullptr);
  } catch (...) {
  }
}

}  // namespace orv
