// Unhandled-exception filter for Windows: writes the faulting thread's
// stack from the exception context and every other thread's stack (each
// suspended, its context read and walked) to crash.log, then lets Windows
// end the process with the exception's code.
#include <windows.h>
// dbghelp.h needs windows.h first.
#include <dbghelp.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/app.hpp"
#include "core/util.hpp"
#include "entry/crash_log.hpp"

namespace orv {

namespace {

// Stays invalid until enable_crash_log opens the log. put() drops its text while it is, and
// enable_crash_log reads a valid handle as "already set up".
HANDLE g_file = INVALID_HANDLE_VALUE;
volatile LONG g_entered = 0;

void put(const char* s) {
  if (g_file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(g_file, s, static_cast<DWORD>(std::strlen(s)), &written, nullptr);
}

// Writes one line per frame, using the best name available. With a symbol, the offset counts from
// the start of that symbol. Without one, it counts from the module base: address 0x7ff612341234 in
// a module loaded at 0x7ff612340000 ends in "+0x1234". With no module either, the name stays "?"
// and the whole address is printed.
void put_frame(HANDLE process, DWORD64 addr) {
  char line[512];
  // SYMBOL_INFO ends in the first characters of the name, so the extra bytes hold the rest.
  // MaxNameLen must stay within them.
  char sym_buf[sizeof(SYMBOL_INFO) + 256] = {};
  auto* sym = reinterpret_cast<SYMBOL_INFO*>(sym_buf);
  sym->SizeOfStruct = sizeof(SYMBOL_INFO);
  sym->MaxNameLen = 255;
  DWORD64 disp = 0;
  char module[MAX_PATH] = "?";
  DWORD64 base = SymGetModuleBase64(process, addr);
  if (base) GetModuleFileNameA(reinterpret_cast<HMODULE>(base), module, MAX_PATH);
  if (SymFromAddr(process, addr, &disp, sym))
    std::snprintf(line, sizeof line, "  0x%016llx %s!%s+0x%llx\n", static_cast<unsigned long long>(addr), module,
                  sym->Name, static_cast<unsigned long long>(disp));
  else
    std::snprintf(line, sizeof line, "  0x%016llx %s+0x%llx\n", static_cast<unsigned long long>(addr), module,
                  static_cast<unsigned long long>(base ? addr - base : addr));
  put(line);
}

void put_stack(const char* title, DWORD tid, HANDLE thread, const CONTEXT& start) {
  // StackWalk64 updates the context as it goes; work on an aligned copy.
  CONTEXT ctx = start;
  char head[128];
  std::snprintf(head, sizeof head, "\n--- %s (tid %lu) ---\n", title, static_cast<unsigned long>(tid));
  put(head);
  HANDLE process = GetCurrentProcess();
  STACKFRAME64 frame{};
#if defined(_M_X64) || defined(__x86_64__)
  const DWORD machine = IMAGE_FILE_MACHINE_AMD64;
  // The walk starts from the instruction, frame and stack pointers of the given context, so the
  // caller decides where the trace begins.
  frame.AddrPC.Offset = ctx.Rip;
  frame.AddrFrame.Offset = ctx.Rbp;
  frame.AddrStack.Offset = ctx.Rsp;
#else
  const DWORD machine = IMAGE_FILE_MACHINE_I386;
  frame.AddrPC.Offset = ctx.Eip;
  frame.AddrFrame.Offset = ctx.Ebp;
  frame.AddrStack.Offset = ctx.Esp;
#endif
  frame.AddrPC.Mode = frame.AddrFrame.Mode = frame.AddrStack.Mode = AddrModeFlat;
  // The limit ends the walk even if a damaged stack keeps yielding frames. A program counter of
  // zero marks the outermost frame.
  for (int i = 0; i < 128; ++i) {
    if (!StackWalk64(machine, process, thread, &frame, &ctx, nullptr, SymFunctionTableAccess64, SymGetModuleBase64,
                     nullptr))
      break;
    if (frame.AddrPC.Offset == 0) break;
    put_frame(process, frame.AddrPC.Offset);
  }
}

// Handles one thread at a time: open, suspend, read the registers, walk the stack. A thread that
// cannot be opened, suspended or read is skipped without a line in the log.
void dump_other_threads() {
  const DWORD pid = GetCurrentProcessId();
  const DWORD self = GetCurrentThreadId();
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return;
  THREADENTRY32 te{};
  // Thread32First fails unless the size is filled in beforehand.
  te.dwSize = sizeof te;
  for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te)) {
    // The snapshot lists the threads of the whole system, hence the owner check. The calling
    // thread must be left out too: suspending itself would stop the report here.
    if (te.th32OwnerProcessID != pid || te.th32ThreadID == self) continue;
    HANDLE th = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE,
                           te.th32ThreadID);
    if (!th) continue;
    // Left suspended: the process is about to end and a resumed thread
    // could only make the state worse.
    if (SuspendThread(th) != static_cast<DWORD>(-1)) {
      CONTEXT ctx{};
      // Tells GetThreadContext which registers to fill in; the walk needs the control registers
      // among them.
      ctx.ContextFlags = CONTEXT_FULL;
      if (GetThreadContext(th, &ctx)) put_stack("Thread", te.th32ThreadID, th, ctx);
    }
    // Closing the handle does not resume the thread.
    CloseHandle(th);
  }
  CloseHandle(snap);
}

LONG WINAPI on_fatal(EXCEPTION_POINTERS* info) {
  // Only the first thread to get here writes the report. A later or nested call sees 1 and passes
  // its exception on at once, so two reports never mix.
  if (InterlockedExchange(&g_entered, 1) != 0) return EXCEPTION_CONTINUE_SEARCH;
  char head[160];
  std::snprintf(head, sizeof head, "\nErro fatal: exceção 0x%08lx no endereço %p\n",
                static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
                info->ExceptionRecord->ExceptionAddress);
  put(head);
  // Uses the registers saved when the exception was raised; the current ones would show this
  // filter's own frames instead of the fault.
  put_stack("Thread que falhou", GetCurrentThreadId(), GetCurrentThread(), *info->ContextRecord);
  dump_other_threads();
  put("\n===== fim do relatório de falha =====\n");
  FlushFileBuffers(g_file);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void enable_crash_log() {
  try {
    // config_dir() runs outside the other overload's try block, so an exception from it has to be
    // caught here.
    enable_crash_log(config_dir());
  } catch (...) {
  }
}

void enable_crash_log(const std::filesystem::path& folder) {
  try {
    if (g_file != INVALID_HANDLE_VALUE) return;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::wstring path = (folder / "crash.log").wstring();
    HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    g_file = f;
    const std::string header = "\n===== " + date_time_br() + " " + std::string(APP_NAME) + " " +
                               std::string(APP_VERSION) + " pid " + std::to_string(GetCurrentProcessId()) +
                               " =====\n";
    // Written straight to the system (no buffer of ours to flush); not
    // forced onto the disk, which at every start of every process can
    // cost more than the rest of the start-up before the plan.
    put(header.c_str());
    SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS);
    SymInitialize(GetCurrentProcess(), nullptr, TRUE);
    SetUnhandledExceptionFilter(on_fatal);
  } catch (...) {
  }
}

}  // namespace orv
