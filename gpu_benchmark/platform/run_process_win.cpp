#include <windows.h>

#include <algorithm>
#include <chrono>

#include "core/util.hpp"
#include "platform/process.hpp"
#include "platform/run_process.hpp"
#include "platform/error_text.hpp"
#include "platform/win_text.hpp"

namespace orv {

namespace {
std::wstring quote_arg(const std::wstring& a) {
  // An empty argument needs its quotes, or it would vanish from the line.
  if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
  std::wstring out = L"\"";
  std::size_t bs = 0;
  for (wchar_t c : a) {
    if (c == L'\\') { ++bs; continue; }
    // Doubles the run and adds one to escape the quote itself: one backslash and a quote become
    // three backslashes and a quote.
    if (c == L'"') out.append(bs * 2 + 1, L'\\');
    else out.append(bs, L'\\');
    bs = 0;
    out += c;
  }
  out.append(bs * 2, L'\\');
  out += L'"';
  return out;
}

// Bytes read from one pipe before the loop looks at the clock again: a
// command that writes as fast as we read never keeps us past the time-out.
constexpr std::size_t ROUND_BYTES = 1u << 20;

struct Capture {
  HANDLE pipe;
  std::string text;
  bool cut = false;
};

// Reads what is waiting in the pipe without blocking, up to ROUND_BYTES;
// bytes past `limit` are dropped. True when something was read.
bool read_round(Capture& c, std::size_t limit) {
  char buf[65536];
  std::size_t got = 0;
  while (got < ROUND_BYTES) {
    DWORD avail = 0;
    if (!PeekNamedPipe(c.pipe, nullptr, 0, nullptr, &avail, nullptr) || !avail) break;
    DWORD n = 0;
    if (!ReadFile(c.pipe, buf, (std::min<DWORD>)(avail, sizeof buf), &n, nullptr) || n == 0) break;
    got += n;
    const std::size_t room = limit - (std::min)(limit, c.text.size());
    if (n > room) c.cut = true;
    c.text.append(buf, (std::min<std::size_t>)(room, n));
  }
  return got > 0;
}

std::string last_error_text() {
  return system_error_text(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}
}  // namespace

ProcessResult run_process(const std::vector<std::string>& cmd, double timeout, const ProcessLimits& limits) {
  ProcessResult res;
  if (cmd.empty()) {
    res.error = "comando vazio";
    return res;
  }
  // Started by its full path, so the system searches nothing of its own.
  const std::wstring program = which(cmd[0]).wstring();
  if (program.empty()) {
    res.error = "não foi possível iniciar " + cmd[0] + ": programa não encontrado";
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

  std::wstring line = quote_arg(program);
  for (std::size_t i = 1; i < cmd.size(); ++i) line += L' ' + quote_arg(widen(cmd[i]));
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
    if (limits.max_memory) {
      info.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
      info.ProcessMemoryLimit = static_cast<SIZE_T>(*limits.max_memory);
    }
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info);
  }
  PROCESS_INFORMATION pi{};
  BOOL ok = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_SUSPENDED,
                           nullptr, nullptr, &si, &pi);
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

  Capture out{out_rd, {}}, err{err_rd, {}};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  bool exited = false;
  for (;;) {
    const bool busy = read_round(out, limits.max_output) | read_round(err, limits.max_output);
    // Only an idle round waits; a chatty command is read at full speed.
    if (WaitForSingleObject(pi.hProcess, busy ? 0 : 20) == WAIT_OBJECT_0) {
      exited = true;
      break;
    }
    // Past its ceiling a flood is ended at once rather than read and dropped
    // until the time-out: what is kept is all that would be used.
    if (out.cut || err.cut) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  if (!exited) {
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, 5000);
    res.timed_out = !out.cut && !err.cut;
  }
  // Leftover helpers go with the job before the rest is read, so nothing
  // keeps writing; one round each all the same.
  if (job) TerminateJobObject(job, 1);
  read_round(out, limits.max_output);
  read_round(err, limits.max_output);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  res.code = static_cast<int>(code);
  CloseHandle(out_rd);
  CloseHandle(err_rd);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  if (job) CloseHandle(job);
  res.truncated = out.cut || err.cut;
  res.out = utf8_replace_invalid(out.text);
  res.err = utf8_replace_invalid(err.text);
  return res;
}

bool running_as_root() { return false; }

}  // namespace orv
