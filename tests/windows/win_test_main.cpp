// The Windows test program; with one of the --child-* arguments it is the
// child process a test starts instead.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "core/util.hpp"
#include "platform/win_text.hpp"
#include "entry/command_line.hpp"
#include "entry/crash_log.hpp"
#include "entry/system_console.hpp"
#include "platform/process.hpp"

namespace {

// Blocks until the process is killed: its input is a pipe nobody writes.
int wait_for_kill() {
  char c;
  DWORD n = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, nullptr) && n) {
  }
  return 0;
}

// Starts this program again with `mode`, in this process's console (as a
// program typed in a shell shares the shell's); gives its exit status.
DWORD run_in_this_console(const char* mode) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring line = L"\"" + orv::exe_path().wstring() + L"\" " + orv::widen(mode);
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 99;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

int child(const std::vector<std::string>& args) {
  const std::string& mode = args[0];
  if (mode == "--child-idle") return wait_for_kill();
  if (mode == "--child-tree") {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring line = L"\"" + orv::exe_path().wstring() + L"\" --child-idle";
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return 3;
    std::printf("console=%d grandchild=%lu\n", GetConsoleWindow() != nullptr, pi.dwProcessId);
    std::fflush(stdout);
    return wait_for_kill();
  }
  if (mode == "--child-hide-console") {
    AllocConsole();
    std::printf("janela=%d\n", GetConsoleWindow() != nullptr);
    std::fflush(stdout);
    orv::hide_own_console();
    std::printf("depois\n");
    std::fflush(stdout);
    return GetConsoleWindow() == nullptr ? 0 : 1;
  }
  if (mode == "--child-shell-console") {
    // A console of its own, in a Portuguese Windows' code page: the shell a
    // technician types the program in. Our output stays on the pipe.
    FreeConsole();
    if (!AllocConsole()) return 3;
    SetConsoleOutputCP(850);
    SetConsoleCP(850);
    std::printf("sozinho=%d\n", orv::console_is_ours_alone() ? 1 : 0);
    std::printf("programa sozinho=%lu\n", run_in_this_console("--child-console-alone"));
    std::printf("programa=%lu\n", run_in_this_console("--child-streams"));
    std::printf("cp=%u/%u\n", GetConsoleOutputCP(), GetConsoleCP());
    std::printf("janela=%lu\n", run_in_this_console("--child-window-role-console"));
    std::printf("cp=%u/%u\n", GetConsoleOutputCP(), GetConsoleCP());
    std::fflush(stdout);
    return 0;
  }
  if (mode == "--child-console-alone") return orv::console_is_ours_alone() ? 1 : 0;
  if (mode == "--child-streams") {
    // What every role does first; the process then ends normally.
    orv::ensure_std_streams();
    return 0;
  }
  if (mode == "--child-window-role-console") {
    orv::ensure_std_streams();
    orv::hide_own_console();
    return 0;
  }
  if (mode == "--child-crash" && args.size() == 2) {
    orv::enable_crash_log(orv::utf8_path(args[1]));
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = orv::command_line_args(argc, argv);
  if (!args.empty() && args[0].rfind("--child-", 0) == 0) return child(args);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
