/*
 * Carries the worker protocol at both ends. On the worker's side, events go out as marked lines
 * and a reader thread turns incoming commands into changes on the shared control record. On the
 * console's side, the worker is launched, its merged output is split into events and plain text,
 * score questions are answered, and Ctrl+C becomes a stop command with a limited wait before the
 * process is killed. The GPU preference is applied before the launch and undone once the worker
 * has ended or failed to start.
 */
#include "entry/worker_protocol.hpp"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/format.hpp"
#include "core/session_config_io.hpp"
#include "core/util.hpp"
#include "platform/child_process.hpp"
#include "platform/process.hpp"
#include "session/launch.hpp"

#ifdef _WIN32
#include <io.h>
#define orv_isatty _isatty
#define orv_fileno _fileno
// Qualified, so the C runtime's descriptor read is meant, whatever the
// enclosing namespace declares.
#define orv_read ::_read
#else
#include <unistd.h>
#define orv_isatty isatty
#define orv_fileno fileno
#define orv_read ::read
#endif
#include <cerrno>

namespace orv {

namespace {
std::mutex& emit_mutex() {
  static std::mutex mu;
  return mu;
}

// Gives a field as display text: an absent or null key gives an empty string, a string its own
// content without quotes, and other values their JSON text, so the number 3 prints as 3.
std::string text_of(const Json& ev, const char* key) {
  auto it = ev.find(key);
  if (it == ev.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  return dump_json(*it);
}

// Pads by utf8_length, not by bytes, so accented names still line up: a length of 46 in a width of
// 50 gets 4 spaces. A longer text is returned whole, never cut.
std::string pad_right(const std::string& s, std::size_t width) {
  std::size_t n = utf8_length(s);
  return n >= width ? s : s + std::string(width - n, ' ');
}


}  // namespace

std::string event_line(const Json& ev) { return "@@" + dump_json(ev); }

void json_emit(const Json& ev) {
  // The newline joins the line before the single fwrite, and the lock covers write and flush
  // together, so events emitted by several threads cannot mix. The flush matters because stdout to
  // a pipe is normally buffered.
  std::string line = event_line(ev);
  line += '\n';
  std::lock_guard lk(emit_mutex());
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

std::optional<Json> parse_event_line(std::string_view line) {
  if (!starts_with(line, "@@")) return std::nullopt;
  auto j = try_parse_json(line.substr(2));
  // Marked text that is not a JSON object, such as "@@[1]", is no event; the pump then shows it as
  // plain output.
  if (!j || !j->is_object()) return std::nullopt;
  return j;
}

void console_emit(const Json& ev) { console_emit(ev, std::cout); }

void console_emit(const Json& ev, std::ostream& out) {
  const std::string type = text_of(ev, "type");
  if (type == "init") {
    out << "GPU (OpenGL): " << text_of(ev, "gpu") << " | " << text_of(ev, "gl") << "\n";
    // Present when the run goes on although the card itself is not tested.
    if (std::string aviso = text_of(ev, "aviso"); !aviso.empty()) out << "AVISO: " << aviso << "\n";
  } else if (type == "plan") {
    const Json segs = ev.value("segments", Json::array());
    out << "Plano: " << (segs.is_array() ? segs.size() : 0) << " segmentos em " << text_of(ev, "rounds")
        << " rodada(s)\n";
    if (segs.is_array()) {
      int i = 0;
      for (const auto& s : segs) {
        ++i;
        // A malformed segment still takes its numbered row, with a blank name and no duration, so
        // the rows agree with the count printed above.
        std::optional<double> dur = s.is_object() ? parse_number(s.value("dur", Json())) : std::nullopt;
        out << "  " << fmt::format("{:>2}", i) << ". " << pad_right(s.is_object() ? text_of(s, "name") : "", 50)
            << " " << fmt_dur(dur) << "\n";
      }
    }
  } else if (type == "test_start") {
    out << "[" << text_of(ev, "idx") << "/" << text_of(ev, "total") << "] " << text_of(ev, "name") << " ... ";
  } else if (type == "test_end") {
    out << text_of(ev, "line") << "\n";
    std::string erro = text_of(ev, "erro");
    if (!erro.empty()) out << "    " << erro << "\n";
  } else if (type == "error") {
    out << "ERRO: " << text_of(ev, "text") << "\n";
  } else if (type == "aborted") {
    out << "\nTESTE CANCELADO: " << text_of(ev, "reason") << "\n";
  }
  // Needed because test_start leaves its line open: without a flush the name of the running test
  // could stay in the buffer until the test ends.
  out.flush();
}

void apply_control_line(Control& control, std::string_view line) {
  auto j = try_parse_json(line);
  if (!j || !j->is_object()) return;
  auto cmd = j->find("cmd");
  if (cmd == j->end() || !cmd->is_string()) return;
  const auto& c = cmd->get_ref<const std::string&>();
  if (c == "stop") {
    control.stop.store(true);
  } else if (c == "finish_external") {
    control.finish_ext.store(true);
  } else if (c == "score") {
    auto v = j->find("value");
    std::string value;
    // A missing or null value still pushes an empty score. Non-string values are passed on as
    // their JSON text, so 7 becomes "7".
    if (v != j->end() && !v->is_null()) value = v->is_string() ? v->get<std::string>() : dump_json(*v);
    control.push_score(std::move(value));
  }
}

void read_control_stream(Control& control, int fd) {
  // Plain descriptor reads: a reader blocked here holds no stdio lock, so
  // the worker's exit never waits on it.
  std::string line;
  char buf[4096];
  for (;;) {
    auto n = orv_read(fd, buf, sizeof buf);
    // A read cut short by a signal is not the end of the stream; treating it as one would stop the
    // session by mistake.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (int i = 0; i < static_cast<int>(n); ++i) {
      if (buf[i] == '\n') {
        apply_control_line(control, line);
        line.clear();
      } else {
        line.push_back(buf[i]);
      }
    }
  }
  // A last command that arrived without its line break is still applied before the end is taken as
  // a stop.
  if (!line.empty()) apply_control_line(control, line);
  // The parent closed the pipe or died: finish the running test and write
  // the final report instead of running on unattended.
  control.stop.store(true);
}

void start_stdin_thread(Control& control) {
  std::thread([&control] { read_control_stream(control, orv_fileno(stdin)); }).detach();
}

bool pump_worker_output(ChildProcess& child, const Emit& emit, std::ostream& out, std::istream& answers,
                        const std::atomic<bool>* interrupt) {
  std::string line;
  for (;;) {
    auto st = child.read_line(line, interrupt);
    if (st == ChildProcess::ReadStatus::eof) return false;
    if (st == ChildProcess::ReadStatus::interrupted) return true;
    // Cleaned before parsing because the stream also carries raw text from libraries, which need
    // not be valid UTF-8.
    line = utf8_clean(line);
    if (auto ev = parse_event_line(line)) {
      emit(*ev);
      if (ev->value("type", "") == "ask_score") {
        out << "\n" << fmt::format(fmt::runtime(SCORE_PROMPT), text_of(*ev, "tool")) << std::flush;
        std::string answer;
        // When the answers have run out, an empty score is sent, so the question still gets a
        // reply.
        if (!std::getline(answers, answer)) answer.clear();
        Json cmd{{"cmd", "score"}, {"value", trim(answer)}};
        // The last argument makes the JSON writer escape non-ASCII characters, so the command is
        // plain ASCII on one line.
        child.write(cmd.dump(-1, ' ', true) + "\n");
      }
      continue;
    }
    // Plain output of the worker (its libraries, its error stream).
    std::string shown = rstrip(line);
    if (!trim(shown).empty()) out << shown << "\n" << std::flush;
  }
}

WorkerOutcome run_via_worker(const SessionConfig& cfg, const Emit& emit) {
  WorkerOutcome outcome;
  namespace fs = std::filesystem;
  fs::path outdir = fs::path(cfg.output);
  std::error_code ec;
  fs::create_directories(outdir, ec);
  fs::path cfg_path = outdir / CONFIG_FILE_NAME;
  write_session_config(cfg, cfg_path.string());

  auto [vars, restore] = prepare_gpu_launch(cfg.gpu, launch_exes());
  ChildSpec launch;
  // The path is made absolute so that it does not depend on the worker's working directory.
  launch.args = {exe_path().string(), "--worker", fs::absolute(cfg_path, ec).string()};
  launch.env = vars;
  launch.detach_console = true;

  CtrlCGuard ctrl_c;
  // Clears a press left from before, which would otherwise stop this run at once.
  CtrlCGuard::reset_flag();
  std::unique_ptr<ChildProcess> child;
  try {
    child = ChildProcess::start(launch);
  } catch (const std::exception& e) {
    outcome.start_error = e.what();
    restore();
    return outcome;
  }

  std::string line;
  if (pump_worker_output(*child, emit, std::cout, std::cin, &CtrlCGuard::pressed_flag()))
    outcome.stop_requested = true;

  if (outcome.stop_requested) {
    std::cout << "\nInterrompendo... aguarde o relatório parcial." << std::endl;
    // The drain loop below watches the same flag. Left set, the first press would be taken for the
    // second and the wait abandoned.
    CtrlCGuard::reset_flag();
    bool ok = child->write(Json{{"cmd", "stop"}}.dump() + "\n");
    if (ok) {
      // The worker finishes its report; its output is drained unread so a
      // full pipe never blocks it, and a second Ctrl+C stops the waiting.
      using SC = std::chrono::steady_clock;
      // One deadline covers both the draining and the exit: if the output ends after 45 s, 15 s
      // remain for the process to finish. The remainder is clamped at zero.
      auto deadline = SC::now() + std::chrono::seconds(60);
      auto left = [&] { return std::max(0.0, std::chrono::duration<double>(deadline - SC::now()).count()); };
      ok = false;
      for (;;) {
        auto st = child->read_line(line, &CtrlCGuard::pressed_flag(), left());
        if (st == ChildProcess::ReadStatus::interrupted) {
          outcome.interrupted = true;
          break;
        }
        if (st == ChildProcess::ReadStatus::timeout) break;
        if (st == ChildProcess::ReadStatus::eof) {
          ok = child->wait(left()).has_value();
          break;
        }
      }
    }
    // Reached when the command could not be sent, time ran out, Ctrl+C came again or the worker
    // did not exit. Descendants are looked up through the worker's pid, so they are handled before
    // the worker itself is killed.
    if (!ok) {
      kill_pids(process_descendants(child->pid()), 5.0);
      child->kill();
    }
  }
  // This wait has no limit; it comes after the output has ended or after the kill, and collects
  // the exit status before the preference is restored.
  outcome.exit_code = child->wait();
  restore();
  return outcome;
}

}  // namespace orv
