// Stand-in for "orvalen-teste-gpu --worker CONFIG": runs the real session
// with quick test functions. ORV_STAND_IN picks what each test id does, as
// "id=action,id=action": "hang" (stops beating: the watchdog ends the
// worker), "die" (killed by a signal mid-test), "deaf" (keeps beating but
// never honours a stop), "deaf-helper" (the same, with a helper process of
// its own), "slow" (runs its whole planned time), "freeze"
// (the whole process stops, as if wedged in the driver with its watchdog),
// "jam" (passes, but leaves the folder unable to take the report files),
// "xid" (the kernel logs a driver fault in FAKE_DMESG_FILE, then "die"). Any other id
// passes in about half a second. "start=die" kills the worker before it
// plans; "start=noise" prints lines that are not protocol first.
// "plan=die" kills the worker right after its plan event (a crash in the
// set-up: context, sensors); "plan=die@N" only the N-th worker started on
// the output folder (the workers count themselves in a file there).
#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "core/control.hpp"
#include "core/session_config_io.hpp"
#include "core/util.hpp"
#include "app/worker_protocol.hpp"
#include "platform/child_process.hpp"
#include "platform/process.hpp"
#include "render/env.hpp"
#include "session/driver.hpp"

namespace {

// Ends this process at once, as a crash would: SIGKILL, or on Windows the
// same exit code a shell would report for it.
[[noreturn]] void die_now() {
  orv::flush_events();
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
  if (action == "deaf-helper")
    return [](orv::Env& env, double) -> orv::TestOutput {
      // A helper of the worker's own (a vendor tool it runs) that outlives
      // it unless its tree is ended; its id goes beside the report.
      static auto helper = orv::ChildProcess::start({{orv::path_utf8(orv::exe_path()), "--helper"}, {}});
      if (std::FILE* f = std::fopen((env.cfg.output + "/.stand_in_helper").c_str(), "w")) {
        std::fprintf(f, "%d\n", helper->pid());
        std::fclose(f);
      }
      for (;;) {
        env.beat.store(orv::mono());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    };
  if (action == "freeze")
    return [](orv::Env& env, double dur) -> orv::TestOutput {
      env.tick(0.2, dur, 1);
      orv::flush_events();
      // The whole process stops, its watchdog included: only the parent
      // can tell that it went silent.
#ifdef _WIN32
      using SuspendProcess = LONG(NTAPI*)(HANDLE);
      if (auto suspend = reinterpret_cast<SuspendProcess>(
              reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSuspendProcess"))))
        suspend(GetCurrentProcess());
#else
      std::raise(SIGSTOP);
#endif
      return {};
    };
  if (action == "xid")
    return [](orv::Env& env, double dur) -> orv::TestOutput {
      // The kernel logs the driver's fault, then the process goes down.
      env.tick(0.2, dur, 1);
      if (const char* log = std::getenv("FAKE_DMESG_FILE"))
        if (std::FILE* f = std::fopen(log, "a")) {
          std::fputs("[ 4242.000000] NVRM: Xid (PCI:0000:01:00): 79, GPU has fallen off the bus.\n", f);
          std::fclose(f);
        }
      die_now();
    };
  if (action == "jam")
    return [](orv::Env& env, double dur) {
      // From here on no report file can be replaced (a folder sits where
      // the record's temporary goes), as on a disk that filled up.
      std::filesystem::create_directories(std::filesystem::path(env.cfg.output) / "resultados.json.tmp" / "x");
      return run_for(env, 0.5, dur);
    };
  if (action == "slow") return [](orv::Env& env, double dur) { return run_for(env, dur, dur); };
  return [](orv::Env& env, double dur) { return run_for(env, 0.5, dur); };
}

// This worker's number among those started on the folder (1 for the first).
int launch_number(const std::string& outdir) {
  const std::string counter = outdir + "/.stand_in_launches";
  int n = 0;
  if (std::FILE* f = std::fopen(counter.c_str(), "r")) {
    if (std::fscanf(f, "%d", &n) != 1) n = 0;
    std::fclose(f);
  }
  ++n;
  if (std::FILE* f = std::fopen(counter.c_str(), "w")) {
    std::fprintf(f, "%d\n", n);
    std::fclose(f);
  }
  return n;
}

bool dies_after_plan(const std::string& action, int launch) {
  if (action == "die") return true;
  if (action.rfind("die@", 0) == 0) return std::atoi(action.c_str() + 4) == launch;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Line-buffered before anything is written to the stream.
  std::setvbuf(stdout, nullptr, _IOLBF, 1 << 14);
  // The helper of "deaf-helper": this program again, idle until it is ended.
  if (argc == 2 && std::string(argv[1]) == "--helper") {
    std::this_thread::sleep_for(std::chrono::seconds(600));
    return 0;
  }
  if (argc < 3 || std::string(argv[1]) != "--worker") return 2;
  // As the program's own worker: what it starts ends with it.
  orv::own_process_tree();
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
  const bool die_after_plan = dies_after_plan(act["plan"], launch_number(cfg.output));
  orv::Emit emit = [die_after_plan](const orv::Json& ev) {
    orv::json_emit(ev);
    if (die_after_plan && ev.value("type", std::string()) == "plan") {
      die_now();
    }
  };
  try {
    orv::run_session(cfg, emit, *control, cat, orv::mono);
  } catch (const std::exception& e) {
    orv::json_emit(orv::worker_error_event(e));
    orv::flush_events();
    return 1;
  }
  orv::flush_events();
  return 0;
}
