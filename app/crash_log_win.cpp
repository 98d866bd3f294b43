// Unhandled-exception filter for Windows. The crashed thread does almost
// nothing itself: it hands the exception to a reporter thread made at start
// and waits for it, for a bounded time, so a report that cannot finish
// never keeps the process alive; then the process ends with the exception's
// code (the worker at once, see silence_crash_dialogs). The reporter
//  1. writes the exception, then the module it happened in;
//  2. refreshes the symbol handler's module list (the graphics driver, the
//     library most crashes happen in, is loaded long after start) and walks
//     the crashed thread's stack;
//  3. for every other thread: suspends it, copies its registers and stack,
//     lets it run again, and only then walks the copy.
// Walking takes the heap and loader locks; no thread is ever suspended by
// us while that happens, so a thread stopped while holding one of them
// cannot stop the report. Only a lock held by the crashed thread itself can,
// and the bounded wait covers that. The reporter's stack is its own, so a
// stack overflow is reported like any other crash; the main thread keeps
// stack in reserve for the filter (SetThreadStackGuarantee).
#include <windows.h>
// dbghelp.h needs windows.h first.
#include <dbghelp.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/app.hpp"
#include "core/util.hpp"
#include "app/crash_log.hpp"
#include "platform/process.hpp"
#include "platform/win_text.hpp"

