// Stand-in for "orvalen-teste-gpu --worker CONFIG": runs the real session
// with quick test functions. ORV_STAND_IN picks what each test id does, as
// "id=action,id=action": "hang" (stops beating: the watchdog ends the
// worker), "die" (killed by a signal mid-test), "deaf" (keeps beating but
// never honours a stop), "slow" (runs its whole planned time). Any other id
// passes in about half a second. "start=die" kills the worker before it
// plans; "start=noise" prints lines that are not protocol first.
#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "core/control.hpp"
#include "core/session_config_io.hpp"
#include "entry/worker_protocol.hpp"
#include "render/env.hpp"
#include "session/driver.hpp"

namespace {

// Ends this process at once, as a crash would: SIGKILL, or on Windows the
// same exit code a shell would report for it.
[[noreturn]] void die_now() {
  std::fflush(stdout);
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 137);
#else
  std::raise(SIGKILL);
#endif
  std::abort();
}

std::map<std::string, std::string> actions() {
  std::map<std::string, std::string> out;
  const char* plan = std::getenv("ORV_STAND_IN");
  std::string s = plan ? plan : "";
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t comma = s.find(',', pos);
    std::string item = s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    if (auto eq = item.find('='); eq != std::string::npos) out[item.substr(0, eq)] = item.substr(eq + 1);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return out;
}

orv::TestOutput run_for(orv::Env& env, double seconds, double dur) {
  using SC = std::chrono::steady_clock;
  const auto t0 = SC::now();
  for (;;) {
    double el = std::chrono::duration<double>(SC::now() - t0).count();
    env.tick(el, dur, 1);
    env.check_abort();
    if (el >= seconds) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  orv::TestOutput out;
  out.metrics["Quadros"] = 1;
  return out;
}

orv::TestFn behaviour(const std::string& action) {
  if (action == "hang")
    return [](orv::Env& env, double) -> orv::TestOutput {
      env.check_abort();
      std::this_thread::sleep_for(std::chrono::seconds(600));
      return {};
    };
  if (action == "die")
    return [](orv::Env& env, double dur) -> orv::TestOutput {
      env.tick(0.2, dur, 1);
      die_now();
    };
  if (action == "deaf")
    return [](orv::Env& env, double) -> orv::TestOutput {
      for (;;) {
        env.beat.store(orv::mono());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    };
  if (action == "slow") return [](orv::Env& env, double dur) { return run_for(env, dur, dur); };
  return [](orv::Env& env, double dur) { return run_for(env, 0.5, dur); };
}

}  // namespace

int main(int argc, char** argv) {
  // Line-buffered before anything is written to the stream.
  std::setvbuf(stdout, nullptr, _IOLBF, 1 << 14);
  if (argc < 3 || std::string(argv[1]) != "--worker") return 2;
  auto act = actions();
  if (act["start"] == "die") die_now();
  if (act["start"] == "noise") std::printf("Segmentation fault? not really\n@@{not json\n");
  orv::SessionConfig cfg = orv::read_session_config(argv[2]);
  // The watchdog notices a hang within a few seconds.
  cfg.stall_seconds = 1;
  orv::Catalogue cat;
  for (const char* id : {"geometria", "fractal", "alu", "hotspot", "textura", "compute", "banda", "vram", "jogo",
                         "estresse"})
    cat.emplace_back(id, behaviour(act[id]));
  static orv::Control* control = new orv::Control(true);
  orv::start_stdin_thread(*control);
  try {
    orv::run_session(cfg, orv::json_emit, *control, cat, orv::mono);
  } catch (const std::exception& e) {
    orv::json_emit(orv::Json{{"type", "error"}, {"text", e.what()}});
    return 1;
  }
  return 0;
}
