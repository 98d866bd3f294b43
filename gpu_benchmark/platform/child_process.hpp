#pragma once
// Child processes with pipes, process trees and the console's Ctrl+C.
//
// The worker launch needs what run_cmd does not give: a long-lived child
// whose standard input we write commands to and whose merged standard
// output and error we read line by line while it runs, plus the means to
// end a whole tree of processes (a hung worker may have started helpers).
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv {

struct ChildSpec {
  std::vector<std::string> args;  // args[0] is the program's path
  // Added to (or replacing in) the parent's environment.
  std::vector<std::pair<std::string, std::string>> env;
  // The child gets its own process group (POSIX) / no console (Windows),
  // so a Ctrl+C typed at the parent's terminal reaches only the parent,
  // which then asks the child to stop through its input.
  bool detach_console = true;
};

// Longest line of a child's output kept whole; a longer line is given cut
// to this length. Our worker's longest event line is a few tens of kilobytes.
inline constexpr std::size_t MAX_CHILD_LINE_BYTES = 1u << 20;

// One running child: standard input is a pipe we write to, standard output
// and standard error share one pipe we read from (reading both separately
// could deadlock when the child fills the one we are not reading).
class ChildProcess {
 public:
  // Starts the child; throws std::runtime_error with a Portuguese message
  // when it cannot be started.
  static std::unique_ptr<ChildProcess> start(const ChildSpec& launch);
  virtual ~ChildProcess() = default;

  enum class ReadStatus { line, eof, interrupted, timeout };
  // Next line of the merged output (without the line break; a last line
  // without one is given too; at most MAX_CHILD_LINE_BYTES of a longer
  // line, the rest of it dropped). Blocks until a line, the end of the output,
  // `interrupt` becoming true (checked at least every 100 ms) or, with
  // `timeout` >= 0, that many seconds.
  virtual ReadStatus read_line(std::string& line, const std::atomic<bool>* interrupt = nullptr,
                               double timeout = -1) = 0;
  // Writes the text to the child's input and flushes; false when the child
  // no longer reads it.
  virtual bool write(const std::string& text) = 0;
  virtual void close_input() = 0;
  // Exit status once ended (a signal N gives 128+N on POSIX); nullopt when
  // still running after `timeout` seconds (< 0: wait forever).
  virtual std::optional<int> wait(double timeout = -1) = 0;
  virtual bool running() = 0;
  virtual void kill() = 0;
  virtual int pid() const = 0;
};

// A process's tree: this process and every process it starts from now on
// (their children too) live and end together. On Windows they join a job
// of this process's own, which ends them all when this process ends,
// however it ends, and which end_process_tree() in the parent ends at once;
// parent ids cannot stand in there, since Windows keeps an ended process's
// id as its children's parent id and gives ids out again. Elsewhere the
// tree is found by parent ids, which stay true (orphans go to init), and
// this does nothing. The worker calls it first thing.
void own_process_tree();
// Ends process `pid` and its tree and waits up to `timeout` seconds; true
// when all of it is gone. On Windows a process that made no tree job is
// ended alone.
bool end_process_tree(int pid, double timeout);
// The same at once, for a child that another object waits for (the
// window's QProcess), which then kills the child itself: on Windows its
// tree job is ended (the child with it); elsewhere only its descendants,
// since collecting the child here would take its exit from its owner.
void end_child_tree(int pid);
// Ends every process of this process's tree but itself and waits up to
// `timeout` seconds; true when they are gone.
bool end_own_descendants(double timeout);
// The other processes of a process's tree: on Windows the members of its
// tree job (none without one), elsewhere every descendant, parents before
// their children.
std::vector<int> process_descendants(int pid);
// The current process's id.
int current_pid();
// Kills the processes (failures ignored) and waits up to `timeout` seconds
// until all are gone; true when none is left.
bool kill_pids(const std::vector<int>& pids, double timeout);
// Whether a process with this id still exists (and is not a zombie).
bool process_alive(int pid);

// Hands a file or link to the system's default program (xdg-open, the
// Windows shell's open action) without waiting for it; false when that
// could not even be started.
bool open_with_system(const std::string& target);

// Ctrl+C at the console while an instance lives: each press is counted
// instead of ending the process; the previous behaviour is restored when
// the guard goes away. The count is what the readers poll.
class CtrlCGuard {
 public:
  CtrlCGuard();
  ~CtrlCGuard();
  CtrlCGuard(const CtrlCGuard&) = delete;
  CtrlCGuard& operator=(const CtrlCGuard&) = delete;

  static int presses();
  // Flag that turns true at the next press after this call.
  static const std::atomic<bool>& pressed_flag();
  static void reset_flag();
  // Called for every press, from the signal context on POSIX (only
  // async-signal-safe work: set atomics) or from a system thread on Windows.
  static void set_hook(void (*hook)(int presses));
};

}  // namespace orv
