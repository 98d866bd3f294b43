// Preloaded into the real program (LD_PRELOAD) to stand in for a driver or
// a machine that takes a worker process down at a chosen point. Only
// processes started with --worker are touched; each one takes the next
// ordinal from the counter file.
//
//   FAULT_COUNTER=FILE   counts the worker processes started
//   FAULT_PLAN="K:WHERE:HOW[:N],..."   worker K (or '*': every worker) fails
//                        at the Nth call (default 1) of WHERE
//     WHERE: swap    glfwSwapBuffers (the first frame of a test)
//            clear   glClear
//            draw    glDrawArrays
//            create  glfwCreateWindow (set-up, after the plan)
//            pdf     starting the PDF export's browser (after the last test)
//            probe   opening the folder check's probe file (set-up, before
//                    the plan); HOW "full" gives it a disk with no room left
//     HOW:   segv (null write) | abort | exit (status 3) | hang (never returns)
//            | full (probe only)
//   FAULT_AFTER_S=S      only calls made S seconds or more after the worker
//                        started count
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

static int ordinal = 0;  // 0: not a worker, or no plan for it
static char plan_where[32], plan_how[16];
static int plan_nth = 1, calls = 0;
static double started_at;

static double mono_s(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

static int is_worker(void) {
  char buf[8192];
  int fd = open("/proc/self/cmdline", O_RDONLY);
  if (fd < 0) return 0;
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return 0;
  for (ssize_t i = 0; i < n; ++i)
    if (buf[i] == 0) buf[i] = ' ';
  buf[n] = 0;
  return strstr(buf, "--worker") != NULL;
}

__attribute__((constructor)) static void take_ordinal(void) {
  if (!is_worker()) return;
  started_at = mono_s();
  const char* counter = getenv("FAULT_COUNTER");
  const char* plan = getenv("FAULT_PLAN");
  if (!counter || !plan) return;
  int fd = open(counter, O_RDWR | O_CREAT, 0644);
  if (fd < 0) return;
  flock(fd, LOCK_EX);
  char b[32] = {0};
  ssize_t n = read(fd, b, sizeof b - 1);
  const int mine = (n > 0 ? atoi(b) : 0) + 1;
  lseek(fd, 0, SEEK_SET);
  if (ftruncate(fd, 0) != 0) {
  }
  dprintf(fd, "%d\n", mine);
  flock(fd, LOCK_UN);
  close(fd);
  char copy[512];
  snprintf(copy, sizeof copy, "%s", plan);
  for (char* item = strtok(copy, ","); item; item = strtok(NULL, ",")) {
    char k[16] = {0}, w[32] = {0}, h[16] = {0};
    int nth = 1;
    if (sscanf(item, "%15[^:]:%31[^:]:%15[^:]:%d", k, w, h, &nth) < 3) continue;
    if (strcmp(k, "*") == 0 || atoi(k) == mine) {
      snprintf(plan_where, sizeof plan_where, "%s", w);
      snprintf(plan_how, sizeof plan_how, "%s", h);
      plan_nth = nth;
      ordinal = mine;
    }
  }
}

static void maybe_fail(const char* where, const char* call) {
  if (!ordinal || strcmp(plan_where, where) != 0) return;
  const char* after = getenv("FAULT_AFTER_S");
  if (after && mono_s() - started_at < atof(after)) return;
  if (++calls != plan_nth) return;
  fprintf(stderr, "[falha injetada] processo %d (%d): %s em %s\n", ordinal, getpid(), plan_how, call);
  if (strcmp(plan_how, "abort") == 0) abort();
  if (strcmp(plan_how, "exit") == 0) _exit(3);
  if (strcmp(plan_how, "hang") == 0)
    for (;;) pause();
  volatile int* nowhere = 0;
  *nowhere = 42;
}

void glfwSwapBuffers(void* window) {
  static void (*real)(void*);
  if (!real) real = (void (*)(void*))dlsym(RTLD_NEXT, "glfwSwapBuffers");
  maybe_fail("swap", "glfwSwapBuffers");
  real(window);
}

void* glfwCreateWindow(int w, int h, const char* title, void* monitor, void* share) {
  static void* (*real)(int, int, const char*, void*, void*);
  if (!real) real = (void* (*)(int, int, const char*, void*, void*))dlsym(RTLD_NEXT, "glfwCreateWindow");
  maybe_fail("create", "glfwCreateWindow");
  return real(w, h, title, monitor, share);
}

// GL calls go through libepoxy's function pointers: once a context is
// current, the two pointers are replaced by wrappers of the real calls.
typedef void (*clear_fn)(unsigned);
typedef void (*draw_fn)(unsigned, int, int);
static clear_fn real_clear;
static draw_fn real_draw;
static void failing_clear(unsigned mask) {
  maybe_fail("clear", "glClear");
  real_clear(mask);
}
static void failing_draw(unsigned mode, int first, int count) {
  maybe_fail("draw", "glDrawArrays");
  real_draw(mode, first, count);
}

void glfwMakeContextCurrent(void* window) {
  static void (*real)(void*);
  if (!real) real = (void (*)(void*))dlsym(RTLD_NEXT, "glfwMakeContextCurrent");
  real(window);
  if (!window || !ordinal) return;
  void* (*proc)(const char*) = (void* (*)(const char*))dlsym(RTLD_DEFAULT, "glfwGetProcAddress");
  if (!proc) return;
  if (strcmp(plan_where, "clear") == 0) {
    clear_fn* ptr = (clear_fn*)dlsym(RTLD_DEFAULT, "epoxy_glClear");
    if (ptr && *ptr != failing_clear) {
      real_clear = (clear_fn)proc("glClear");
      *ptr = failing_clear;
    }
  } else if (strcmp(plan_where, "draw") == 0) {
    draw_fn* ptr = (draw_fn*)dlsym(RTLD_DEFAULT, "epoxy_glDrawArrays");
    if (ptr && *ptr != failing_draw) {
      real_draw = (draw_fn)proc("glDrawArrays");
      *ptr = failing_draw;
    }
  }
}

// The folder check writes real bytes into a probe file: on a disk with no
// room left for it, the write fails with "no space left on device", which
// /dev/full gives every writer.
static int is_probe(const char* path) { return path && strstr(path, "/.gravacao_") != NULL; }

static int fails_probe(const char* path) {
  if (!ordinal || strcmp(plan_where, "probe") != 0 || !is_probe(path)) return 0;
  if (strcmp(plan_how, "full") != 0) {
    maybe_fail("probe", "fopen");
    return 0;
  }
  fprintf(stderr, "[falha injetada] processo %d (%d): disco cheio em %s\n", ordinal, getpid(), path);
  return 1;
}

typedef FILE* (*fopen_fn)(const char*, const char*);

FILE* fopen(const char* path, const char* mode) {
  static fopen_fn real;
  if (!real) real = (fopen_fn)dlsym(RTLD_NEXT, "fopen");
  return real(fails_probe(path) ? "/dev/full" : path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  static fopen_fn real;
  if (!real) real = (fopen_fn)dlsym(RTLD_NEXT, "fopen64");
  return real(fails_probe(path) ? "/dev/full" : path, mode);
}

static int starts_browser(char* const argv[]) {
  for (int i = 0; argv && argv[i]; ++i)
    if (strstr(argv[i], "headless")) return 1;
  return 0;
}

typedef int (*spawn_fn)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                        char* const[], char* const[]);

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* fa, const posix_spawnattr_t* attr,
                char* const argv[], char* const envp[]) {
  static spawn_fn real;
  if (!real) real = (spawn_fn)dlsym(RTLD_NEXT, "posix_spawn");
  if (starts_browser(argv)) maybe_fail("pdf", "posix_spawn");
  return real(pid, path, fa, attr, argv, envp);
}

int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* fa, const posix_spawnattr_t* attr,
                 char* const argv[], char* const envp[]) {
  static spawn_fn real;
  if (!real) real = (spawn_fn)dlsym(RTLD_NEXT, "posix_spawnp");
  if (starts_browser(argv)) maybe_fail("pdf", "posix_spawnp");
  return real(pid, file, fa, attr, argv, envp);
}
