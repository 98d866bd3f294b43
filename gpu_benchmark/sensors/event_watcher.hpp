#pragma once
// Which operating-system events about the graphics driver or the hardware
// happened during a test segment: the Windows System log through the Event
// Log API, or on Linux the kernel log lines that are new since the last
// question.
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

// Asks the system's event log for the events of `channel` that match the
// XPath filter `query`, oldest first, at most `max` of them, and gives each
// one's description as UTF-8 (the provider's message in the display's
// language, else the event's data values). Empty when the log cannot be
// asked. Never throws.
using SystemLogQuery =
    std::function<std::vector<std::string>(const std::string& channel, const std::string& query, int max)>;
// Windows' Event Log through `library` ("wevtapi.dll" from the system
// folder; a test gives its stand-in's path); elsewhere a query that finds
// nothing.
SystemLogQuery system_event_log(const std::string& library = "wevtapi.dll");

class EventWatcher {
 public:
  // On Linux, remembers the kernel log lines already there (the baseline).
  // On Windows the System log is asked through `system_log`
  // (system_event_log() when empty). Never throws.
  explicit EventWatcher(CommandRunner runner = default_runner(), EventLog log = native_event_log(),
                        std::function<double()> wall_clock = {}, SystemLogQuery system_log = {});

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
  SystemLogQuery system_log_;
  EventLog log_;
  std::function<double()> clock_;
  std::mutex mu_;
  std::set<std::string> baseline_;
};

// The text of one kind's events: their descriptions, trimmed, one per line,
// cut to 300 characters; "(sem descrição)" when none has any.
std::string event_text(const std::vector<std::string>& descriptions);

}  // namespace orv
