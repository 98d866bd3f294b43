// The Windows test program; with one of the --child-* arguments it is the
// child process a test starts instead.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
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
  if (mode == "--child-flood") {
    // Writes to its output as fast as it can, until it is ended.
    static char block[65536];
    std::memset(block, 'y', sizeof block);
    for (;;) {
      DWORD n = 0;
      if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), block, sizeof block, &n, nullptr)) return 0;
    }
  }
  if (mode == "--child-helper-flood") {
    // Leaves a flooding helper behind with our output, and ends at once.
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    std::wstring line = L"\"" + orv::exe_path().wstring() + L"\" --child-flood";
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return 3;
    return 0;
  }
  if (mode == "--child-bytes") {
    // "João" in Latin-1 and a byte no encoding uses: not UTF-8.
    std::fwrite("Jo\xE3o \xFF\n", 1, 7, stdout);
    return 0;
  }
  if (mode == "--child-long-line") {
    std::string line(5u << 20, 'a');
    line += "\nseguinte\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    return 0;
  }
  if (mode == "--child-allocate") {
    // 512 MB committed and touched: past any ceiling the parent sets.
    const SIZE_T size = SIZE_T{512} << 20;
    auto* p = static_cast<char*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!p) return 3;
    for (SIZE_T i = 0; i < size; i += 4096) p[i] = 1;
    std::printf("alocado\n");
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
