/*
 * Runs child processes through CreateProcessW with two anonymous pipes, ends process trees by
 * means of job objects and counts Ctrl+C presses. ChildProcess::start builds the environment block
 * and the quoted command line, then gives the process handle and its own pipe ends to a WinChild,
 * which closes them. A process that calls own_process_tree puts itself in a job named after its
 * pid; the tree functions find that job by name, check that the process is in it, and list or
 * terminate its members. The console handler and CtrlCGuard share atomics.
 */
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <thread>

#include "core/line_splitter.hpp"
#include "platform/child_process.hpp"
#include "platform/error_text.hpp"
#include "platform/process.hpp"
#include "platform/win_text.hpp"

namespace orv {

namespace {

using Clock = std::chrono::steady_clock;

// Quotes one argument so that the usual Windows argument parsing gives it back unchanged.
// Backslashes are special there only in front of a quote, so they are counted in bs and written
// once the next character is known. An empty argument becomes a pair of quotes; without them it
// would vanish from the command line.
std::wstring quote(const std::wstring& a) {
  if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
  std::wstring out = L"\"";
  std::size_t bs = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++bs;
      continue;
    }
    // The run is doubled and one more backslash escapes the quote: one backslash followed by a
    // quote becomes three backslashes and the quote.
    if (c == L'"') out.append(bs * 2 + 1, L'\\');
    else out.append(bs, L'\\');
    bs = 0;
    out += c;
  }
  // Backslashes at the end stand before the closing quote, so they are doubled too; otherwise the
  // last one would escape it and the argument would run on into the next.
  out.append(bs * 2, L'\\');
  out += L'"';
  return out;
}

