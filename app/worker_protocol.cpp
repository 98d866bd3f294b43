#include "app/worker_protocol.hpp"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/errors.hpp"
#include "core/event_queue.hpp"
#include "core/format.hpp"
#include "core/line_splitter.hpp"
#include "core/session_config_io.hpp"
#include "core/util.hpp"
#include "platform/child_process.hpp"
#include "platform/process.hpp"
#include "session/launch.hpp"
#include "session/crash_events.hpp"
#include "session/recovery.hpp"
#include "session/supervisor.hpp"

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
std::string pad_right(const std::string& s, std::size_t width) {
  std::size_t n = utf8_length(s);
  return n >= width ? s : s + std::string(width - n, ' ');
}


}  // namespace

std::string event_line(const Json& ev) { return "@@" + dump_json(ev); }

Json worker_error_event(const std::exception& e) {
  if (dynamic_cast<const FolderUnusable*>(&e)) {
    std::string text = e.what();
    // "não foi possível..." starts the sentence (ASCII first letter only).
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return Json{{"type", "error"}, {"text", text + "."}, {"pasta", true}};
  }
  return Json{{"type", "error"}, {"text", e.what()}};
}

bool json_emit(const Json& ev) {
  std::string line = event_line(ev);
  line += '\n';
  // Ticks only show progress: the one kind of line a blocked reader may lose.
  return queue_event_line(std::move(line), event_text(ev, "type") == "tick");
}

void flush_events() { flush_event_lines(); }

std::string test_start_text(const Json& ev) {
  return "[" + event_text(ev, "idx") + "/" + event_text(ev, "total") + "] " + event_text(ev, "name") + " ... ";
}

void console_emit(const Json& ev) { console_emit(ev, std::cout); }

void console_emit(const Json& ev, std::ostream& out) {
  const std::string type = event_text(ev, "type");
  if (type == "init") {
    out << "GPU (OpenGL): " << event_text(ev, "gpu") << " | " << event_text(ev, "gl") << "\n";
    // Present when the run goes on although the card itself is not tested.
    if (std::string aviso = event_text(ev, "aviso"); !aviso.empty()) out << "AVISO: " << aviso << "\n";
  } else if (type == "plan") {
    const Json segs = ev.value("segments", Json::array());
    out << "Plano: " << (segs.is_array() ? segs.size() : 0) << " segmentos em " << event_text(ev, "rounds")
        << " rodada(s)\n";
    if (segs.is_array()) {
      int i = 0;
      for (const auto& s : segs) {
        ++i;
        std::optional<double> dur = s.is_object() ? parse_number(s.value("dur", Json())) : std::nullopt;
        out << "  " << fmt::format("{:>2}", i) << ". " << pad_right(s.is_object() ? event_text(s, "name") : "", 50)
            << " " << format_duration(dur) << "\n";
      }
    }
  } else if (type == "test_start") {
    out << test_start_text(ev);
  } else if (type == "test_end") {
    out << event_text(ev, "line") << "\n";
    std::string erro = event_text(ev, "erro");
    if (!erro.empty()) out << "    " << erro << "\n";
  } else if (type == "error") {
    out << "ERRO: " << event_text(ev, "text") << "\n";
  } else if (type == "hung") {
    out << "\n" << hung_event_message(ev) << "\n";
  } else if (type == "aborted") {
    out << "\nTESTE CANCELADO: " << event_text(ev, "reason") << "\n";
  }
  out.flush();
}

bool apply_control_line(Control& control, std::string_view line) {
  auto j = try_parse_json(line);
  if (!j || !j->is_object()) return false;
  auto cmd = j->find("cmd");
  if (cmd == j->end() || !cmd->is_string()) return false;
  const auto& c = cmd->get_ref<const std::string&>();
  if (c == "stop") {
    control.stop.store(true);
  } else if (c == "finish_external") {
    control.finish_ext.store(true);
  } else if (c == "score") {
    auto v = j->find("value");
    std::string value;
    if (v != j->end() && !v->is_null()) value = v->is_string() ? v->get<std::string>() : dump_json(*v);
    control.push_score(std::move(value));
  } else {
    return false;
  }
  return true;
}

