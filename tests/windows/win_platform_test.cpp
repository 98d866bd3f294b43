// Windows platform pieces run for real (under Wine in CI): text and
// environment at the API boundary, the registry and the GPU preference,
// process trees, the console, the GPU-Z mapping, the crash log, where
// driver libraries are loaded from, and the event watcher through a
// stand-in event log library. The test program doubles as the child
// process some tests need (win_test_main.cpp).
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/util.hpp"
#include "app/crash_log.hpp"
#include "report/browser.hpp"
#include "platform/child_process.hpp"
#include "platform/durable_file.hpp"
#include "platform/dynlib.hpp"
#include "platform/error_text.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "platform/run_process.hpp"
#include "platform/win_text.hpp"
#include "sensors/event_watcher.hpp"
#include "sensors/gpuz_reader.hpp"
#include "session/driver.hpp"
#include "session/launch.hpp"
#include "win_test_support.hpp"

namespace orv {
namespace {

namespace fs = std::filesystem;

TEST(WinText, Utf8AndUtf16RoundTripAndTheEnvironmentIsReadWide) {
  // The emoji lies outside the 16-bit range and takes a surrogate pair in UTF-16, so the round
  // trip covers more than accented letters; the empty string must survive too.
  for (const std::string s : {"", "ascii", "João Ação", "Relatórios — ç ã é 😀"}) EXPECT_EQ(narrow(widen(s)), s);
  EXPECT_EQ(widen("Ação"), L"A\u00e7\u00e3o");
  // USERPROFILE of a user named with accents: the settings folder follows.
  const std::wstring before = _wgetenv(L"USERPROFILE") ? _wgetenv(L"USERPROFILE") : L"";
  // Set through the wide call, so the value does not pass through the legacy code page on its way
  // in; env_text must then return it as UTF-8.
  ASSERT_EQ(_wputenv_s(L"USERPROFILE", L"C:\\Users\\Jo\u00e3o"), 0);
  EXPECT_EQ(env_text("USERPROFILE"), "C:\\Users\\João");
  EXPECT_EQ(path_utf8(config_dir()), "C:\\Users\\João\\.orvalen_teste_gpu");
  // An empty value removes the variable in the Windows runtime, so a run that began without
  // USERPROFILE also ends without it.
  _wputenv_s(L"USERPROFILE", before.c_str());
  EXPECT_EQ(env_text("ORV_NAO_DEFINIDA"), std::nullopt);
}

TEST(WinText, SystemErrorTextsComeInUtf8WhateverTheCodePage) {
  // The system's own texts in Portuguese, as on a Brazilian Windows (whose
  // legacy code page is not UTF-8).
  const LCID before = GetThreadLocale();
  SetThreadLocale(MAKELCID(MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE_BRAZILIAN), SORT_DEFAULT));
  const std::error_code missing(ERROR_PATH_NOT_FOUND, std::system_category());
  // Both texts are fetched before the locale is put back, since the language of a system message
  // is chosen when it is formatted.
  const std::string text = system_error_text(missing);
  const std::string legacy = missing.message();
  SetThreadLocale(before);
  EXPECT_NE(text.find("não"), std::string::npos) << text;
  EXPECT_EQ(text, utf8_clean(text)) << "valid UTF-8";
  EXPECT_NE(text, legacy) << "the standard library's text is in the legacy code page";
  // A code of the generic category is not a system error number; its text is expected to pass
  // through unchanged.
  EXPECT_EQ(system_error_text(std::make_error_code(std::errc::no_such_file_or_directory)),
            std::make_error_code(std::errc::no_such_file_or_directory).message());
}

constexpr const char* TEST_KEY = "Software\\OrvalenTesteGpuTeste";

TEST(WinRegistry, AccentedKeysNamesAndValuesRoundTrip) {
  Registry& reg = system_registry();
  const std::string key = std::string(TEST_KEY) + "\\Configuração";
  // Backslashes separate keys in a key path but are ordinary characters in a value name, so a
  // whole file path can serve as the name.
  const std::string name = "C:\\Users\\João\\orvalen-teste-gpu.exe";
  ASSERT_TRUE(reg.set_string(RegRoot::CurrentUser, key, name, "Preferência=ç"));
  auto v = reg.value(RegRoot::CurrentUser, key, name);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->kind, RegValue::String);
  EXPECT_EQ(v->text, "Preferência=ç");
  auto subs = reg.subkeys(RegRoot::CurrentUser, TEST_KEY);
  ASSERT_TRUE(subs);
  EXPECT_NE(std::find(subs->begin(), subs->end(), "Configuração"), subs->end());
  EXPECT_TRUE(reg.delete_value(RegRoot::CurrentUser, key, name));
  EXPECT_FALSE(reg.value(RegRoot::CurrentUser, key, name));
  // Deleting is judged by the end state: a value that is already absent counts as success, which
  // lets clean-up code call it without looking first.
  EXPECT_TRUE(reg.delete_value(RegRoot::CurrentUser, key, name)) << "already gone";
  // A missing key gives an empty optional, which a caller can tell from a key that exists but has
  // no subkeys.
  EXPECT_FALSE(reg.subkeys(RegRoot::CurrentUser, std::string(TEST_KEY) + "\\não existe"));
  // Numbers written by Windows itself read back as numbers.
  HKEY h = nullptr;
  // The key already exists from set_string above; this call then simply opens it, here with the
  // right to set values only.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  const DWORD n = 0x12345678;
  RegSetValueExW(h, L"n\u00famero", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n);
  RegCloseKey(h);
  auto num = reg.value(RegRoot::CurrentUser, key, "número");
  ASSERT_TRUE(num);
  EXPECT_EQ(num->kind, RegValue::Number);
  EXPECT_EQ(num->number, 0x12345678u);
  RegDeleteTreeW(HKEY_CURRENT_USER, widen(TEST_KEY).c_str());
}

