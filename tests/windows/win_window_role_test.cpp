// The window build started as a customer starts it (no arguments) when Qt
// cannot open its window: the failure is shown in a message box, with its
// status, instead of vanishing with the console the program never had.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/util.hpp"
#include "platform/child_process.hpp"
#include "platform/process.hpp"
#include "platform/win_text.hpp"

namespace orv {
namespace {

namespace fs = std::filesystem;

fs::path window_program() {
  // build/tests/windows/orv_win_test.exe -> build/app/
  return exe_path().parent_path().parent_path().parent_path() / "app" / "orvalen-teste-gpu.exe";
}

std::string text_of(HWND w) {
  wchar_t buf[2048];
  const int n = GetWindowTextW(w, buf, 2048);
  return narrow(std::wstring_view(buf, n > 0 ? static_cast<std::size_t>(n) : 0));
}

struct Search {
  DWORD pid;
  HWND found = nullptr;
};

BOOL CALLBACK find_dialog(HWND w, LPARAM arg) {
  auto* s = reinterpret_cast<Search*>(arg);
  DWORD owner = 0;
  GetWindowThreadProcessId(w, &owner);
  wchar_t cls[64];
  if (owner == s->pid && IsWindowVisible(w) && GetClassNameW(w, cls, 64) && std::wstring(cls) == L"#32770") {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK gather_static_text(HWND w, LPARAM arg) {
  wchar_t cls[64];
  if (GetClassNameW(w, cls, 64) && _wcsicmp(cls, L"Static") == 0) *reinterpret_cast<std::string*>(arg) += text_of(w);
  return TRUE;
}

// The process's dialog box once it is on screen, or null after `seconds`.
HWND dialog_of(DWORD pid, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  Search s{pid};
  while (!s.found && std::chrono::steady_clock::now() < deadline) {
    EnumWindows(find_dialog, reinterpret_cast<LPARAM>(&s));
    if (!s.found) Sleep(100);
  }
  return s.found;
}

TEST(WinWindowRole, AFailureIsShownInAMessageBoxWithItsStatus) {
  ChildSpec launch;
  launch.args = {path_utf8(window_program())};
  // A platform plugin that does not exist: Qt cannot open any window.
  launch.env = {{"QT_QPA_PLATFORM", "nenhuma"}};
  auto child = ChildProcess::start(launch);
  HWND box = dialog_of(static_cast<DWORD>(child->pid()), 120);
  ASSERT_NE(box, nullptr) << "no message box appeared";
  EXPECT_EQ(text_of(box), std::string(APP_NAME));
  std::string shown;
  EnumChildWindows(box, gather_static_text, reinterpret_cast<LPARAM>(&shown));
  EXPECT_NE(shown.find("Interface gráfica indisponível (o Qt não conseguiu abrir a janela). Use --nogui."),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("O programa terminou com o status 2."), std::string::npos) << shown;

  // The program waits for the box; closed, it ends with that status. The
  // same text went to its standard error, which a script may have kept.
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  std::string line, all;
  while (child->read_line(line, nullptr, 60) == ChildProcess::ReadStatus::line) all += line + "\n";
  EXPECT_EQ(child->wait(60), 2);
  EXPECT_NE(all.find("Interface gráfica indisponível (o Qt não conseguiu abrir a janela). Use --nogui."),
            std::string::npos)
      << all;
}

}  // namespace
}  // namespace orv
