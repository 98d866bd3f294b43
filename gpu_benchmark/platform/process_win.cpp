#include <windows.h>

#include <chrono>

#include "core/util.hpp"
#include "platform/process.hpp"
#include "platform/win_text.hpp"

namespace orv {

namespace {
std::wstring quote_arg(const std::wstring& a) {
  if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
  std::wstring out = L"\"";
  std::size_t bs = 0;
  for (wchar_t c : a) {
    if (c == L'\\') { ++bs; continue; }
    if (c == L'"') out.append(bs * 2 + 1, L'\\');
    else out.append(bs, L'\\');
    bs = 0;
    out += c;
  }
  out.append(bs * 2, L'\\');
  out += L'"';
  return out;
}
}  // namespace

std::string run_cmd(const std::vector<std::string>& cmd, double timeout) {
  if (cmd.empty()) return {};
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE rd = nullptr, wr = nullptr;
  if (!CreatePipe(&rd, &wr, &sa, 0)) return {};
  SetHandleInformation(rd, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                           OPEN_EXISTING, 0, nullptr);
  std::wstring line;
  for (std::size_t i = 0; i < cmd.size(); ++i) {
    if (i) line += L' ';
    line += quote_arg(widen(cmd[i]));
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = wr;
  si.hStdError = nul;
  si.hStdInput = nul;
  PROCESS_INFORMATION pi{};
  BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  CloseHandle(wr);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!ok) {
    CloseHandle(rd);
    return {};
  }
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  bool killed = false;
  char buf[4096];
  for (;;) {
    DWORD avail = 0;
    if (!PeekNamedPipe(rd, nullptr, 0, nullptr, &avail, nullptr)) break;  // closed
    if (avail) {
      DWORD n = 0;
      if (!ReadFile(rd, buf, sizeof buf, &n, nullptr) || n == 0) break;
      out.append(buf, n);
      continue;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      TerminateProcess(pi.hProcess, 1);
      killed = true;
      break;
    }
    if (WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) {
      // Drain what is left.
      while (PeekNamedPipe(rd, nullptr, 0, nullptr, &avail, nullptr) && avail) {
        DWORD n = 0;
        if (!ReadFile(rd, buf, sizeof buf, &n, nullptr) || n == 0) break;
        out.append(buf, n);
      }
      break;
    }
  }
  CloseHandle(rd);
  DWORD code = 1;
  if (!killed) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (WaitForSingleObject(pi.hProcess, left > 0 ? static_cast<DWORD>(left) : 0) != WAIT_OBJECT_0) {
      TerminateProcess(pi.hProcess, 1);
      killed = true;
    }
    GetExitCodeProcess(pi.hProcess, &code);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  if (killed || code != 0) return {};
  return trim(_s(out));
}

std::filesystem::path exe_path() {
  wchar_t buf[32768];
  DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
  return n ? std::filesystem::path(std::wstring(buf, n)) : std::filesystem::path();
}

std::filesystem::path which(const std::string& program) {
  wchar_t buf[32768];
  std::wstring w = widen(program);
  DWORD n = SearchPathW(nullptr, w.c_str(), L".exe", 32768, buf, nullptr);
  return n ? std::filesystem::path(std::wstring(buf, n)) : std::filesystem::path();
}

}  // namespace orv