// Reads the calling thread's last error, so it has to run before another system call can replace
// that value.
std::string last_error_text() {
  return system_error_text(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

class WinChild : public ChildProcess {
 public:
  WinChild(HANDLE proc, DWORD pid, HANDLE in, HANDLE out) : proc_(proc), pid_(pid), in_(in), out_(out) {}
  // Closing the process handle does not end the process; a child that is still running goes on.
  ~WinChild() override {
    if (in_) CloseHandle(in_);
    if (out_) CloseHandle(out_);
    if (proc_) CloseHandle(proc_);
  }

  // Order of checks per pass: buffered line, end of stream, interrupt, deadline, then the pipe. A
  // negative timeout sets no limit, and an empty pipe is looked at again every 20 ms.
  ReadStatus read_line(std::string& line, const std::atomic<bool>* interrupt, double timeout) override {
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    for (;;) {
      if (lines_.next(line)) return ReadStatus::line;
      if (eof_ || !out_) return lines_.rest(line) ? ReadStatus::line : ReadStatus::eof;
      if (interrupt && interrupt->load()) return ReadStatus::interrupted;
      if (timeout >= 0 && Clock::now() >= deadline) return ReadStatus::timeout;
      // Anonymous pipes have no waitable read with a time-out: peek, and
      // read only what is there, so the Ctrl+C flag is seen promptly.
      DWORD avail = 0;
      // The peek fails once the other end is closed and the pipe is drained, which is the normal
      // end of the output; the next pass then empties the splitter.
      if (!PeekNamedPipe(out_, nullptr, 0, nullptr, &avail, nullptr)) {
        eof_ = true;
        continue;
      }
      if (avail == 0) {
        Sleep(20);
        continue;
      }
      char tmp[8192];
      DWORD n = 0;
      // Asking for no more than the peek reported keeps ReadFile from blocking: 100 waiting bytes
      // give a read of 100, and 20000 give one of 8192.
      DWORD want = avail < sizeof tmp ? avail : static_cast<DWORD>(sizeof tmp);
      if (!ReadFile(out_, tmp, want, &n, nullptr) || n == 0) {
        eof_ = true;
        continue;
      }
      lines_.feed(std::string_view(tmp, n));
    }
  }

  bool write(const std::string& text) override {
    if (!in_) return false;
    std::size_t off = 0;
    while (off < text.size()) {
      DWORD n = 0;
      if (!WriteFile(in_, text.data() + off, static_cast<DWORD>(text.size() - off), &n, nullptr)) return false;
      off += n;
    }
    FlushFileBuffers(in_);
    return true;
  }

  void close_input() override {
    if (in_) CloseHandle(in_);
    in_ = nullptr;
  }

  // Seconds become whole milliseconds, so 1.5 waits 1500 ms, and a negative value waits without
  // limit. No status needs caching: the exit code can be read as long as proc_ is open, and the
  // open handle also keeps the pid from being reused.
  std::optional<int> wait(double timeout) override {
    DWORD ms = timeout < 0 ? INFINITE : static_cast<DWORD>(timeout * 1000.0);
    if (WaitForSingleObject(proc_, ms) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(proc_, &code);
    return static_cast<int>(code);
  }

  bool running() override { return !wait(0).has_value(); }
  void kill() override { TerminateProcess(proc_, 1); }
  int pid() const override { return static_cast<int>(pid_); }

 private:
  HANDLE proc_;
  DWORD pid_;
  HANDLE in_;
  HANDLE out_;
  LineSplitter lines_{MAX_CHILD_LINE_BYTES};
  bool eof_ = false;
};

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const ChildSpec& launch) {
  if (launch.args.empty()) throw std::runtime_error("Nenhum programa para iniciar.");
  // Started by its full path, so the system searches nothing of its own.
  const std::wstring app = which(launch.args[0]).wstring();
  if (app.empty()) throw std::runtime_error("Não foi possível iniciar " + launch.args[0] + ": programa não encontrado.");
  // TRUE makes all four pipe handles inheritable, which the child needs for its two ends.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE in_rd = nullptr, in_wr = nullptr, out_rd = nullptr, out_wr = nullptr;
  if (!CreatePipe(&in_rd, &in_wr, &sa, 0)) throw std::runtime_error("Falha ao criar pipe: " + last_error_text());
  if (!CreatePipe(&out_rd, &out_wr, &sa, 0)) {
    CloseHandle(in_rd);
    CloseHandle(in_wr);
    throw std::runtime_error("Falha ao criar pipe: " + last_error_text());
  }
  // Our own ends must not be inherited: a child holding the write end of its own input would never
  // see that input end.
  SetHandleInformation(in_wr, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(out_rd, HANDLE_FLAG_INHERIT, 0);

  // Environment block: the parent's variables with the overrides applied.
  // Names compare without case, as Windows does.
  std::map<std::wstring, std::pair<std::wstring, std::wstring>> env;  // upper name -> (name, value)
  auto upper = [](std::wstring s) {
    CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
    return s;
  };
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (wchar_t* p = block; *p; p += wcslen(p) + 1) {
      std::wstring kv(p);
      auto eq = kv.find(L'=', 1);  // "=C:" style entries start with '='
      if (eq == std::wstring::npos) continue;
      // Keyed by the upper-case name, so a parent's "Path" and an override "PATH" share one entry,
      // and the override's spelling and value win.
      env[upper(kv.substr(0, eq))] = {kv.substr(0, eq), kv.substr(eq + 1)};
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [k, v] : launch.env) env[upper(widen(k))] = {widen(k), widen(v)};
  std::wstring env_block;
  for (const auto& [key, kv] : env) {
    // Each entry ends with a null and one more null closes the block: A=1, null, B=2, null, null.
    env_block += kv.first + L"=" + kv.second;
    env_block.push_back(L'\0');
  }
  env_block.push_back(L'\0');

  std::wstring line = quote(app);
  for (std::size_t i = 1; i < launch.args.size(); ++i) line += L' ' + quote(widen(launch.args[i]));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_rd;
  si.hStdOutput = out_wr;
  si.hStdError = out_wr;
  PROCESS_INFORMATION pi{};
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | (launch.detach_console ? CREATE_NO_WINDOW : 0);
  // The command line is passed as line.data() because CreateProcessW may write into that buffer.
  // The inherit argument must be TRUE for the standard handles to reach the child.
  BOOL ok = CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, TRUE, flags, env_block.data(), nullptr, &si, &pi);
  // The error text is taken before the handles are closed, as those calls may change the last
  // error.
  std::string err = ok ? std::string() : last_error_text();
  CloseHandle(in_rd);
  // While the parent kept this write end open, the peek in read_line would not report the end of
  // the output.
  CloseHandle(out_wr);
  if (!ok) {
    CloseHandle(in_wr);
    CloseHandle(out_rd);
    throw std::runtime_error("Não foi possível iniciar " + launch.args[0] + ": " + err);
  }
  CloseHandle(pi.hThread);
  return std::make_unique<WinChild>(pi.hProcess, pi.dwProcessId, in_wr, out_rd);
}

namespace {

// The job own_process_tree() put this process in; held for the life of the
// process, since closing the last handle ends every process in it.
HANDLE g_tree_job = nullptr;

// The job's name tells the parent where a worker's tree is; it is checked
// against the process before it is trusted (see open_tree_job).
std::wstring tree_job_name(DWORD pid) { return L"Local\\OrvalenTesteGpu.Arvore." + std::to_wstring(pid); }

// The tree job of process `pid` (opened as `proc`), only when it really
// holds that process; null otherwise.
HANDLE open_tree_job(DWORD pid, HANDLE proc) {
  // Terminate is for end_process_tree, query for the membership check and for listing.
  HANDLE job = OpenJobObjectW(JOB_OBJECT_TERMINATE | JOB_OBJECT_QUERY, FALSE, tree_job_name(pid).c_str());
  if (!job) return nullptr;
  BOOL inside = FALSE;
  // A job found by name proves nothing about the process, so membership decides.
  if (!IsProcessInJob(proc, job, &inside) || !inside) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

// Lists the pids in the job, growing the buffer until they fit. With 100 processes the first try
// has room for 64, the second for 116. After eight tries, or on any other error, the list is
// empty.
std::vector<DWORD> job_members(HANDLE job) {
  std::size_t room = 64;
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::vector<unsigned char> buf(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) + room * sizeof(ULONG_PTR));
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buf.data());
    const BOOL ok =
        QueryInformationJobObject(job, JobObjectBasicProcessIdList, list, static_cast<DWORD>(buf.size()), nullptr);
    if (!ok && GetLastError() != ERROR_MORE_DATA) return {};
    if (list->NumberOfProcessIdsInList >= list->NumberOfAssignedProcesses) {
      std::vector<DWORD> out;
      for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) out.push_back(static_cast<DWORD>(list->ProcessIdList[i]));
      return out;
    }
    room = list->NumberOfAssignedProcesses + 16;  // more joined meanwhile
  }
  return {};
}

