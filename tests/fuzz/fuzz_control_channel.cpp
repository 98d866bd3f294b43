// The worker's standard input as its reader takes it: command lines of any
// length and content, the end of the stream counting as "stop".
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/control.hpp"
#include "app/worker_protocol.hpp"
#include "fuzz_support.hpp"

using namespace orv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::tmpfile();
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fflush(f);
  std::rewind(f);
  Control control(true);
  std::size_t logged = 0;
  read_control_stream(control, fileno(f), [&](const std::string& msg) {
    fuzz::require(msg.size() < 1024, "a log line that repeats a whole command");
    ++logged;
  });
  std::fclose(f);
  fuzz::require(control.stop.load(), "the end of the input did not stop the session");
  while (auto score = control.pop_score(std::chrono::seconds(0)))
    fuzz::require(score->size() <= MAX_CONTROL_LINE_BYTES, "a score longer than a command line");
  (void)logged;
  return 0;
}