void read_control_stream(Control& control, int fd, const std::function<void(const std::string&)>& log) {
  auto take = [&](const std::string& line, bool cut) {
    if (cut) {
      if (log) log(fmt::format("Comando ignorado: linha com mais de {} bytes.", MAX_CONTROL_LINE_BYTES));
    } else if (!apply_control_line(control, line) && !trim(line).empty() && log) {
      // Enough of the line to recognise it, never a screenful.
      log("Comando ignorado: " + utf8_replace_invalid(line.size() > 200 ? line.substr(0, 200) + "…" : line));
    }
  };
  // Plain descriptor reads: a reader blocked here holds no stdio lock, so
  // the worker's exit never waits on it.
  LineSplitter lines(MAX_CONTROL_LINE_BYTES);
  std::string line;
  bool cut = false;
  char buf[4096];
  for (;;) {
    auto n = orv_read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    lines.feed(std::string_view(buf, static_cast<std::size_t>(n)));
    while (lines.next(line, &cut)) take(line, cut);
  }
  if (lines.rest(line, &cut)) take(line, cut);
  // The parent closed the pipe or died: finish the running test and write
  // the final report instead of running on unattended.
  control.stop.store(true);
}

void start_stdin_thread(Control& control) {
  std::thread([&control] {
    // Said through the event stream's own queue, as a plain line: the parent
    // shows it (the console) or passes over it (the window), and no event
    // line is ever split by it.
    read_control_stream(control, orv_fileno(stdin),
                        [](const std::string& msg) { queue_event_line(msg + "\n", false); });
  }).detach();
}

BackgroundLineReader::BackgroundLineReader(ChildProcess& child) {
  thread_ = std::thread([this, &child] {
    std::string line;
    for (;;) {
      auto st = child.read_line(line);
      std::lock_guard lk(mu_);
      if (st != ChildProcess::ReadStatus::line) {
        eof_ = true;
        ready_.notify_all();
        return;
      }
      lines_.push_back(std::move(line));
      ready_.notify_all();
    }
  });
}

BackgroundLineReader::~BackgroundLineReader() {
  if (thread_.joinable()) thread_.join();
}

namespace {

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The reader below looks at least this often; a longer gap between two
// looks is time this process was not running.
constexpr auto LOOK_EVERY = std::chrono::milliseconds(100);
constexpr double LONGEST_LOOK_GAP_S = 1.0;
// A silence that seems past its limit waits this long for the reader thread
// to hand over what the pipe already holds (it had no processor either
// while this process was stopped) before it is a verdict.
constexpr auto READER_MOMENT = std::chrono::seconds(1);

}  // namespace

ChildProcess::ReadStatus BackgroundLineReader::read_line(std::string& line, const std::atomic<bool>* interrupt,
                                                         double timeout) {
  SilenceWatch silence(LONGEST_LOOK_GAP_S);
  silence.heard(steady_seconds());
  std::unique_lock lk(mu_);
  for (;;) {
    if (!lines_.empty()) {
      line = std::move(lines_.front());
      lines_.pop_front();
      return ChildProcess::ReadStatus::line;
    }
    if (eof_) return ChildProcess::ReadStatus::eof;
    if (interrupt && interrupt->load()) return ChildProcess::ReadStatus::interrupted;
    if (timeout >= 0) {
      const auto verdict = silence.look(steady_seconds(), timeout);
      if (verdict == SilenceWatch::Verdict::silent) return ChildProcess::ReadStatus::timeout;
      if (verdict == SilenceWatch::Verdict::seems_silent) {
        ready_.wait_for(lk, READER_MOMENT, [this] { return !lines_.empty() || eof_; });
        continue;
      }
    }
    ready_.wait_for(lk, LOOK_EVERY);
  }
}

PumpEnd pump_worker_output(BackgroundLineReader& lines, ChildProcess& child, const Emit& emit, std::ostream& out,
                           std::istream& answers, const std::atomic<bool>* interrupt,
                           const std::function<double()>& silence_limit) {
  std::string line;
  for (;;) {
    auto st = lines.read_line(line, interrupt, silence_limit ? silence_limit() : -1);
    if (st == ChildProcess::ReadStatus::eof) return PumpEnd::eof;
    if (st == ChildProcess::ReadStatus::interrupted) return PumpEnd::interrupted;
    if (st == ChildProcess::ReadStatus::timeout) return PumpEnd::silent;
    line = utf8_replace_invalid(line);
    if (auto ev = parse_event_line(line)) {
      emit(*ev);
      if (event_text(*ev, "type") == "ask_score") {
        out << "\n" << fmt::format(fmt::runtime(SCORE_PROMPT), event_text(*ev, "tool")) << std::flush;
        std::string answer;
        if (!std::getline(answers, answer)) answer.clear();
        Json cmd{{"cmd", "score"}, {"value", trim(answer)}};
        child.write(cmd.dump(-1, ' ', true) + "\n");
      }
      continue;
    }
    // Plain output of the worker (its libraries, its error stream).
    std::string shown = rstrip(line);
    if (!trim(shown).empty()) out << shown << "\n" << std::flush;
  }
}

