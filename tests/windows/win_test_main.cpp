// The Windows test program; with one of the --child-* arguments it is the
// child process a test starts instead.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "core/util.hpp"
#include "entry/command_line.hpp"
#include "entry/crash_log.hpp"
#include "entry/system_console.hpp"
#include "platform/process.hpp"

namespace {

// Blocks until the process is killed: its input is a pipe nobody writes.
int wait_for_kill() {
  char c;
  DWORD n = 0;
  // A closed pipe ends the loop too: ReadFile then fails or returns zero bytes, and the process
  // exits with 0.
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, nullptr) && n) {
  }
  return 0;
}

int child(const std::vector<std::string>& args) {
  const std::string& mode = args[0];
  if (mode == "--child-idle") return wait_for_kill();
  if (mode == "--child-tree") {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring line = L"\"" + orv::exe_path().wstring() + L"\" --child-idle";
    // Handles are inherited, so the grandchild can block on the same input pipe. CreateProcessW
    // may write into the command line, hence the mutable buffer.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return 3;
    std::printf("console=%d grandchild=%lu\n", GetConsoleWindow() != nullptr, pi.dwProcessId);
    // Output to a pipe is buffered; without this flush the line would be lost when the process is
    // killed.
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
    // Exit code 0 means the console is gone; "depois" is printed after the hiding, to exercise
    // stdout once more.
    return GetConsoleWindow() == nullptr ? 0 : 1;
  }
  if (mode == "--child-crash" && args.size() == 2) {
    orv::enable_crash_log(orv::utf8_path(args[1]));
    // volatile keeps the compiler from dropping the faulting write.
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = orv::command_line_args(argc, argv);
  // Runs before InitGoogleTest so a child never starts the tests; the check also guarantees that
  // child() finds args[0].
  if (!args.empty() && args[0].rfind("--child-", 0) == 0) return child(args);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
