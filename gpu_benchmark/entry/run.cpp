// The console's run of a session (in a worker or in this process) and the
// worker role itself.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "core/control.hpp"
#include "core/util.hpp"
#include "entry/deps.hpp"
#include "entry/progress_line.hpp"
#include "entry/run.hpp"
#include "entry/system_console.hpp"
#include "entry/worker_protocol.hpp"
#include "gpu_report/pdf.hpp"
#include "history/history.hpp"
#include "platform/child_process.hpp"
#include "session/driver.hpp"

#ifdef _WIN32
#include <io.h>
#define orv_write _write
#else
#include <unistd.h>
#define orv_write ::write
#endif

namespace orv {

namespace {

// The in-process session's control record, for the Ctrl+C hook (which
// runs in signal context: atomics and write() only).
std::atomic<Control*> g_inproc_control{nullptr};

void inproc_ctrl_c(int presses) {
  if (presses == 1) {
    if (Control* c = g_inproc_control.load()) {
      c->ctrl_c.store(true);
      c->stop.store(true);
    }
    return;
  }
  static const char msg[] = "\nInterrompido.\n";
  (void)!orv_write(1, msg, sizeof msg - 1);
  std::_Exit(0);
}

std::string diagnostic_of(const std::exception& e) { return e.what(); }

// "não foi..." -> "Não foi..." (ASCII first letter only).
std::string upper_first(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

int outcome(const Json& done, const CliOptions& opts) {
  const Json summary = done.value("summary", Json::object());
  // Counts as the worker wrote them; anything that is no count reads as none.
  auto count = [&](const char* k) -> long long {
    if (!summary.is_object()) return 0;
    auto n = parse_number(summary.value(k, Json()));
    return n && *n >= 0 && *n < 1e9 ? static_cast<long long>(*n) : 0;
  };
  std::cout << "\nResultado: " << event_text(done, "veredito") << " — " << count("passou") << " passou, "
            << count("falhou") << " falhou, " << count("ignorado") << " ignorado(s)\n";
  std::cout << "Relatório salvo em: " << event_text(done, "outdir") << "\n";
  const Json pdf = done.value("pdf", Json());
  const Json pdf_msg = done.value("pdf_msg", Json());
  if (pdf.is_string()) std::cout << "PDF: " << pdf.get<std::string>() << "\n";
  else if (pdf_msg.is_string()) std::cout << "PDF não gerado: " << pdf_msg.get<std::string>() << "\n";
  else std::cout << "PDF não gerado: desativado (--no-pdf)\n";
  std::cout.flush();
  if (!opts.no_open) {
    const Json html = done.value("html", Json());
    if (html.is_string() && !html.get<std::string>().empty()) {
      std::error_code ec;
      const auto page = utf8_path(html.get<std::string>());
      auto abs = std::filesystem::absolute(page, ec);
      open_with_system(file_uri(ec ? page : abs));
    }
  }
  return count("falhou") > 0 ? 1 : 0;
}

// The final report goes into the shop's history; one line says how (a
// history that cannot be used changes nothing else).
void record_in_history(const SessionConfig& cfg) {
  std::cout << record_finished_session(utf8_path(cfg.output), cfg.historico_db).message << std::endl;
}

}  // namespace

int run_console_session(const SessionConfig& cfg, const CliOptions& opts) {
  return run_console_session(cfg, opts, WorkerRunOptions{});
}

int run_console_session(const SessionConfig& cfg, const CliOptions& opts, const WorkerRunOptions& worker) {
  // A folder that cannot hold the report is said plainly before anything
  // runs (an --output under a file, a read-only medium, a full disk).
  if (auto bad = ensure_writable_folder(utf8_path(cfg.output))) {
    console_emit(Json{{"type", "error"}, {"text", upper_first(*bad) + "."}});
    return 1;
  }
  std::optional<Json> done;
  bool aborted = false;
  ProgressLine progress(std::cout, terminal_progress_possible(), [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  });
  Emit emit = [&done, &aborted, &progress](const Json& ev) {
    progress.before(ev);
    console_emit(ev);
    progress.after(ev);
    if (ev.value("type", std::string()) == "done") done = ev;
    if (ev.value("type", std::string()) == "aborted") aborted = true;
  };

  if (opts.inproc) {
    Control control(false);
    g_inproc_control.store(&control);
    CtrlCGuard guard;
    CtrlCGuard::set_hook(inproc_ctrl_c);
    struct Reset {
      ~Reset() {
        CtrlCGuard::set_hook(nullptr);
        g_inproc_control.store(nullptr);
      }
    } reset;
    try {
      run_session(cfg, emit, control, IMPORT_ERROR());
    } catch (const std::exception& e) {
      console_emit(Json{{"type", "error"}, {"text", last_line(diagnostic_of(e))}});
      return 1;
    }
  } else {
    WorkerOutcome w = run_via_worker(cfg, emit, worker);
    if (!w.start_error.empty()) {
      console_emit(Json{{"type", "error"}, {"text", "Não foi possível iniciar o processo de teste: " + w.start_error}});
      return 1;
    }
    if (w.interrupted) {
      std::cout << "\nInterrompido." << std::endl;
      return 0;
    }
    if (!done && w.recovered) {
      Json summary = w.recovered->summary;
      Json recovered{{"veredito", w.recovered->summary.veredito},
                     {"summary", summary},
                     {"outdir", cfg.output},
                     {"html", path_utf8(w.recovered->html)},
                     {"pdf", w.recovered->pdf ? Json(path_utf8(*w.recovered->pdf)) : Json()},
                     {"pdf_msg", cfg.pdf ? Json("não foi possível exportar o relatório recuperado") : Json()}};
      // A run that had to be rebuilt from its folder failed somewhere.
      const int status = std::max(1, outcome(recovered, opts));
      record_in_history(cfg);
      return status;
    }
    if (!done && !w.stop_requested && w.exit_code.value_or(1) != 0 && !aborted) {
      std::cout << "\nO processo de teste terminou sem concluir a sessão (código " << w.exit_code.value_or(1)
                << "). O que foi registrado até ali está em: " << cfg.output << std::endl;
      return 1;
    }
  }
  if (!done) return 0;
  const int status = outcome(*done, opts);
  record_in_history(cfg);
  return status;
}

int run_worker(const SessionConfig& cfg) {
  // Lines of libraries reach the parent whole and in order with ours.
  std::setvbuf(stdout, nullptr, _IOLBF, 1 << 14);
  // The parent may go away (terminal closed, console killed): the worker
  // then finishes the running test as interrupted and writes its report.
  survive_broken_pipes();
  // The input reader holds it until the process ends: never destroyed.
  static Control* control = new Control(true);
  start_stdin_thread(*control);
  // An event nobody can read any more means the parent is gone: stop.
  Emit emit = [](const Json& ev) {
    if (!json_emit(ev)) control->stop.store(true);
  };
  try {
    run_session(cfg, emit, *control, IMPORT_ERROR());
  } catch (const std::exception& e) {
    json_emit(Json{{"type", "error"}, {"text", diagnostic_of(e)}});
    return 1;
  } catch (...) {
    json_emit(Json{{"type", "error"}, {"text", "Falha desconhecida na sessão de teste."}});
    return 1;
  }
  return 0;
}

}  // namespace orv