TEST(WinGpuPreference, WrittenUnderTheAccentedExecutablePathAndRestored) {
  Registry& reg = system_registry();
  const std::string exe = "C:\\Users\\João\\Área de Trabalho\\orvalen-teste-gpu.exe";
  const std::string other = "C:\\Users\\João\\outro.exe";
  // The two paths start in the two states that matter for restoring: exe has no value, other has
  // one that must come back.
  reg.delete_value(RegRoot::CurrentUser, GPU_PREF_KEY, exe);
  ASSERT_TRUE(reg.set_string(RegRoot::CurrentUser, GPU_PREF_KEY, other, "GpuPreference=1;"));
  GpuEntry dedicated;
  dedicated.name = "AMD Radeon RX 6600";
  dedicated.vendor = "amd";
  dedicated.integrated = false;
  // exe is listed twice on purpose. If the second visit took the value just written for the
  // earlier one, restore() would put back "GpuPreference=2;" instead of removing it.
  auto [vars, restore] = prepare_gpu_launch(dedicated, {exe, other, exe});
  // On Windows the choice travels through the registry alone, so the launch gets no environment
  // variables.
  EXPECT_TRUE(vars.empty());
  auto v = reg.value(RegRoot::CurrentUser, GPU_PREF_KEY, exe);
  ASSERT_TRUE(v) << "the value is named by the exact path";
  EXPECT_EQ(v->text, "GpuPreference=2;");
  EXPECT_EQ(reg.value(RegRoot::CurrentUser, GPU_PREF_KEY, other)->text, "GpuPreference=2;");
  restore();
  EXPECT_FALSE(reg.value(RegRoot::CurrentUser, GPU_PREF_KEY, exe)) << "a value that was not there is removed";
  EXPECT_EQ(reg.value(RegRoot::CurrentUser, GPU_PREF_KEY, other)->text, "GpuPreference=1;")
      << "an earlier value comes back";
  reg.delete_value(RegRoot::CurrentUser, GPU_PREF_KEY, other);
}

// A process whose recorded parent is `parent` without `parent` having
// started it: what Windows shows when a process's real parent has ended and
// its id went to another process. Null when it cannot be made.
HANDLE start_naming_parent(DWORD parent_pid, const std::wstring& mode) {
  // This right is what Windows asks of a handle that is to be named as the parent of a new
  // process.
  HANDLE parent = OpenProcess(PROCESS_CREATE_PROCESS, FALSE, parent_pid);
  if (!parent) return nullptr;
  SIZE_T size = 0;
  // The first call has no buffer and is expected to fail; it is made for the size it writes, which
  // the second call then uses.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> list(size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
  HANDLE started = nullptr;
  // The attribute keeps a pointer to the variable parent, not a copy of the handle, so both the
  // variable and the list buffer must live until the process is created and the list deleted.
  if (InitializeProcThreadAttributeList(attrs, 1, 0, &size) &&
      UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_PARENT_PROCESS, &parent, sizeof parent, nullptr,
                                nullptr)) {
    STARTUPINFOEXW si{};
    // The size must be that of the extended structure; together with EXTENDED_STARTUPINFO_PRESENT
    // it tells CreateProcessW that an attribute list follows the ordinary fields.
    si.StartupInfo.cb = sizeof si;
    si.lpAttributeList = attrs;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets a modifiable string. The quotes
    // keep a program path with spaces in one piece.
    std::wstring line = L"\"" + exe_path().wstring() + L"\" " + mode;
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW,
                       nullptr, nullptr, &si.StartupInfo, &pi)) {
      // The thread handle is of no use here, while the process handle passes to the caller, who
      // has to close it.
      CloseHandle(pi.hThread);
      started = pi.hProcess;
    }
    DeleteProcThreadAttributeList(attrs);
  }
  CloseHandle(parent);
  return started;
}

// Looks the process up in a snapshot of the system and returns the parent id recorded there, or 0
// when the process is not listed. The recorded id says nothing about whether that parent still
// runs.
DWORD parent_id(DWORD pid) {
  DWORD parent = 0;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W pe{};
  // Process32FirstW refuses a structure whose size was not filled in beforehand.
  pe.dwSize = sizeof pe;
  for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe))
    if (pe.th32ProcessID == pid) parent = pe.th32ParentProcessID;
  CloseHandle(snap);
  return parent;
}

