// The Windows test program; with one of the --child-* arguments it is the
// child process a test starts instead.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/util.hpp"
#include "platform/win_text.hpp"
#include "app/command_line.hpp"
#include "app/crash_log.hpp"
#include "app/system_console.hpp"
#include "platform/child_process.hpp"
#include "platform/process.hpp"
#include "platform/run_process.hpp"
#include "platform/win_text.hpp"
#include "sensors/adl_reader.hpp"
#include "sensors/event_watcher.hpp"
#include "sensors/nvml_source.hpp"
#include "session/driver.hpp"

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

[[gnu::noinline]] void crash_here(volatile int* p) { *p = 1; }

volatile bool g_deeper = true;

// Runs out of stack.
[[gnu::noinline]] int recurse(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  return (g_deeper ? recurse(depth + 1) : 0) + frame[0];
}

DWORD WINAPI keep_heap_locked(void* started) {
  const HANDLE heap = GetProcessHeap();
  for (bool first = true;; first = false) {
    HeapLock(heap);
    if (first) SetEvent(static_cast<HANDLE>(started));
    const DWORD until = GetTickCount() + 10;
    while (GetTickCount() < until) {
    }
    HeapUnlock(heap);
    Sleep(1);  // others get their turn, as with a real allocating thread
  }
}

// One line of the standard input, without its break; empty at its end.
std::string read_input_line() {
  std::string line;
  char c;
  DWORD n = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, nullptr) && n && c != '\n')
    if (c != '\r') line += c;
  return line;
}

// Starts this program with `mode` as a plain child, sharing nothing; its id.
DWORD start_self(const wchar_t* mode) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring line = L"\"" + orv::exe_path().wstring() + L"\" " + mode;
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
    return 0;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return pi.dwProcessId;
}

// Where the loaded library of that name came from; "-" when none is loaded.
std::string loaded_from(HMODULE module) {
  wchar_t path[32768];
  const DWORD n = module ? GetModuleFileNameW(module, path, 32768) : 0;
  return n ? orv::narrow(std::wstring_view(path, n)) : "-";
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
  if (mode == "--child-sleep") {
    Sleep(INFINITE);
    return 0;
  }
  if (mode == "--child-worker-tree") {
    // A worker's side of its process tree: told to, it takes its tree into
    // its own hands, starts a helper and then either waits to be ended or
    // ends its helpers as the hang watchdog does.
    std::printf("pronto\n");
    std::fflush(stdout);
    if (read_input_line() != "arvore") return 3;
    orv::own_process_tree();
    std::printf("neto=%lu\n", start_self(L"--child-sleep"));
    std::fflush(stdout);
    if (read_input_line() != "encerrar-filhos") return wait_for_kill();
    orv::kill_children();
    std::printf("filhos encerrados\n");
    std::fflush(stdout);
    return 75;
  }
  if (mode == "--child-planted") {
    // Beside this copy of the program sit libraries named as the drivers'
    // ones. The program's loaders come first; then plain loads by name show
    // that the planted files would have been taken.
    {
      orv::AdlReader adl;
      std::printf("adl: %s\n", loaded_from(GetModuleHandleW(L"atiadlxx.dll")).c_str());
    }
    const auto nvml = orv::load_nvml(orv::default_nvml_library());
    std::printf("nvml: %s\n", loaded_from(GetModuleHandleW(L"nvml.dll")).c_str());
    orv::EventWatcher events;
    events.since(0);
    std::printf("wevtapi: %s\n", loaded_from(GetModuleHandleW(L"wevtapi.dll")).c_str());
    std::printf("adl por nome: %s\n", loaded_from(LoadLibraryW(L"atiadlxx.dll")).c_str());
    std::printf("nvml por nome: %s\n", loaded_from(LoadLibraryW(L"nvml.dll")).c_str());
    std::fflush(stdout);
    return 0;
  }
  if (mode == "--child-whoami" && args.size() == 2) {
    std::printf("%s: %s\n", args[1].c_str(), orv::path_utf8(orv::exe_path()).c_str());
    std::fflush(stdout);
    return 0;
  }
  if (mode == "--child-planted-programs" && args.size() >= 2) {
    // Beside this copy of the program, and in the working folder it enters,
    // sit copies of it named as tools we run. For each name: the program's
    // own lookup and its three ways of starting a program; then the
    // system's search and start by bare name, which show that the planted
    // files would have been taken. Each started copy names its own file.
    if (!SetCurrentDirectoryW(orv::utf8_path(args[1]).c_str())) return 3;
    for (std::size_t i = 2; i < args.size(); ++i) {
      const std::string& name = args[i];
      std::printf("which %s: %s\n", name.c_str(), orv::path_utf8(orv::which(name)).c_str());
      std::fflush(stdout);
      const auto run = orv::run_process({name, "--child-whoami", "run_process " + name}, 60);
      std::printf("%s\n", run.started ? orv::trim(run.out).c_str() : ("run_process " + name + ": " + run.error).c_str());
      std::printf("%s\n", orv::run_cmd({name, "--child-whoami", "run_cmd " + name}, 60).c_str());
      try {
        orv::ChildSpec launch;
        launch.args = {name, "--child-whoami", "ChildProcess " + name};
        auto started = orv::ChildProcess::start(launch);
        std::string line;
        if (started->read_line(line, nullptr, 60) == orv::ChildProcess::ReadStatus::line)
          std::printf("%s\n", line.c_str());
        started->wait(60);
      } catch (const std::exception& e) {
        std::printf("ChildProcess %s: %s\n", name.c_str(), e.what());
      }
      wchar_t found[32768];
      const DWORD n = SearchPathW(nullptr, orv::widen(name).c_str(), L".exe", 32768, found, nullptr);
      std::printf("busca do sistema %s: %s\n", name.c_str(), n ? orv::narrow(std::wstring_view(found, n)).c_str() : "-");
      std::fflush(stdout);
      STARTUPINFOW si{};
      si.cb = sizeof si;
      si.dwFlags = STARTF_USESTDHANDLES;
      si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
      si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
      si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
      PROCESS_INFORMATION pi{};
      std::wstring line = orv::widen(name + " --child-whoami \"sistema inicia " + name + "\"");
      if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
        WaitForSingleObject(pi.hProcess, 60000);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
      }
    }
    return 0;
  }
  if (mode == "--child-console") {
    std::printf("console=%d\n", GetConsoleWindow() != nullptr);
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
  if (mode.rfind("--child-crash", 0) == 0 && args.size() >= 2) {
    orv::enable_crash_log(orv::utf8_path(args[1]));
    orv::silence_crash_dialogs();
    std::printf("modo=%u\n", GetErrorMode());
    std::fflush(stdout);
    if (mode == "--child-crash") crash_here(nullptr);
    if (mode == "--child-crash-overflow") return recurse(0);
    if (mode == "--child-crash-heap-busy") {
      // A thread that holds the process heap's lock nearly all the time,
      // as a busy allocating thread may when the crash comes.
      HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      CreateThread(nullptr, 0, keep_heap_locked, started, 0, nullptr);
      WaitForSingleObject(started, INFINITE);
      crash_here(nullptr);
    }
    if (mode == "--child-crash-in-library" && args.size() == 3) {
      // The driver is loaded after the crash log was opened.
      HMODULE driver = LoadLibraryW(orv::utf8_path(args[2]).c_str());
      if (!driver) return 4;
      reinterpret_cast<void (*)()>(GetProcAddress(driver, "fake_driver_draw"))();
    }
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
