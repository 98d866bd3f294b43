#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/app.hpp"
#include "app/progress_line.hpp"
#include "app/system_console.hpp"
#include "platform/win_text.hpp"

namespace orv {

namespace {
// A standard stream is missing when Windows gave the process no handle for
// it or the C runtime has no descriptor behind it (-2: no console).
bool missing(DWORD which, int fd) {
  HANDLE h = GetStdHandle(which);
  const intptr_t os = _get_osfhandle(fd);
  return h == nullptr || h == INVALID_HANDLE_VALUE || os == -1 || os == -2;
}

// The console's code pages before ours; 0: not changed by us.
std::atomic<UINT> saved_output_cp{0}, saved_input_cp{0};

void restore_at_exit() { restore_console(); }

// Our texts are UTF-8 bytes: the console shows them as such while we run,
// and the user's shell gets its own code page back when we end.
void use_utf8_console() {
  const UINT out = GetConsoleOutputCP(), in = GetConsoleCP();
  if (out == 0) return;  // no console
  bool changed = false;
  if (out != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    saved_output_cp = out;
    changed = true;
  }
  if (in != CP_UTF8 && SetConsoleCP(CP_UTF8)) {
    saved_input_cp = in;
    changed = true;
  }
  if (changed) {
    static const bool registered = std::atexit(restore_at_exit) == 0;
    (void)registered;
  }
}

// Points a C stream and its standard handle at a console device.
void reopen_on_console(FILE* stream, const char* device, const char* mode, DWORD which) {
  if (!std::freopen(device, mode, stream)) return;
  const intptr_t os = _get_osfhandle(_fileno(stream));
  if (os != -1 && os != -2) SetStdHandle(which, reinterpret_cast<HANDLE>(os));
}
}  // namespace

void attach_parent_console() {
  // A console program already has one (its parent's or a new one).
  if (GetConsoleWindow()) return;
  const bool no_in = missing(STD_INPUT_HANDLE, 0), no_out = missing(STD_OUTPUT_HANDLE, 1),
             no_err = missing(STD_ERROR_HANDLE, 2);
  // Redirected to a file or a pipe (a worker, a script): left as given.
  if (!no_out && !no_err) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (no_out) reopen_on_console(stdout, "CONOUT$", "w", STD_OUTPUT_HANDLE);
  if (no_err) reopen_on_console(stderr, "CONOUT$", "w", STD_ERROR_HANDLE);
  if (no_in) reopen_on_console(stdin, "CONIN$", "r", STD_INPUT_HANDLE);
}

void ensure_std_streams() {
  // A program started without a console (double-click on the window build,
  // pythonw-like launchers) has no standard handles; writes would fail.
  if (missing(STD_INPUT_HANDLE, 0)) std::freopen("NUL", "r", stdin);
  if (missing(STD_OUTPUT_HANDLE, 1)) std::freopen("NUL", "w", stdout);
  if (missing(STD_ERROR_HANDLE, 2)) std::freopen("NUL", "w", stderr);
  use_utf8_console();
}

void restore_console() {
  if (const UINT cp = saved_output_cp.exchange(0)) SetConsoleOutputCP(cp);
  if (const UINT cp = saved_input_cp.exchange(0)) SetConsoleCP(cp);
}

bool console_is_ours_alone() {
  // Only this process: the console was opened for it (a double-click on the
  // console build). Any other process attached (the cmd or PowerShell the
  // program was typed in) means a terminal of the user's.
  DWORD ids[8];
  return GetConsoleProcessList(ids, 8) == 1;
}

void hide_own_console() {
  HWND win = GetConsoleWindow();
  if (!win) return;
  if (console_is_ours_alone()) ShowWindow(win, SW_HIDE);
  restore_console();
  // Windows Terminal hosts the console elsewhere; hiding alone would leave
  // its tab open, so detach as well.
  std::fflush(stdout);
  std::fflush(stderr);
  FreeConsole();
  std::freopen("NUL", "w", stdout);
  std::freopen("NUL", "w", stderr);
}

void show_window_failure(const std::string& text, int status) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  const std::string box = text + "\n\nO programa terminou com o status " + std::to_string(status) + ".";
  MessageBoxW(nullptr, widen(box).c_str(), widen(APP_NAME).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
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