// Runs the same scene once for each way a worker can end. The worker starts a helper of its own,
// while the test starts a stranger that merely records the worker as its parent. However the
// worker ends, the helper must go with it and the stranger must stay, so a recorded parent id
// alone cannot decide who belongs to the tree.
TEST(WinProcess, TheWorkersTreeEndsWithItAndAProcessThatOnlyNamesItAsParentStays) {
  enum class End { front, watchdog, worker_killed };
  const std::vector<std::pair<End, const char*>> ways = {
      {End::front, "the front's kill_tree"},
      {End::watchdog, "the watchdog's kill_children"},
      {End::worker_killed, "the worker ended by its handle alone"},
  };
  for (const auto& [how, what] : ways) {
    SCOPED_TRACE(what);
    ChildSpec launch;
    launch.args = {path_utf8(exe_path()), "--child-worker-tree"};
    auto worker = ChildProcess::start(launch);
    std::string line;
    // Worker and test take turns over the pipes: "pronto" shows the worker is up, and only then is
    // the stranger made and the next command sent.
    ASSERT_EQ(worker->read_line(line, nullptr, 120), ChildProcess::ReadStatus::line);
    ASSERT_EQ(line, "pronto");
    const DWORD worker_pid = static_cast<DWORD>(worker->pid());
    HANDLE stranger = start_naming_parent(worker_pid, L"--child-sleep");
    ASSERT_NE(stranger, nullptr) << GetLastError();
    // Proves the scene is really set; otherwise the stranger could survive simply because nothing
    // linked it to the worker.
    ASSERT_EQ(parent_id(GetProcessId(stranger)), worker_pid) << "the stranger names the worker as its parent";

    ASSERT_TRUE(worker->write("arvore\n"));
    ASSERT_EQ(worker->read_line(line, nullptr, 120), ChildProcess::ReadStatus::line);
    unsigned long helper_pid = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "neto=%lu", &helper_pid), 1) << line;
    // Opened while the helper is still alive: the handle keeps referring to this process even if
    // its id is reused after it ends, so the wait further down cannot watch the wrong one.
    HANDLE helper = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(helper_pid));
    ASSERT_NE(helper, nullptr);
    const auto tree = process_descendants(worker->pid());
    // The helper must be listed as a descendant and the stranger must not, although the system
    // records the worker as the stranger's parent.
    EXPECT_NE(std::find(tree.begin(), tree.end(), static_cast<int>(helper_pid)), tree.end());
    EXPECT_EQ(std::find(tree.begin(), tree.end(), static_cast<int>(GetProcessId(stranger))), tree.end());

    switch (how) {
      case End::front:
        kill_tree(worker->pid());
        break;
      case End::watchdog:
        // Here the worker ends its children itself when told to, and confirms with a line before
        // it exits.
        ASSERT_TRUE(worker->write("encerrar-filhos\n"));
        ASSERT_EQ(worker->read_line(line, nullptr, 120), ChildProcess::ReadStatus::line);
        EXPECT_EQ(line, "filhos encerrados");
        break;
      case End::worker_killed:
        // Nothing walks the tree in this case: only the worker is ended, and its helper still has
        // to disappear.
        worker->kill();
        break;
    }
    const auto status = worker->wait(60);
    EXPECT_TRUE(status.has_value());
    if (how == End::watchdog) {
      // Only this way has a fixed exit code, because the worker leaves by itself; for the other
      // two it is enough that a status arrives.
      EXPECT_EQ(status, 75);
    }
    // The helper may end a little after the worker, so this waits up to 60 seconds instead of
    // looking once.
    EXPECT_EQ(WaitForSingleObject(helper, 60000), WAIT_OBJECT_0) << "the worker's helper ended with its tree";
    // A wait of zero only polls: WAIT_TIMEOUT means the process has not ended.
    EXPECT_EQ(WaitForSingleObject(stranger, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the stranger is not ours";
    // The stranger outlives each round by design, so it has to be ended here; for the helper this
    // matters only when a check above failed.
    for (HANDLE h : {stranger, helper}) {
      TerminateProcess(h, 0);
      CloseHandle(h);
    }
  }
}

TEST(WinProcess, ChildrenHaveNoConsoleWindow) {
  ChildSpec launch;
  launch.args = {path_utf8(exe_path()), "--child-console"};
  auto child = ChildProcess::start(launch);
  std::string line;
  ASSERT_EQ(child->read_line(line, nullptr, 120), ChildProcess::ReadStatus::line);
  EXPECT_EQ(line, "console=0") << "started without a console window";
  // The single line is all the test needs, so the child is ended without waiting for it to finish
  // by itself.
  child->kill();
  EXPECT_TRUE(child->wait(60));
}

// The child reports whether it has a console window, hides it and writes again. Its exit code
// tells whether a console was left, and the lines that arrive tell whether output was silenced.
TEST(WinConsole, HidingTheOwnConsoleDetachesAndSilencesOutput) {
  ChildSpec launch;
  launch.args = {path_utf8(exe_path()), "--child-hide-console"};
  auto child = ChildProcess::start(launch);
  std::vector<std::string> lines;
  std::string line;
  while (child->read_line(line, nullptr, 120) == ChildProcess::ReadStatus::line) lines.push_back(line);
  // The loop above reads until the output closes before waiting, so the child cannot get stuck on
  // a full pipe.
  EXPECT_EQ(child->wait(60), 0) << "no console is left after hiding";
  ASSERT_FALSE(lines.empty());
  // Which branch applies depends on the machine: with a window the later line must be missing,
  // without one it must arrive.
  if (lines[0] == "janela=1") {
    EXPECT_EQ(lines.size(), 1u) << "nothing written after hiding reaches the old output";
  } else {
    // Without a console window there is nothing to hide: output stays.
    EXPECT_EQ(lines, (std::vector<std::string>{"janela=0", "depois"}));
  }
}

