#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>

#include "entry/progress_line.hpp"
#include "entry/system_console.hpp"

namespace orv {

namespace {
// A standard stream is missing when Windows gave the process no handle for
// it or the C runtime has no descriptor behind it (-2: no console).
bool missing(DWORD which, int fd) {
  HANDLE h = GetStdHandle(which);
  const intptr_t os = _get_osfhandle(fd);
  return h == nullptr || h == INVALID_HANDLE_VALUE || os == -1 || os == -2;
}
}  // namespace

void ensure_std_streams() {
  // A program started without a console (double-click on the window build,
  // pythonw-like launchers) has no standard handles; writes would fail.
  if (missing(STD_INPUT_HANDLE, 0)) std::freopen("NUL", "r", stdin);
  if (missing(STD_OUTPUT_HANDLE, 1)) std::freopen("NUL", "w", stdout);
  if (missing(STD_ERROR_HANDLE, 2)) std::freopen("NUL", "w", stderr);
  // Our texts are UTF-8 bytes; the console shows them as such.
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
}

void hide_own_console() {
  HWND win = GetConsoleWindow();
  if (!win) return;
  DWORD ids[8];
  DWORD n = GetConsoleProcessList(ids, 8);
  // One process (ours) or two (ours plus a launcher stub): the console was
  // opened for us. Three or more: the user's own terminal, keep it.
  if (n != 0 && n <= 2) ShowWindow(win, SW_HIDE);
  // Windows Terminal hosts the console elsewhere; hiding alone would leave
  // its tab open, so detach as well.
  FreeConsole();
  std::fflush(stdout);
  std::fflush(stderr);
  std::freopen("NUL", "w", stdout);
  std::freopen("NUL", "w", stderr);
}

// Windows has no such signal: a write to a closed pipe just fails.
void survive_broken_pipes() {}

// A console that takes cursor movements (virtual-terminal sequences, which
// Windows 10 and later switch on per console); a pipe or an old console
// gets no progress line.
bool terminal_progress_possible() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == nullptr || out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) return false;
  constexpr DWORD VT_PROCESSING = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
  return (mode & VT_PROCESSING) != 0 || SetConsoleMode(out, mode | VT_PROCESSING) != 0;
}

}  // namespace orv
