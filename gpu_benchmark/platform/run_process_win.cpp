#include <windows.h>

#include <chrono>

#include "core/util.hpp"
#include "platform/run_process.hpp"
#include "platform/error_text.hpp"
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

// Reads what is waiting in a pipe without blocking; false once it is closed.
bool drain(HANDLE h, std::string& into) {
  char buf[8192];
  for (;;) {
    DWORD avail = 0;
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr)) return false;
    if (!avail) return true;
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr) || n == 0) return false;
    into.append(buf, n);
  }
}

std::string last_error_text() {
  return system_error_text(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}
}  // namespace

ProcessResult run_process(const std::vector<std::string>& cmd, double timeout) {
  ProcessResult res;
  if (cmd.empty()) {
    res.error = "comando vazio";
    return res;
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out_rd = nullptr, out_wr = nullptr, err_rd = nullptr, err_wr = nullptr;
  if (!CreatePipe(&out_rd, &out_wr, &sa, 0) || !CreatePipe(&err_rd, &err_wr, &sa, 0)) {
    res.error = "falha ao criar canal: " + last_error_text();
    for (HANDLE h : {out_rd, out_wr, err_rd, err_wr})
      if (h) CloseHandle(h);
    return res;
  }
  SetHandleInformation(out_rd, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_rd, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);

  std::wstring line;
  for (std::size_t i = 0; i < cmd.size(); ++i) {
    if (i) line += L' ';
    line += quote_arg(widen(cmd[i]));
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = out_wr;
  si.hStdError = err_wr;
  si.hStdInput = nul;
  // A job ends every process the command starts when we let go of it.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info);
  }
  PROCESS_INFORMATION pi{};
  BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr,
                           nullptr, &si, &pi);
  std::string start_error = ok ? std::string() : last_error_text();
  CloseHandle(out_wr);
  CloseHandle(err_wr);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!ok) {
    CloseHandle(out_rd);
    CloseHandle(err_rd);
    if (job) CloseHandle(job);
    res.error = "não foi possível iniciar " + cmd[0] + ": " + start_error;
    return res;
  }
  if (job) AssignProcessToJobObject(job, pi.hProcess);
  ResumeThread(pi.hThread);
  res.started = true;

  std::string out, err;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  bool exited = false;
  for (;;) {
    drain(out_rd, out);
    drain(err_rd, err);
    if (WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) {
      exited = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  drain(out_rd, out);
  drain(err_rd, err);
  if (!exited) {
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, 5000);
    res.timed_out = true;
  }
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  res.code = static_cast<int>(code);
  CloseHandle(out_rd);
  CloseHandle(err_rd);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  if (job) CloseHandle(job);
  res.out = utf8_clean(out);
  res.err = utf8_clean(err);
  return res;
}

bool running_as_root() { return false; }

}  // namespace orv