bool job_empty(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
  // A failed query counts as empty, which ends the wait loop in end_process_tree.
  if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr)) return true;
  return info.ActiveProcesses == 0;
}

Clock::time_point deadline_after(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

DWORD ms_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A passed deadline gives 0. Without this, 5 ms too late would turn into 4294967291 as a DWORD,
  // a wait of weeks.
  return left > 0 ? static_cast<DWORD>(left) : 0;
}

}  // namespace

// Must run before children are started: a new process joins the job of its creator, while those
// already running stay outside. A second call does nothing, and on failure the process simply has
// no tree job.
void own_process_tree() {
  if (g_tree_job) return;
  HANDLE job = CreateJobObjectW(nullptr, tree_job_name(GetCurrentProcessId()).c_str());
  // CreateJobObjectW also succeeds when the name exists, and then returns the existing object;
  // only the last error tells the two cases apart.
  if (job && GetLastError() == ERROR_ALREADY_EXISTS) {
    // Someone else's object under our name: never join it; an unnamed job
    // still ends the tree with this process.
    CloseHandle(job);
    job = CreateJobObjectW(nullptr, nullptr);
  }
  if (!job) return;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  // Set before joining, so the process is not in the job at any time without the limit.
  info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info) ||
      !AssignProcessToJobObject(job, GetCurrentProcess())) {
    CloseHandle(job);
    return;
  }
  g_tree_job = job;
}

// Relies on the named job rather than on parent ids, so the result is empty for a process whose
// job cannot be found under its name.
std::vector<int> process_descendants(int pid) {
  std::vector<int> out;
  HANDLE proc = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!proc) return out;
  if (HANDLE job = open_tree_job(static_cast<DWORD>(pid), proc)) {
    for (DWORD id : job_members(job))
      if (id != static_cast<DWORD>(pid)) out.push_back(static_cast<int>(id));
    CloseHandle(job);
  }
  CloseHandle(proc);
  return out;
}

