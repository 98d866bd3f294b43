#pragma once
// Which operating-system events about the graphics driver or the hardware
// happened during a test segment: the Windows System log through wevtutil,
// or on Linux the kernel log lines that are new since the last question.
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.hpp"
#include "platform/process.hpp"

namespace orv {

// Where the events come from.
enum class EventLog { windows, linux_kernel, none };
// The log this system has.
EventLog native_event_log();

struct WinProvider {
  const char* tipo;
  bool grave;
  const char* provider;
  int event_id;  // 0: any event of the provider
};
inline constexpr WinProvider WIN_PROVIDERS[] = {
    {"TDR (driver de vídeo parou de responder e foi reiniciado)", true, "Display", 4101},
    {"Erro do driver NVIDIA (nvlddmkm)", false, "nvlddmkm", 0},
    {"Erro do driver AMD", false, "amdkmdag", 0},
    {"Erro de hardware (WHEA)", false, "Microsoft-Windows-WHEA-Logger", 0},
};
inline constexpr const char* LINUX_GPU_RX = "NVRM: Xid|amdgpu.*(timeout|GPU reset|fault|ring .* fail)|i915.*(GPU HANG|reset)";
inline constexpr const char* KERNEL_EVENT_TIPO = "Mensagem do kernel (GPU)";
// Kernel lines are cut to this many characters before they are matched and
// remembered (the kernel itself writes at most about a thousand).
inline constexpr std::size_t KERNEL_LINE_MAX = 4096;

// Whether LINUX_GPU_RX occurs in the line (letters compared without regard
// to ASCII case), in time linear in the line's length: a backtracking
// search for it takes minutes on a long line of repeated "amdgpu".
bool kernel_line_matches(std::string_view line);

class EventWatcher {
 public:
  // On Linux, remembers the kernel log lines already there (the baseline).
  // Never throws.
  explicit EventWatcher(CommandRunner runner = default_runner(), EventLog log = native_event_log(),
                        std::function<double()> wall_clock = {});

  // Events since `wall0` (seconds since the epoch, the segment's start),
  // in the order found. On Linux: kernel lines that appeared since the
  // previous call. Never throws; safe to call from two threads.
  std::vector<SystemEvent> since(double wall0);

  // The current kernel log lines that match LINUX_GPU_RX, each cut to
  // KERNEL_LINE_MAX characters.
  std::set<std::string> kernel_log_lines();

 private:
  std::vector<SystemEvent> since_windows(double wall0);
  std::vector<SystemEvent> since_linux();

  CommandRunner run_;
  EventLog log_;
  std::function<double()> clock_;
  std::mutex mu_;
  std::set<std::string> baseline_;
};

// The text of a wevtutil answer: what follows the first "Description:"
// (or the whole answer), trimmed and cut to 300 characters.
std::string event_excerpt(std::string_view output);

}  // namespace orv
