// Windows platform pieces run for real (under Wine in CI): text and
// environment at the API boundary, the registry and the GPU preference,
// process trees, the console, the GPU-Z mapping, the crash log and the
// event watcher without wevtutil. The test program doubles as the child
// process some tests need (win_test_main.cpp).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/util.hpp"
#include "entry/crash_log.hpp"
#include "platform/child_process.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "platform/win_text.hpp"
#include "sensors/event_watcher.hpp"
#include "sensors/gpuz_reader.hpp"
#include "session/launch.hpp"
#include "win_test_support.hpp"

namespace orv {
namespace {

namespace fs = std::filesystem;

TEST(WinText, Utf8AndUtf16RoundTripAndTheEnvironmentIsReadWide) {
  for (const std::string s : {"", "ascii", "João Ação", "Relatórios — ç ã é 😀"}) EXPECT_EQ(narrow(widen(s)), s);
  EXPECT_EQ(widen("Ação"), L"A\u00e7\u00e3o");
  // USERPROFILE of a user named with accents: the settings folder follows.
  const std::wstring before = _wgetenv(L"USERPROFILE") ? _wgetenv(L"USERPROFILE") : L"";
  ASSERT_EQ(_wputenv_s(L"USERPROFILE", L"C:\\Users\\Jo\u00e3o"), 0);
  EXPECT_EQ(env_text("USERPROFILE"), "C:\\Users\\João");
  EXPECT_EQ(path_utf8(config_dir()), "C:\\Users\\João\\.orvalen_teste_gpu");
  _wputenv_s(L"USERPROFILE", before.c_str());
  EXPECT_EQ(env_text("ORV_NAO_DEFINIDA"), std::nullopt);
}

constexpr const char* TEST_KEY = "Software\\OrvalenTesteGpuTeste";

TEST(WinRegistry, AccentedKeysNamesAndValuesRoundTrip) {
  Registry& reg = system_registry();
  const std::string key = std::string(TEST_KEY) + "\\Configuração";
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
  EXPECT_TRUE(reg.delete_value(RegRoot::CurrentUser, key, name)) << "already gone";
  EXPECT_FALSE(reg.subkeys(RegRoot::CurrentUser, std::string(TEST_KEY) + "\\não existe"));
  // Numbers written by Windows itself read back as numbers.
  HKEY h = nullptr;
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
  reg.delete_value(RegRoot::CurrentUser, GPU_PREF_KEY, exe);
  ASSERT_TRUE(reg.set_string(RegRoot::CurrentUser, GPU_PREF_KEY, other, "GpuPreference=1;"));
  GpuEntry dedicated;
  dedicated.name = "AMD Radeon RX 6600";
  dedicated.vendor = "amd";
  dedicated.integrated = false;
  auto [vars, restore] = prepare_gpu_launch(dedicated, {exe, other, exe});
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

TEST(WinProcess, TreeIsFoundAndKilledAndChildrenHaveNoConsoleWindow) {
  ChildSpec launch;
  launch.args = {path_utf8(exe_path()), "--child-tree"};
  auto child = ChildProcess::start(launch);
  std::string line;
  ASSERT_EQ(child->read_line(line, nullptr, 120), ChildProcess::ReadStatus::line);
  // "console=0 grandchild=<pid>": no console window, and the grandchild's id.
  int grandchild = 0, console = -1;
  ASSERT_EQ(std::sscanf(line.c_str(), "console=%d grandchild=%d", &console, &grandchild), 2) << line;
  EXPECT_EQ(console, 0) << "started without a console window";
  auto tree = process_descendants(child->pid());
  EXPECT_NE(std::find(tree.begin(), tree.end(), grandchild), tree.end());
  tree.insert(tree.begin(), child->pid());
  EXPECT_TRUE(kill_pids(tree, 30));
  EXPECT_FALSE(process_alive(grandchild));
  EXPECT_FALSE(process_alive(child->pid()));
}

TEST(WinConsole, HidingTheOwnConsoleDetachesAndSilencesOutput) {
  ChildSpec launch;
  launch.args = {path_utf8(exe_path()), "--child-hide-console"};
  auto child = ChildProcess::start(launch);
  std::vector<std::string> lines;
  std::string line;
  while (child->read_line(line, nullptr, 120) == ChildProcess::ReadStatus::line) lines.push_back(line);
  EXPECT_EQ(child->wait(60), 0) << "no console is left after hiding";
  ASSERT_FALSE(lines.empty());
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
  EXPECT_EQ(lines, (std::vector<std::string>{"sozinho=1", "programa sozinho=0", "programa=0", "cp=850/850", "janela=0",
                                             "cp=850/850"}));
}

TEST(WinGpuz, TheReaderReadsABlockFromANamedMapping) {
  // GPU-Z's block as GPU-Z shares it: a named mapping, UTF-16 sensor names.
  HANDLE map = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, GPUZ_SIZE, widen(GPUZ_NAME).c_str());
  ASSERT_NE(map, nullptr);
  auto* base = static_cast<unsigned char*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, GPUZ_SIZE));
  ASSERT_NE(base, nullptr);
  std::memset(base, 0, GPUZ_SIZE);
  const std::vector<std::pair<std::u16string, double>> sensors = {{u"GPU Temperature", 66.5}, {u"GPU Load", 97}};
  for (std::size_t i = 0; i < sensors.size(); ++i) {
    unsigned char* rec = base + GPUZ_SENSORS_AT + i * 540;
    std::memcpy(rec, sensors[i].first.data(), sensors[i].first.size() * 2);
    std::memcpy(rec + 532, &sensors[i].second, 8);
  }
  GpuzReader reader;
  const auto v = reader.read();
  EXPECT_TRUE(reader.ok()) << reader.note();
  EXPECT_EQ(v.value("temp"), 66.5);
  EXPECT_EQ(v.value("util"), 97);
  UnmapViewOfFile(base);
  CloseHandle(map);
}

TEST(WinCrashLog, AnAccessViolationWritesHeaderAndStacks) {
  test::ScratchDir dir("Usuário João");
  ChildSpec launch;
  launch.args = {path_utf8(exe_path()), "--child-crash", path_utf8(dir.path())};
  auto child = ChildProcess::start(launch);
  std::string line;
  while (child->read_line(line, nullptr, 120) == ChildProcess::ReadStatus::line) {
  }
  auto status = child->wait(60);
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  auto log = read_text(dir.path() / "crash.log");
  ASSERT_TRUE(log) << "crash.log under an accented folder";
  EXPECT_NE(log->find("===== "), std::string::npos);
  EXPECT_NE(log->find("Orvalen Teste de Placa de Vídeo 1.0 pid " + std::to_string(child->pid())), std::string::npos)
      << *log;
  EXPECT_NE(log->find("Erro fatal: exceção 0xc0000005"), std::string::npos) << *log;
  EXPECT_NE(log->find("===== fim do relatório de falha ====="), std::string::npos) << *log;
}

TEST(WinEventWatcher, WithoutWevtutilThereAreNoEventsAndNoFailure) {
  // No wevtutil on this PATH: the command gives no text, so no events.
  EventWatcher w(default_runner(), EventLog::windows);
  const std::wstring before = _wgetenv(L"PATH") ? _wgetenv(L"PATH") : L"";
  _wputenv_s(L"PATH", L"C:\\nao\\existe");
  EXPECT_TRUE(w.since(0).empty());
  _wputenv_s(L"PATH", before.c_str());
}

}  // namespace
}  // namespace orv