TEST(WinConsole, TheShellsConsoleIsNotTakenForOursAndKeepsItsCodePage) {
  // The child plays the technician's shell: a console of its own in code
  // page 850, in which the program runs (sharing it, as a typed command
  // does), first in a console role, then in the window role.
  ChildSpec launch;
  launch.args = {path_utf8(exe_path()), "--child-shell-console"};
  auto child = ChildProcess::start(launch);
  std::vector<std::string> lines;
  std::string line;
  while (child->read_line(line, nullptr, 120) == ChildProcess::ReadStatus::line) lines.push_back(line);
  EXPECT_EQ(child->wait(60), 0);
  // The shell counts as alone on its console, the program run inside it does not. The code page is
  // reported once after each of the two roles and must be 850 both times.
  EXPECT_EQ(lines, (std::vector<std::string>{"sozinho=1", "programa sozinho=0", "programa=0", "cp=850/850", "janela=0",
                                             "cp=850/850"}));
}

TEST(WinGpuz, TheReaderReadsABlockFromANamedMapping) {
  // GPU-Z's block as GPU-Z shares it: a named mapping, UTF-16 sensor names.
  HANDLE map = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, GPUZ_SIZE, widen(GPUZ_NAME).c_str());
  ASSERT_NE(map, nullptr);
  auto* base = static_cast<unsigned char*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, GPUZ_SIZE));
  ASSERT_NE(base, nullptr);
  // The cleared block also supplies the zero that ends each name, as the copies below bring no
  // terminator.
  std::memset(base, 0, GPUZ_SIZE);
  const std::vector<std::pair<std::u16string, double>> sensors = {{u"GPU Temperature", 66.5}, {u"GPU Load", 97}};
  for (std::size_t i = 0; i < sensors.size(); ++i) {
    // Records are 540 bytes apart, the name at the start and the value as an 8-byte double at
    // offset 532. The second sensor thus begins 540 bytes after the first and has its value at
    // 1072.
    unsigned char* rec = base + GPUZ_SENSORS_AT + i * 540;
    // Each UTF-16 unit takes two bytes: "GPU Load" has 8 units, so 16 bytes are copied.
    std::memcpy(rec, sensors[i].first.data(), sensors[i].first.size() * 2);
    std::memcpy(rec + 532, &sensors[i].second, 8);
  }
  // The mapping's name lasts only while a handle or view of it is open, so the reading comes
  // before both are closed.
  GpuzReader reader;
  const auto v = reader.read();
  EXPECT_TRUE(reader.ok()) << reader.note();
  EXPECT_EQ(v[SensorColumn::temp], 66.5);
  EXPECT_EQ(v[SensorColumn::util], 97);
  UnmapViewOfFile(base);
  CloseHandle(map);
}

