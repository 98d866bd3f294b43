// Kernel-log text (dmesg, journalctl) and Windows event descriptions, as
// the event watcher reads them.
#include <algorithm>
#include <cstdint>
#include <string>

#include "core/regex.hpp"
#include "fuzz_support.hpp"
#include "sensors/event_watcher.hpp"

using namespace orv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string log = "";
  CommandRunner run = [&](const std::vector<std::string>&, double) { return log; };
  EventWatcher w(run, EventLog::linux_kernel);
  log = text;
  (void)w.since(0);
  (void)w.since(0);
  (void)event_text({text, text});

  // On one short ASCII line the linear matcher and the pattern agree (the
  // pattern's Unicode case folding differs only beyond ASCII, and its `.`
  // stops at a line feed).
  const bool one_ascii_line = size <= 512 && std::none_of(text.begin(), text.end(), [](char c) {
    return c == '\n' || c == '\r' || static_cast<unsigned char>(c) >= 0x80;
  });
  if (one_ascii_line) {
    static const Regex rx(LINUX_GPU_RX);
    fuzz::require(kernel_line_matches(text) == rx.search(text), "kernel_line_matches differs from LINUX_GPU_RX");
  }
  return 0;
}