namespace orv {

namespace {

// How long the crashed thread waits for the report.
constexpr DWORD REPORT_WAIT_MS = 20000;
// Stack kept for the filter of a thread whose stack overflowed.
constexpr ULONG FILTER_STACK_BYTES = 64 * 1024;
// The part of another thread's stack copied for its walk, from its stack
// pointer up; a deeper stack is read where it is.
constexpr SIZE_T STACK_COPY_BYTES = 1 << 20;
constexpr int MAX_FRAMES = 128;
constexpr int MAX_THREADS = 1024;

HANDLE g_file = INVALID_HANDLE_VALUE;
HANDLE g_request = nullptr;  // set by the crashed thread
HANDLE g_done = nullptr;     // set by the reporter when the report is whole
HANDLE g_reporter = nullptr;
DWORD g_reporter_id = 0;
volatile LONG g_entered = 0;
// Set for the worker: once the report is written the process ends with
// the exception's code at once, before any debugger or error report of the
// system can hold it.
bool g_end_at_once = false;

// The crash as the crashed thread hands it over (static: no allocation, and
// little of the crashed thread's stack).
struct Crash {
  EXCEPTION_RECORD record;
  CONTEXT context;
  DWORD thread_id;
  HANDLE thread;
} g_crash;

// The stack copy the walk of a suspended-then-resumed thread reads from.
struct StackCopy {
  unsigned char* bytes = nullptr;
  DWORD64 low = 0;  // address of bytes[0] in the thread's stack
  SIZE_T size = 0;
} g_copy;

void put(const char* s) {
  if (g_file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(g_file, s, static_cast<DWORD>(std::strlen(s)), &written, nullptr);
}

// A module's full path, however long (the ANSI call would lose accents and
// stop at MAX_PATH); empty when unknown.
std::wstring module_path_w(HMODULE module) {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size() || buf.size() >= 32768) {
      buf.resize(n);
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

std::string module_path(HMODULE module) { return narrow(module_path_w(module)); }

// The base of the module holding `addr`, made known to the symbol handler
// first when it was loaded after the handler's last look at the process
// (not every symbol handler finds late modules by refreshing its list).
DWORD64 CALLBACK known_module(HANDLE process, DWORD64 addr) {
  if (const DWORD64 base = SymGetModuleBase64(process, addr)) return base;
  MEMORY_BASIC_INFORMATION where{};
  if (!VirtualQuery(reinterpret_cast<LPCVOID>(addr), &where, sizeof where) || where.Type != MEM_IMAGE) return 0;
  const auto* image = static_cast<const unsigned char*>(where.AllocationBase);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return 0;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  const std::wstring path = module_path_w(static_cast<HMODULE>(where.AllocationBase));
  if (path.empty()) return 0;
  SymLoadModuleExW(process, nullptr, path.c_str(), nullptr, reinterpret_cast<DWORD64>(image),
                   nt->OptionalHeader.SizeOfImage, nullptr, 0);
  return SymGetModuleBase64(process, addr);
}

PVOID CALLBACK function_table(HANDLE process, DWORD64 addr) {
  known_module(process, addr);
  return SymFunctionTableAccess64(process, addr);
}

void put_frame(HANDLE process, DWORD64 addr) {
  char line[512];
  char sym_buf[sizeof(SYMBOL_INFO) + 256] = {};
  auto* sym = reinterpret_cast<SYMBOL_INFO*>(sym_buf);
  sym->SizeOfStruct = sizeof(SYMBOL_INFO);
  sym->MaxNameLen = 255;
  DWORD64 disp = 0;
  const DWORD64 base = known_module(process, addr);
  const std::string module = base ? module_path(reinterpret_cast<HMODULE>(base)) : std::string();
  std::snprintf(line, sizeof line, "  0x%016llx ", static_cast<unsigned long long>(addr));
  put(line);
  put(module.empty() ? "?" : module.c_str());
  if (SymFromAddr(process, addr, &disp, sym))
    std::snprintf(line, sizeof line, "!%s+0x%llx\n", sym->Name, static_cast<unsigned long long>(disp));
  else
    std::snprintf(line, sizeof line, "+0x%llx\n", static_cast<unsigned long long>(base ? addr - base : addr));
  put(line);
}

// Reads another thread's stack from its copy where the copy has it.
BOOL CALLBACK read_copied(HANDLE process, DWORD64 addr, PVOID out, DWORD size, LPDWORD done) {
  auto* to = static_cast<unsigned char*>(out);
  DWORD got = 0;
  while (got < size) {
    const DWORD64 at = addr + got;
    if (g_copy.bytes && at >= g_copy.low && at < g_copy.low + g_copy.size) {
      const SIZE_T n = static_cast<SIZE_T>(
          std::min<DWORD64>(size - got, g_copy.low + g_copy.size - at));
      std::memcpy(to + got, g_copy.bytes + (at - g_copy.low), n);
      got += static_cast<DWORD>(n);
      continue;
    }
    // Up to the copy's start (or the end) from the process itself.
    DWORD64 stop = addr + size;
    if (g_copy.bytes && at < g_copy.low && g_copy.low < stop) stop = g_copy.low;
    SIZE_T n = 0;
    if (!ReadProcessMemory(process, reinterpret_cast<LPCVOID>(at), to + got, static_cast<SIZE_T>(stop - at), &n) ||
        n == 0)
      break;
    got += static_cast<DWORD>(n);
  }
  if (done) *done = got;
  return got == size;
}

void put_stack(const char* title, DWORD tid, HANDLE thread, const CONTEXT& start, bool from_copy) {
  // StackWalk64 updates the context as it goes; work on a copy.
  CONTEXT ctx = start;
  char head[128];
  std::snprintf(head, sizeof head, "\n--- %s (tid %lu) ---\n", title, static_cast<unsigned long>(tid));
  put(head);
  HANDLE process = GetCurrentProcess();
  STACKFRAME64 frame{};
#if defined(_M_X64) || defined(__x86_64__)
  const DWORD machine = IMAGE_FILE_MACHINE_AMD64;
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
  for (int i = 0; i < MAX_FRAMES; ++i) {
    if (!StackWalk64(machine, process, thread, &frame, &ctx, from_copy ? read_copied : nullptr, function_table,
                     known_module, nullptr))
      break;
    if (frame.AddrPC.Offset == 0) break;
    put_frame(process, frame.AddrPC.Offset);
  }
  FlushFileBuffers(g_file);
}

// The top of a thread's stack, from its thread information block.
DWORD64 stack_base(HANDLE thread) {
  using QueryThread = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
  struct BasicInformation {  // THREAD_BASIC_INFORMATION
    LONG ExitStatus;
    PVOID TebBaseAddress;
    PVOID UniqueProcess;
    PVOID UniqueThread;
    ULONG_PTR AffinityMask;
    LONG Priority;
    LONG BasePriority;
  } info{};
  static const auto query = reinterpret_cast<QueryThread>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
  if (!query || query(thread, 0, &info, sizeof info, nullptr) != 0 || !info.TebBaseAddress) return 0;
  return reinterpret_cast<DWORD64>(static_cast<NT_TIB*>(info.TebBaseAddress)->StackBase);
}

void put_other_threads() {
  static DWORD ids[MAX_THREADS];
  int count = 0;
  const DWORD pid = GetCurrentProcessId();
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return;
  THREADENTRY32 te{};
  te.dwSize = sizeof te;
  for (BOOL ok = Thread32First(snap, &te); ok && count < MAX_THREADS; ok = Thread32Next(snap, &te))
    if (te.th32OwnerProcessID == pid && te.th32ThreadID != g_crash.thread_id && te.th32ThreadID != g_reporter_id)
      ids[count++] = te.th32ThreadID;
  CloseHandle(snap);
  g_copy.bytes =
      static_cast<unsigned char*>(VirtualAlloc(nullptr, STACK_COPY_BYTES, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));

  for (int i = 0; i < count; ++i) {
    HANDLE th = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, ids[i]);
    if (!th) continue;
    const DWORD64 top = stack_base(th);
    CONTEXT ctx{};
    ctx.ContextFlags = CONTEXT_FULL;
    bool have = false;
    // While it is suspended: registers and a plain copy of memory, nothing
    // that could wait for a lock the thread may hold.
    if (SuspendThread(th) != static_cast<DWORD>(-1)) {
      have = GetThreadContext(th, &ctx) != 0;
#if defined(_M_X64) || defined(__x86_64__)
      const DWORD64 sp = ctx.Rsp;
#else
      const DWORD64 sp = ctx.Esp;
#endif
      g_copy.size = 0;
      if (have && g_copy.bytes && top > sp) {
        g_copy.low = sp;
        g_copy.size = static_cast<SIZE_T>(std::min<DWORD64>(top - sp, STACK_COPY_BYTES));
        std::memcpy(g_copy.bytes, reinterpret_cast<const void*>(sp), g_copy.size);
      }
      ResumeThread(th);
    }
    if (have) put_stack("Thread", ids[i], th, ctx, true);
    CloseHandle(th);
  }
  if (g_copy.bytes) VirtualFree(g_copy.bytes, 0, MEM_RELEASE);
  g_copy = {};
}

void write_report() {
  char line[160];
  std::snprintf(line, sizeof line, "\nErro fatal: exceção 0x%08lx no endereço %p\n",
                static_cast<unsigned long>(g_crash.record.ExceptionCode), g_crash.record.ExceptionAddress);
  put(line);
  FlushFileBuffers(g_file);
  MEMORY_BASIC_INFORMATION where{};
  std::string module;
  if (VirtualQuery(g_crash.record.ExceptionAddress, &where, sizeof where) && where.Type == MEM_IMAGE)
    module = module_path(static_cast<HMODULE>(where.AllocationBase));
  if (module.empty()) {
    put("Módulo: ?\n");
  } else {
    std::snprintf(line, sizeof line, "+0x%llx\n",
                  static_cast<unsigned long long>(static_cast<const char*>(g_crash.record.ExceptionAddress) -
                                                  static_cast<const char*>(where.AllocationBase)));
    put("Módulo: ");
    put(module.c_str());
    put(line);
  }
  FlushFileBuffers(g_file);

  SymRefreshModuleList(GetCurrentProcess());
  put_stack("Thread que falhou", g_crash.thread_id, g_crash.thread, g_crash.context, false);
  put_other_threads();
  put("\n===== fim do relatório de falha =====\n");
  FlushFileBuffers(g_file);
}

DWORD WINAPI report_crash(void*) {
  WaitForSingleObject(g_request, INFINITE);
  write_report();
  SetEvent(g_done);
  return 0;
}

LONG WINAPI on_fatal(EXCEPTION_POINTERS* info) {
  // The reporter itself failed: what it wrote stays, and the crashed thread
  // stops waiting for it.
  if (GetCurrentThreadId() == g_reporter_id) ExitThread(1);
  if (InterlockedExchange(&g_entered, 1) != 0) {
    // A second crash while the first is reported: that report ends first,
    // and the process ends with the first crash's code.
    if (g_done) WaitForSingleObject(g_done, REPORT_WAIT_MS);
    if (g_end_at_once) TerminateProcess(GetCurrentProcess(), g_crash.record.ExceptionCode);
    return EXCEPTION_CONTINUE_SEARCH;
  }
  g_crash.record = *info->ExceptionRecord;
  g_crash.context = *info->ContextRecord;
  g_crash.thread_id = GetCurrentThreadId();
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &g_crash.thread, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  HANDLE ends[2] = {g_done, g_reporter};
  if (!g_reporter || !SetEvent(g_request) ||
      WaitForMultipleObjects(2, ends, FALSE, REPORT_WAIT_MS) != WAIT_OBJECT_0) {
    put("\n===== relatório de falha incompleto =====\n");
    FlushFileBuffers(g_file);
  }
  if (g_end_at_once) TerminateProcess(GetCurrentProcess(), g_crash.record.ExceptionCode);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void silence_crash_dialogs() {
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  g_end_at_once = true;
  // Also without a crash log (its folder could not be made) the process
  // ends at once.
  if (g_file == INVALID_HANDLE_VALUE) SetUnhandledExceptionFilter(on_fatal);
}

void enable_crash_log() {
  try {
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
    g_request = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!g_request || !g_done) return;
    g_reporter = CreateThread(nullptr, 1 << 20, report_crash, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION,
                              &g_reporter_id);
    if (!g_reporter) return;
    ULONG reserve = FILTER_STACK_BYTES;
    SetThreadStackGuarantee(&reserve);
    // Symbols only from beside the program: a symbol server named in the
    // environment must not hold a crash report up.
    SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_FAIL_CRITICAL_ERRORS | SYMOPT_NO_PROMPTS);
    SymInitializeW(GetCurrentProcess(), exe_path().parent_path().wstring().c_str(), TRUE);
    SetUnhandledExceptionFilter(on_fatal);
  } catch (...) {
  }
}

}  // namespace orv