// Starts one child per kind of crash, each told where to write its log, and checks three things:
// the exit code is that of the exception, no system dialog can hold the process, and crash.log is
// complete from header to end line with at least one stack frame.
TEST(WinCrashLog, EachCrashWritesHeaderAndStacksAndEndsTheProcessWithItsCode) {
  struct Case {
    const char* mode;
    DWORD code;
    std::vector<std::string> expected;  // besides the header and the end line
    std::string in_a_frame;             // in at least one frame line
  };
  test::ScratchDir dir("Usuário João");
  // The driver's library sits in a folder whose name has accents.
  const fs::path driver = dir.path() / utf8_path("Vídeo ç") / "fake_driver.dll";
  fs::create_directories(driver.parent_path());
  fs::copy_file(exe_path().parent_path() / "fake_driver.dll", driver);
  // The first three kinds are expected to name the failing thread or module. The heap-busy one
  // only has to list a thread under the plain "Thread" heading, preceded by a line break.
  const std::vector<Case> cases = {
      {"--child-crash", 0xc0000005, {"Erro fatal: exceção 0xc0000005", "--- Thread que falhou (tid "}, "0x"},
      // The driver is named, and its frames are in the stack.
      {"--child-crash-in-library", 0xc0000005,
       {"Erro fatal: exceção 0xc0000005", "Módulo: " + path_utf8(driver) + "+0x"}, " " + path_utf8(driver) + "+0x"},
      {"--child-crash-overflow", 0xc00000fd, {"Erro fatal: exceção 0xc00000fd", "--- Thread que falhou (tid "}, "0x"},
      {"--child-crash-heap-busy", 0xc0000005, {"Erro fatal: exceção 0xc0000005", "\n--- Thread (tid "}, "0x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // Dropping the two dashes gives a folder per case, such as "child-crash", so the text of one
    // crash cannot satisfy the checks of another.
    const fs::path folder = dir.path() / utf8_path(std::string(c.mode).substr(2));
    ChildSpec launch;
    launch.args = {path_utf8(exe_path()), c.mode, path_utf8(folder), path_utf8(driver)};
    auto child = ChildProcess::start(launch);
    std::string line, first;
    // Only the first line is kept, but reading goes on to the end so that the child is not held up
    // by unread output.
    while (child->read_line(line, nullptr, 120) == ChildProcess::ReadStatus::line)
      if (first.empty()) first = line;
    const auto status = child->wait(120);
    // A child that hangs is ended before the assertion below leaves the test.
    if (!status) child->kill();
    ASSERT_TRUE(status) << "the crashed process ended";
    // As a signed int this status is negative, 0xc0000005 being above the int range; the cast
    // brings it back to the unsigned form of the code.
    EXPECT_EQ(static_cast<DWORD>(*status), c.code);
    unsigned mode = 0;
    EXPECT_EQ(std::sscanf(first.c_str(), "modo=%u", &mode), 1) << first;
    EXPECT_TRUE((mode & SEM_NOGPFAULTERRORBOX) && (mode & SEM_FAILCRITICALERRORS)) << "no system dialog holds it";
    const auto log = read_text(folder / "crash.log");
    ASSERT_TRUE(log) << "crash.log under an accented folder";
    EXPECT_NE(log->find("Orvalen Teste de Placa de Vídeo 1.0 pid " + std::to_string(child->pid())), std::string::npos)
        << *log;
    for (const auto& text : c.expected) EXPECT_NE(log->find(text), std::string::npos) << text << "\n" << *log;
    bool in_frame = false;
    // Frame lines are recognised by two spaces and "0x" at the start. Requiring the wanted text in
    // such a line keeps a mention in the header from passing as a stack frame.
    for (const auto& l : split_lines(*log)) in_frame = in_frame || (l.rfind("  0x", 0) == 0 && l.find(c.in_a_frame) != std::string::npos);
    EXPECT_TRUE(in_frame) << c.in_a_frame << "\n" << *log;
    EXPECT_NE(log->find("===== fim do relatório de falha ====="), std::string::npos) << *log;
  }
}

// Wine keeps a job's memory ceiling but does not enforce it.
bool under_wine() {
  // Wine's ntdll exports this function and the one of Windows does not, so finding its address is
  // enough; it is not called.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

TEST(WinRunProcess, FloodsAreCutTheTimeOutHoldsAndBytesAreReplaced) {
  const std::string self = path_utf8(exe_path());
  ProcessLimits small;
  small.max_output = 1 << 20;
  // Ended at its ceiling, long before the time-out.
  auto flood = run_process({self, "--child-flood"}, 600, small);
  // The limit is 1 << 20, or 1048576 bytes, and the time-out 600 seconds. A run that is truncated
  // but not timed out shows that the output ceiling ended it.
  EXPECT_TRUE(flood.started) << flood.error;
  EXPECT_FALSE(flood.timed_out);
  EXPECT_TRUE(flood.truncated);
  EXPECT_LE(flood.out.size(), small.max_output);
  // A helper that floods after the command ended goes with the job.
  auto helper = run_process({self, "--child-helper-flood"}, 60, small);
  // The command itself ends normally with code 0; the output held open by its helper must not
  // stretch the run to the 60-second time-out.
  EXPECT_FALSE(helper.timed_out);
  EXPECT_EQ(helper.code, 0);
  EXPECT_LE(helper.out.size(), small.max_output);
  // Bytes that are not UTF-8 show as replacement characters.
  auto bytes = run_process({self, "--child-bytes"}, 60);
  // EF BF BD is the UTF-8 form of U+FFFD, the replacement character; the valid letters around it
  // stay as they were.
  EXPECT_EQ(trim(bytes.out), "Jo\xEF\xBF\xBDo \xEF\xBF\xBD");
}

TEST(WinRunProcess, MemoryCeiling) {
  const std::string self = path_utf8(exe_path());
  // This run without a limit comes first as the control: it shows that the failure expected below
  // is due to the ceiling and not to the child or the machine.
  auto free_run = run_process({self, "--child-allocate"}, 120);
  EXPECT_EQ(free_run.code, 0) << "without a ceiling the allocation succeeds";
  if (under_wine()) GTEST_SKIP() << "Wine does not enforce a job's memory ceiling";
  ProcessLimits capped;
  // 64ull << 20 is 64 MiB, or 67108864 bytes.
  capped.max_memory = 64ull << 20;
  auto r = run_process({self, "--child-allocate"}, 120, capped);
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(trim(r.out), "");
}

TEST(WinProcess, AnOverlongLineIsCutAndTheNextOneIsWhole) {
  ChildSpec launch;
  launch.args = {path_utf8(exe_path()), "--child-long-line"};
  auto child = ChildProcess::start(launch);
  std::string line;
  ASSERT_EQ(child->read_line(line, nullptr, 120), ChildProcess::ReadStatus::line);
  // The line is cut at exactly the limit and its remainder dropped: if the rest were kept, the
  // next read would return more of it instead of "seguinte".
  EXPECT_EQ(line, std::string(MAX_CHILD_LINE_BYTES, 'a'));
  ASSERT_EQ(child->read_line(line, nullptr, 120), ChildProcess::ReadStatus::line);
  EXPECT_EQ(line, "seguinte");
  EXPECT_EQ(child->wait(60), 0);
}

// A file written to the disk and moved over an older one, under accented
// names: the older one is replaced whole.
TEST(WinDurableFile, WrittenThroughAndMovedOverTheOldOne) {
  test::ScratchDir dir("Relatórios São João");
  const fs::path target = dir.path() / utf8_path("resultados_ação.json");
  const fs::path tmp = dir.path() / utf8_path("resultados_ação.json.tmp");
  // These functions return an error value, so false means success and the checks read inverted.
  ASSERT_FALSE(write_file_synced(target, "antigo"));
  ASSERT_FALSE(write_file_synced(tmp, "novo conteúdo"));
  EXPECT_FALSE(replace_file(tmp, target));
  EXPECT_FALSE(sync_folder(dir.path()));
  EXPECT_EQ(read_text(target), "novo conteúdo");
  EXPECT_FALSE(fs::exists(tmp));
  // A folder in the file's place is an error, never a file written.
  fs::create_directories(dir.path() / "pasta");
  EXPECT_TRUE(write_file_synced(dir.path() / "pasta", "x"));
}

TEST(WinBrowser, ABrowserOutsideTheDefaultFoldersIsFoundThroughItsAppPathsKey) {
  // Chrome installed on another drive: only its App Paths key says where.
  test::ScratchDir dir("Programas ç");
  // The folder name holds a space and the test folder an accent, so the path read from the
  // registry has to survive both, along with the quotes written around it below.
  const fs::path chrome = dir.path() / "Google Chrome" / "chrome.exe";
  fs::create_directories(chrome.parent_path());
  std::ofstream(chrome) << "MZ";
  Registry& reg = system_registry();
  const std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe";
  ASSERT_TRUE(reg.set_string(RegRoot::CurrentUser, key, "", "\"" + path_utf8(chrome) + "\""));
  // The search result is stored and checked only after the key is removed, so a failed search does
  // not leave the entry behind for other programs.
  const auto found = find_browser();
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths", 0, KEY_ALL_ACCESS,
                    &h) == ERROR_SUCCESS) {
    RegDeleteTreeW(h, L"chrome.exe");
    RegCloseKey(h);
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(path_utf8(*found), path_utf8(chrome));
}

TEST(WinLibraries, DriverLibrariesComeFromTheSystemFolderNotFromBesideTheProgram) {
  // A downloads folder with the program and, beside it, files named as the
  // drivers' libraries.
  test::ScratchDir dir("Downloads João");
  const fs::path here = exe_path().parent_path();
  const fs::path program = dir.path() / "orv_win_test.exe";
  // Windows counts the folder of the running executable as a place to look for libraries, so the
  // program itself is copied next to the plants.
  fs::copy_file(exe_path(), program);
  fs::copy_file(here / "fake_adl.dll", dir.path() / "atiadlxx.dll");
  fs::copy_file(here / "fake_nvml.dll", dir.path() / "nvml.dll");
  fs::copy_file(here / "fake_wevtapi.dll", dir.path() / "wevtapi.dll");
  // Starts the copy and collects its "name: path" lines into a map. The split is at the first
  // colon followed by a space, so the colon of a drive such as "C:\" stays in the path.
  auto run = [&] {
    ChildSpec launch;
    launch.args = {path_utf8(program), "--child-planted"};
    auto child = ChildProcess::start(launch);
    std::map<std::string, std::string> from;
    std::string line;
    while (child->read_line(line, nullptr, 120) == ChildProcess::ReadStatus::line)
      if (auto colon = line.find(": "); colon != std::string::npos) from[line.substr(0, colon)] = line.substr(colon + 2);
    EXPECT_EQ(child->wait(60), 0);
    return from;
  };
  auto from = run();
  const std::string planted = lower_ascii(path_utf8(dir.path()));
  // The control: loading by bare name does pick up the planted files. Without it the checks below
  // could pass merely because the plants cannot be loaded.
  for (const char* name : {"adl por nome", "nvml por nome"})
    EXPECT_EQ(lower_ascii(from[name]).rfind(planted, 0), 0u) << name << ": " << from[name] << " (the files are planted)";
  for (const char* name : {"adl", "nvml", "wevtapi"}) {
    // Needed before the lookup, because from[name] creates an empty entry for a missing name, and
    // an empty path would pass the next check.
    ASSERT_TRUE(from.count(name)) << name;
    EXPECT_EQ(lower_ascii(from[name]).find(planted), std::string::npos) << name << ": " << from[name];
  }
  EXPECT_EQ(lower_ascii(from["wevtapi"]), lower_ascii(system_library_path("wevtapi.dll")));

  // Older NVIDIA drivers keep the library only in their own folder.
  const auto program_files = system_registry().value(RegRoot::LocalMachine,
                                                     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir");
  ASSERT_TRUE(program_files);
  const fs::path vendor = utf8_path(program_files->text) / "NVIDIA Corporation";
  fs::create_directories(vendor / "NVSMI");
  fs::copy_file(here / "fake_nvml.dll", vendor / "NVSMI" / "nvml.dll", fs::copy_options::overwrite_existing);
  from = run();
  std::error_code ec;
  // The system folder takes precedence: where the machine has a real nvml.dll there, that one is
  // expected, and the vendor's copy only otherwise.
  const bool in_system = fs::exists(utf8_path(system_library_path("nvml.dll")), ec);
  EXPECT_EQ(lower_ascii(from["nvml"]),
            lower_ascii(in_system ? system_library_path("nvml.dll") : path_utf8(vendor / "NVSMI" / "nvml.dll")));
  fs::remove_all(vendor, ec);
}

// An environment variable set for the length of a test, put back after.
class ScopedEnv {
 public:
  // The old value is copied into a string before the new one is set, since the pointer from
  // _wgetenv may not outlast a change to the environment.
  ScopedEnv(const wchar_t* name, const std::wstring& value) : name_(name) {
    if (const wchar_t* was = _wgetenv(name)) before_ = was;
    _wputenv_s(name, value.c_str());
  }
  // The optional tells an unset variable from a set one; for an unset one the empty value passed
  // here removes it again.
  ~ScopedEnv() { _wputenv_s(name_, before_ ? before_->c_str() : L""); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const wchar_t* name_;
  std::optional<std::wstring> before_;
};

// Looks for two tools that have impostors: nvidia-smi beside the program and pdftotext in the
// working folder. The system's own search is expected to fall for both, while the project's four
// ways of finding or starting a tool must reach the real ones.
TEST(WinPrograms, ToolsComeFromTheSystemFolderAndPathNotFromBesideTheProgramOrTheWorkingFolder) {
  // A downloads folder with the program and, beside it, a file named as a
  // tool we run; another in the folder the program works in; the real
  // tools in a folder on PATH, after entries that mean the current folder.
  test::ScratchDir dir("Downloads João");
  const fs::path downloads = dir.path() / "Downloads";
  const fs::path work = dir.path() / utf8_path("Ordens de serviço");
  const fs::path tools = dir.path() / "Ferramentas";
  for (const auto& d : {downloads, work, tools}) fs::create_directories(d);
  const fs::path program = downloads / "orv_win_test.exe";
  // The copies are all the test program itself, so each plant and each tool is a real executable
  // that can be started.
  for (const auto& copy : {program, downloads / "nvidia-smi.exe", work / "pdftotext.exe", tools / "nvidia-smi.exe",
                           tools / "pdftotext.exe"})
    fs::copy_file(exe_path(), copy);
  // The leading empty entry and "." stand for the current folder, and "..\Downloads" leads from
  // the working folder to the plants. The tools folder comes after them, so those entries have to
  // be skipped to reach it. The child inherits this PATH, so the object must still exist when it
  // starts.
  ScopedEnv path(L"PATH", L";.;..\\Downloads;" + tools.wstring() + L";" + (_wgetenv(L"PATH") ? _wgetenv(L"PATH") : L""));

  ChildSpec launch;
  launch.args = {path_utf8(program), "--child-planted-programs", path_utf8(work), "nvidia-smi", "pdftotext"};
  auto child = ChildProcess::start(launch);
  std::map<std::string, std::string> from;
  std::string line;
  // Paths are stored in lower case because Windows ignores case in file names, and different ways
  // of searching may spell the same file differently.
  while (child->read_line(line, nullptr, 120) == ChildProcess::ReadStatus::line)
    if (auto colon = line.find(": "); colon != std::string::npos)
      from[line.substr(0, colon)] = lower_ascii(line.substr(colon + 2));
  EXPECT_EQ(child->wait(60), 0);

  const std::map<std::string, fs::path> planted = {{"nvidia-smi", downloads / "nvidia-smi.exe"},
                                                   {"pdftotext", work / "pdftotext.exe"}};
  for (const auto& [name, plant] : planted) {
    SCOPED_TRACE(name);
    // Again the control: the ordinary search and start do reach the plant, which shows that the
    // checks below guard against something real.
    for (const char* old : {"busca do sistema ", "sistema inicia "})
      EXPECT_EQ(from[old + name], lower_ascii(path_utf8(plant))) << old << "(the file is planted)";
    const std::string real = lower_ascii(path_utf8(tools / (name + ".exe")));
    for (const char* way : {"which ", "run_process ", "run_cmd ", "ChildProcess "})
      EXPECT_EQ(from[way + name], real) << way;
  }
}

TEST(WinPrograms, TheSystemFolderComesFirstAndPathextIsHonoured) {
  test::ScratchDir dir("Programas ç");
  const fs::path a = dir.path() / "a";
  const fs::path b = dir.path() / "b c";
  for (const auto& d : {a, b}) fs::create_directories(d);
  for (const auto& f : {a / "reg.exe", a / "orvtool.exe", a / "orvtool.cmd", b / "orvtool.bat", b / "orvonly.vbs",
                        b / "orvonly.bat"})
    std::ofstream(f) << "MZ";
  fs::create_directories(a / "orvpasta.exe");  // a folder, not a program
  wchar_t sys[MAX_PATH];
  // The function's return value is the length of the text it wrote. The arguments are evaluated
  // before the string is built, so the buffer is already filled when it is copied.
  const fs::path system(std::wstring(sys, GetSystemDirectoryW(sys, MAX_PATH)));
  // The second folder is written in quotes, as PATH entries with spaces sometimes are; they must
  // be taken off before the folder is used.
  const std::wstring both = a.wstring() + L";\"" + b.wstring() + L"\"";
  struct Case {
    const char* what;
    std::wstring path, pathext;
    std::string name;
    fs::path found;
  };
  // Folder a holds orvtool as .exe and .cmd, b as .bat. With ".BAT;.EXE" folder a is tried with
  // both extensions before b, so a's .exe wins even though .BAT is listed first; with ".cmd;.exe"
  // the winner in a is the .cmd.
  const std::vector<Case> cases = {
      {"the system's own tool before one of that name on PATH", both, L"", "reg", system / "reg.exe"},
      {"without PATHEXT: .COM, .EXE, .BAT, .CMD", both, L"", "orvtool", a / "orvtool.exe"},
      {"PATHEXT's order", both, L".cmd;.exe", "orvtool", a / "orvtool.cmd"},
      {"folder by folder before extension by extension", both, L".BAT;.EXE", "orvtool", a / "orvtool.exe"},
      {"a folder written quoted", both, L"", "orvonly", b / "orvonly.bat"},
      {"an extension PATHEXT leaves out", both, L".EXE", "orvonly", {}},
      {"a script type nothing can start is skipped", both, L".VBS;.BAT", "orvonly", b / "orvonly.bat"},
      {"an extension given is taken as it is", both, L".EXE", "orvonly.bat", b / "orvonly.bat"},
      {"a folder is no program", both, L"", "orvpasta", {}},
      {"a path is taken as given, extension added", L"", L"", path_utf8(a / "orvtool"), a / "orvtool.exe"},
      {"absent", both, L"", "orvnada", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv path(L"PATH", c.path);
    // An empty string here removes PATHEXT for the round, which is how the cases without it are
    // made.
    ScopedEnv pathext(L"PATHEXT", c.pathext);
    // A program that is not found compares as an empty path, which is what {} in the table stands
    // for.
    EXPECT_EQ(lower_ascii(path_utf8(which(c.name))), lower_ascii(path_utf8(c.found)));
  }
}

// The controls of the stand-in event log library (the instance the
// watcher's table loads: same path, same module).
class FakeEventLog {
 public:
  // lib_ is opened from path_, which works because path_ is declared first and members are
  // initialised in that order. The reset clears what an earlier test may have left in the library,
  // whose state is shared by its users in this process.
  FakeEventLog() : path_(path_utf8(exe_path().parent_path() / "fake_wevtapi.dll")), lib_(path_) {
    if (lib_.ok()) lib_.get<void (*)()>("fake_wevt_reset")();
  }
  bool loaded() const { return lib_.ok(); }
  const std::string& path() const { return path_; }
  void add(const wchar_t* provider, int id, const wchar_t* message, const wchar_t* data = L"") {
    // The template argument is the signature the exported function is called through; nothing
    // checks it against the library, so the two must be changed together.
    lib_.get<void (*)(const wchar_t*, int, const wchar_t*, const wchar_t*)>("fake_wevt_add_event")(provider, id, message,
                                                                                                   data);
  }
  std::string last_channel() { return narrow(lib_.get<const wchar_t* (*)()>("fake_wevt_last_channel")()); }
  std::string last_query() { return narrow(lib_.get<const wchar_t* (*)()>("fake_wevt_last_query")()); }
  DWORD last_flags() { return lib_.get<DWORD (*)()>("fake_wevt_last_flags")(); }
  DWORD last_batch() { return lib_.get<DWORD (*)()>("fake_wevt_last_batch")(); }
  int queries() { return lib_.get<int (*)()>("fake_wevt_queries")(); }
  int open_handles() { return lib_.get<int (*)()>("fake_wevt_open_handles")(); }

 private:
  std::string path_;
  DynLib lib_;
};

TEST(WinEventWatcher, TheSystemLogIsReadThroughTheEventLogApiInUtf16) {
  FakeEventLog fake;
  ASSERT_TRUE(fake.loaded()) << fake.path();
  fake.add(L"Display", 4101, L"O driver de v\u00eddeo nvlddmkm parou de responder e se recuperou com \u00eaxito.\r\n");
  fake.add(L"Display", 4100, L"Outro evento do v\u00eddeo");
  fake.add(L"nvlddmkm", 13, L"Erro gr\u00e1fico n\u00ba 1");
  fake.add(L"nvlddmkm", 14, L"Segundo erro");
  // No message to format (the provider's message file is missing): its data.
  fake.add(L"amdkmdag", 10, L"", L"\\Device\\Video3|Falha &amp; rein\u00edcio");
  // The fixed clock stands 100 seconds after the moment asked for below. The query then reads
  // 103000 milliseconds, which is those 100 seconds plus 3 more.
  EventWatcher w(default_runner(), EventLog::windows, [] { return 1'700'000'100.0; }, system_event_log(fake.path()));
  const auto ev = w.since(1'700'000'000.0);
  // One query for each provider; the last is the WHEA logger, for which nothing was added, and
  // that is why its query is the one remembered.
  EXPECT_EQ(fake.queries(), 4);
  EXPECT_EQ(fake.last_channel(), "System");
  EXPECT_EQ(fake.last_query(),
            "*[System[Provider[@Name='Microsoft-Windows-WHEA-Logger'] and TimeCreated[timediff(@SystemTime) <= "
            "103000]]]");
  EXPECT_EQ(fake.last_flags(), 0x101u) << "a channel's path, oldest events first";
  EXPECT_EQ(fake.last_batch(), 3u);
  EXPECT_EQ(fake.open_handles(), 0) << "every handle is closed";
  // Five events become three: Display 4100 is left out, the two of nvlddmkm are merged into one
  // with their texts on separate lines, and the AMD one stands alone.
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].tipo, "TDR (driver de vídeo parou de responder e foi reiniciado)");
  EXPECT_TRUE(ev[0].grave);
  EXPECT_EQ(ev[0].texto, "O driver de vídeo nvlddmkm parou de responder e se recuperou com êxito.")
      << "only event 4101 of Display";
  EXPECT_EQ(ev[1].texto, "Erro gráfico nº 1\nSegundo erro");
  EXPECT_FALSE(ev[1].grave);
  EXPECT_EQ(ev[2].tipo, "Erro do driver AMD");
  // With no message the event's data is used instead: the separator between its items becomes "; "
  // and the escaped ampersand is decoded.
  EXPECT_EQ(ev[2].texto, "\\Device\\Video3; Falha & reinício");
}

TEST(WinEventWatcher, TheSystemsOwnLogAnswersWithoutFailing) {
  // Wine's event log keeps no events: no records, and no failure.
  EventWatcher w;
  EXPECT_TRUE(w.since(0).empty());
  // A library that cannot be loaded still gives a callable reader, which returns no records, so
  // the watcher needs no special case for it.
  EXPECT_TRUE(system_event_log(path_utf8(exe_path().parent_path() / "nao_existe.dll"))("System", "*", 3).empty());
}

}  // namespace
}  // namespace orv