// One deadline covers both waits: with a timeout of 2, a job that takes 0.5 s to empty leaves
// about 1500 ms for the process itself. Without a job, just the one process is terminated.
bool end_process_tree(int pid, double timeout) {
  const auto deadline = deadline_after(timeout);
  HANDLE proc = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE,
                            static_cast<DWORD>(pid));
  if (!proc) return !process_alive(pid);
  bool tree_gone = true;
  if (HANDLE job = open_tree_job(static_cast<DWORD>(pid), proc)) {
    // This ends pid as well, since open_tree_job returns a job only if pid is in it.
    TerminateJobObject(job, 1);
    while (!(tree_gone = job_empty(job)) && Clock::now() < deadline) Sleep(20);
    CloseHandle(job);
  } else {
    TerminateProcess(proc, 1);
  }
  const bool ended = WaitForSingleObject(proc, ms_until(deadline)) == WAIT_OBJECT_0;
  CloseHandle(proc);
  return tree_gone && ended;
}

void end_child_tree(int pid) { end_process_tree(pid, 0.0); }

bool end_own_descendants(double timeout) {
  // Without a tree job nothing of ours outlives us: the commands run_process
  // starts sit in jobs of their own that end with this process.
  if (!g_tree_job) return true;
  const auto deadline = deadline_after(timeout);
  std::vector<HANDLE> ending;
  for (DWORD id : job_members(g_tree_job)) {
    // This process is in its own job and must not end itself here.
    if (id == GetCurrentProcessId()) continue;
    HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, id);
    if (!h) continue;
    // The id is checked on the handle: the process it names now is ours.
    BOOL inside = FALSE;
    if (IsProcessInJob(h, g_tree_job, &inside) && inside) {
      TerminateProcess(h, 1);
      ending.push_back(h);
    } else {
      CloseHandle(h);
    }
  }
  bool all = true;
  for (HANDLE h : ending) {
    // The wait stands left of the &&, so every handle is waited on even after one has timed out.
    all = WaitForSingleObject(h, ms_until(deadline)) == WAIT_OBJECT_0 && all;
    CloseHandle(h);
  }
  return all;
}

int current_pid() { return static_cast<int>(GetCurrentProcessId()); }

bool process_alive(int pid) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h) return false;
  // A process object outlives its process while handles to it are open, so a successful open is
  // not enough. A wait of 0 that times out means it has not ended.
  bool alive = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return alive;
}

// Termination is asynchronous, so the pids are polled every 20 ms until none is alive or the
// deadline passes. They are checked at least once, even with a timeout of 0.
bool kill_pids(const std::vector<int>& pids, double timeout) {
  for (int p : pids) {
    if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(p))) {
      TerminateProcess(h, 1);
      CloseHandle(h);
    }
  }
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
  for (;;) {
    bool any = false;
    for (int p : pids) any = any || process_alive(p);
    if (!any) return true;
    if (Clock::now() >= deadline) return false;
    Sleep(20);
  }
}

bool open_with_system(const std::string& target) {
  auto rc = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", widen(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success with values above 32; lower ones are error codes.
  return rc > 32;
}

// ---- Ctrl+C --------------------------------------------------------------
namespace {
std::atomic<int> g_presses{0};
std::atomic<bool> g_pressed{false};
std::atomic<void (*)(int)> g_hook{nullptr};
std::atomic<int> g_guards{0};

// The system calls this on a thread of its own, so the shared state is atomic and the hook must be
// ready to run beside the main thread.
BOOL WINAPI on_ctrl(DWORD type) {
  // FALSE passes other events, such as closing the console, to the next handler. The TRUE below
  // stops the default handler, which would end the process.
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  int n = g_presses.fetch_add(1) + 1;
  g_pressed.store(true);
  if (auto h = g_hook.load()) h(n);
  return TRUE;
}
}  // namespace

CtrlCGuard::CtrlCGuard() {
  // Guards may nest: the first one registers the handler and the last one to go removes it.
  if (g_guards.fetch_add(1) == 0) SetConsoleCtrlHandler(on_ctrl, TRUE);
}
CtrlCGuard::~CtrlCGuard() {
  if (g_guards.fetch_sub(1) == 1) SetConsoleCtrlHandler(on_ctrl, FALSE);
}
int CtrlCGuard::presses() { return g_presses.load(); }
const std::atomic<bool>& CtrlCGuard::pressed_flag() { return g_pressed; }
void CtrlCGuard::reset_flag() { g_pressed.store(false); }
void CtrlCGuard::set_hook(void (*hook)(int)) { g_hook.store(hook); }

}  // namespace orv