namespace {

// One worker from start to exit: its events go to `emit`, plain output is
// printed, Ctrl+C becomes a stop request. Gives the exit status, or nullopt
// when the worker could not be started (`outcome.start_error` then says why).
std::optional<int> follow_one_worker(const SessionConfig& cfg, const Emit& emit, const std::filesystem::path& exe,
                                     double silence_limit, WorkerOutcome& outcome) {
  namespace fs = std::filesystem;
  fs::path outdir = utf8_path(cfg.output);
  std::error_code ec;
  fs::create_directories(outdir, ec);
  fs::path cfg_path = outdir / CONFIG_FILE_NAME;
  try {
    write_session_config(cfg, path_utf8(cfg_path));
  } catch (const std::exception& e) {
    // A full disk or a folder gone read-only, at the start or at a relaunch.
    outcome.start_error = e.what();
    outcome.cannot_write = true;
    return std::nullopt;
  }

  auto [vars, restore] = prepare_gpu_launch(cfg.gpu, launch_exes());
  ChildSpec launch;
  launch.args = {path_utf8(exe), "--worker", path_utf8(fs::absolute(cfg_path, ec))};
  launch.env = vars;
  launch.detach_console = true;

  std::unique_ptr<ChildProcess> child;
  try {
    child = ChildProcess::start(launch);
  } catch (const std::exception& e) {
    outcome.start_error = e.what();
    restore();
    return std::nullopt;
  }

  // The worker's pipe is emptied on a thread of its own, so that a console
  // whose printing blocks never stalls it.
  BackgroundLineReader lines(*child);
  bool said_done = false;
  Emit follow = [&](const Json& ev) {
    const std::string type = event_text(ev, "type");
    said_done = said_done || type == "done" || type == "aborted";
    emit(ev);
  };
  auto end_tree = [&] {
    end_process_tree(child->pid(), 5.0);
    child->kill();
  };
  // Before its last event even the worker's quietest phase (the PDF) is
  // shorter than the silence limit; after it, the worker only cleans up.
  const PumpEnd end = pump_worker_output(lines, *child, follow, std::cout, std::cin, &CtrlCGuard::pressed_flag(),
                                         [&] { return said_done ? WORKER_EXIT_GRACE_S : silence_limit; });
  if (end == PumpEnd::interrupted) outcome.stop_requested = true;
  if (end == PumpEnd::silent) {
    if (!said_done) std::cout << "\n" << silent_worker_message(silence_limit) << std::endl;
    end_tree();
  }

  if (outcome.stop_requested && child->running()) {
    std::cout << "\nInterrompendo... aguarde o relatório parcial." << std::endl;
    CtrlCGuard::reset_flag();
    bool ok = child->write(Json{{"cmd", "stop"}}.dump() + "\n");
    if (ok) {
      // The worker finishes its report; its events still count (its "done"
      // carries the partial report) and a second Ctrl+C stops the waiting.
      // A worker that stays silent is ended after a minute; one that
      // answered is let finish its report and PDF, so that no kill lands
      // in the middle of them.
      using SC = std::chrono::steady_clock;
      auto deadline = SC::now() + std::chrono::seconds(60);
      auto left = [&] { return std::max(0.0, std::chrono::duration<double>(deadline - SC::now()).count()); };
      ok = false;
      std::string line;
      for (;;) {
        auto st = lines.read_line(line, &CtrlCGuard::pressed_flag(), left());
        if (st == ChildProcess::ReadStatus::interrupted) {
          outcome.interrupted = true;
          break;
        }
        if (st == ChildProcess::ReadStatus::timeout) break;
        if (st == ChildProcess::ReadStatus::eof) {
          ok = child->wait(std::max(left(), WORKER_EXIT_GRACE_S)).has_value();
          break;
        }
        if (auto ev = parse_event_line(utf8_replace_invalid(line))) follow(*ev);
        const double more = said_done ? WORKER_EXIT_GRACE_S : silence_limit;
        deadline = SC::now() + std::chrono::duration_cast<SC::duration>(std::chrono::duration<double>(more));
      }
    }
    if (!ok) end_tree();
  }
  int code = child->wait().value_or(1);
  restore();
  return code;
}

// The relaunch pause; a Ctrl+C ends it early and turns into a stop request.
void relaunch_pause(double seconds, WorkerOutcome& outcome) {
  using SC = std::chrono::steady_clock;
  const auto until = SC::now() + std::chrono::duration<double>(seconds);
  while (SC::now() < until) {
    if (CtrlCGuard::pressed_flag().load()) {
      CtrlCGuard::reset_flag();
      outcome.stop_requested = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

WorkerOutcome run_via_worker(const SessionConfig& cfg, const Emit& emit, const WorkerRunOptions& options) {
  WorkerOutcome outcome;
  const std::filesystem::path exe = options.exe.empty() ? exe_path() : options.exe;
  RunSupervisor sup;
  sup.begin_run();
  CrashEvents system_log;
  Emit follow = [&](const Json& ev) {
    sup.observe(ev);
    system_log.observe(ev);
    emit(ev);
  };
  std::ostream& out = std::cout;
  const std::filesystem::path outdir = utf8_path(cfg.output);

  CtrlCGuard ctrl_c;
  CtrlCGuard::reset_flag();
  std::optional<int> resume = cfg.resume_done;
  for (;;) {
    SessionConfig run_cfg = cfg;
    run_cfg.resume_done = resume;
    std::optional<int> code = follow_one_worker(run_cfg, follow, exe, options.silence_limit, outcome);
    if (!code) {
      // The first worker not starting is the caller's to say; a relaunch
      // that fails ends like a worker that died.
      if (sup.restarts() == 0) return outcome;
      out << "Não foi possível reiniciar o processo de teste: " << outcome.start_error << std::endl;
      // A folder that takes no configuration takes no worker either.
      if (outcome.cannot_write) sup.folder_refused(outcome.start_error);
      outcome.start_error.clear();
      code = 1;
    }
    outcome.exit_code = code;
    if (outcome.interrupted) return outcome;
    if (outcome.stop_requested) sup.request_stop();

    ExitPlan step = sup.on_exit(*code);
    if (step.step == ExitStep::record_crash) {
      out << "\n" << crash_during_test_message(step.test_name) << std::endl;
      std::optional<RecoveryResult> rec;
      try {
        rec = recover_crashed(outdir, step.test, step.last_t, *code, {}, false, system_log.since_start());
      } catch (const std::exception& e) {
        out << "Falha ao registrar o teste interrompido: " << e.what() << std::endl;
      }
      step = sup.after_crash_recorded(rec.has_value());
    }
    if (step.step == ExitStep::finished) return outcome;
    if (step.step == ExitStep::relaunch) {
      sup.relaunched();
      out << fmt::format("Reiniciando o processo de teste ({} de {}) para continuar a partir do teste {}…",
                         sup.restarts(), MAX_RELAUNCHES, step.resume_done + 1)
          << std::endl;
      relaunch_pause(options.relaunch_pause, outcome);
      if (!outcome.stop_requested) {
        resume = step.resume_done;
        continue;
      }
      // Stopped during the pause: the run ends here, with the report made
      // final from what was recorded.
      step = sup.stopped_before_relaunch(step);
    }
    out << "\n" << (step.folder_refused ? folder_refused_message() : final_recovery_message(*code)) << std::endl;
    try {
      auto rec = recover_crashed(outdir, step.test, step.last_t, *code, step.remaining, cfg.pdf,
                                 step.test ? system_log.since_start() : std::vector<SystemEvent>{}, notes_for(step));
      if (rec) {
        outcome.recovered = RecoveredReport{rec->html, rec->pdf, rec->summary};
      }
    } catch (const std::exception& e) {
      out << "Falha ao gerar o relatório recuperado: " << e.what() << std::endl;
    }
    return outcome;
  }
}

}  // namespace orv
