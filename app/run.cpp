// The console's run of a session (in a worker or in this process) and the
// worker role itself.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "core/app.hpp"
#include "core/control.hpp"
#include "core/errors.hpp"
#include "core/util.hpp"
#include "app/deps.hpp"
#include "app/progress_line.hpp"
#include "app/run.hpp"
#include "app/system_console.hpp"
#include "app/worker_protocol.hpp"
#include "report/pdf.hpp"
#include "report/report_files.hpp"
#include "history/history.hpp"
#include "platform/child_process.hpp"
#include "platform/writable_folder.hpp"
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
  std::_Exit(EXIT_CTRL_C);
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
  if (std::string erro = event_text(done, "erro"); !erro.empty()) {
    // The verdict above was computed; the files that carry it are missing.
    std::cout << "ERRO: o relatório não pôde ser gravado: " << erro << "\n" << std::flush;
    return EXIT_FAILED;
  }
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
  if (count("falhou") > 0) return EXIT_FAILED;
  const std::string verdict = event_text(done, "veredito");
  return verdict.rfind("APROVADO", 0) == 0 ? EXIT_APPROVED : EXIT_INCOMPLETE;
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
  if (auto bad = ensure_writable_folder(utf8_path(cfg.output), FRONT_FOLDER_PROBE_BYTES)) {
    console_emit(Json{{"type", "error"}, {"text", upper_first(*bad) + "."}});
    return EXIT_FAILED;
  }
  // A folder used again never mixes two sessions (an old record taken for
  // this run's, a crash "recovered" into the previous customer's results).
  if (!cfg.resume_done) {
    PreviousSession prev = set_aside_previous_session(utf8_path(cfg.output), time_stamp());
    if (prev.error) {
      console_emit(Json{{"type", "error"},
                        {"text", "A pasta " + cfg.output + " já tem o relatório de outra sessão, que não pôde ser "
                                 "movido para uma subpasta (" + *prev.error +
                                 "). Escolha outra pasta com --output."}});
      return EXIT_FAILED;
    }
    if (prev.moved_to) {
      std::cout << "Aviso: a pasta " << cfg.output << " já tinha o relatório de outra sessão; os arquivos dela foram "
                << "movidos para " << path_utf8(*prev.moved_to) << ".\n" << std::flush;
      // The shop's record of that session goes where its files went.
      if (auto note = follow_moved_session(utf8_path(cfg.output), *prev.moved_to, cfg.historico_db))
        std::cout << *note << "\n" << std::flush;
    }
  }
  std::optional<Json> done;
  bool aborted = false, planned = false, errored = false;
  ProgressLine progress(std::cout, terminal_progress_possible(), [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  });
  Emit emit = [&](const Json& ev) {
    progress.before(ev);
    console_emit(ev);
    progress.after(ev);
    const std::string type = event_text(ev, "type");
    if (type == "done") done = ev;
    if (type == "aborted") aborted = true;
    if (type == "plan") planned = true;
    if (type == "error") errored = true;
  };
  // After a Ctrl+C, whatever the partial report says, the run was stopped.
  auto finish = [&](int status, bool ctrl_c) { return ctrl_c ? EXIT_CTRL_C : status; };
  // A final report that reached its folder goes into the shop's history.
  auto finish_done = [&](const Json& d, bool ctrl_c) {
    const int status = outcome(d, opts);
    if (event_text(d, "erro").empty()) record_in_history(cfg);
    return finish(status, ctrl_c);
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
      run_session(cfg, emit, control, opengl_load_error());
    } catch (const FolderUnusable& e) {
      console_emit(worker_error_event(e));
      return finish(EXIT_FAILED, control.ctrl_c.load());
    } catch (const std::exception& e) {
      console_emit(Json{{"type", "error"}, {"text", last_line(diagnostic_of(e))}});
      return finish(EXIT_FAILED, control.ctrl_c.load());
    }
    if (done) return finish_done(*done, control.ctrl_c.load());
    if (aborted) return finish(EXIT_INCOMPLETE, control.ctrl_c.load());
    return finish(!planned && errored ? EXIT_USAGE : EXIT_FAILED, control.ctrl_c.load());
  } else {
    WorkerOutcome w = run_via_worker(cfg, emit, worker);
    if (!w.start_error.empty()) {
      console_emit(Json{{"type", "error"}, {"text", "Não foi possível iniciar o processo de teste: " + w.start_error}});
      return 1;
    }
    if (w.interrupted) {
      std::cout << "\nInterrompido." << std::endl;
      return EXIT_CTRL_C;
    }
    const bool ctrl_c = w.stop_requested;
    if (done) return finish_done(*done, ctrl_c);
    if (w.recovered) {
      Json summary = w.recovered->summary;
      Json recovered{{"veredito", w.recovered->summary.veredito},
                     {"summary", summary},
                     {"outdir", cfg.output},
                     {"html", path_utf8(w.recovered->html)},
                     {"pdf", w.recovered->pdf ? Json(path_utf8(*w.recovered->pdf)) : Json()},
                     {"pdf_msg", cfg.pdf ? Json("não foi possível exportar o relatório recuperado") : Json()}};
      // The rebuilt report says what happened: a test the worker died in
      // FALHOU, tests it never reached left the run INCOMPLETO, and a death
      // after the last test is an observation; the status follows it.
      const int status = outcome(recovered, opts);
      record_in_history(cfg);
      return finish(status, ctrl_c);
    }
    if (aborted) return finish(EXIT_INCOMPLETE, ctrl_c);
    // The plan selected nothing: the worker said so and ran no test.
    if (!planned && errored && w.exit_code.value_or(1) == 0) return EXIT_USAGE;
    std::cout << "\nO processo de teste terminou sem concluir a sessão (código " << w.exit_code.value_or(1)
              << "). O que foi registrado até ali está em: " << cfg.output << std::endl;
    return finish(EXIT_FAILED, ctrl_c);
  }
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
  int status = 0;
  try {
    run_session(cfg, emit, *control, opengl_load_error());
  } catch (const std::exception& e) {
    json_emit(worker_error_event(e));
    status = 1;
  } catch (...) {
    json_emit(Json{{"type", "error"}, {"text", "Falha desconhecida na sessão de teste."}});
    status = 1;
  }
  // Every event reaches the parent before the process ends (a parent that
  // went away breaks the stream, which ends the wait).
  flush_events();
  return status;
}

}  // namespace orv
