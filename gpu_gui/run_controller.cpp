#include "gpu_gui/run_controller.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <ctime>
#include <thread>

#include "core/format.hpp"
#include "core/session_config_io.hpp"
#include "core/util.hpp"
#include "gpu_gui/gui_files.hpp"
#include "report/report_files.hpp"
#include "platform/child_process.hpp"
#include "platform/process.hpp"
#include "platform/writable_folder.hpp"
#include "history/history.hpp"
#include "session/crash_events.hpp"
#include "session/recovery.hpp"

namespace orv {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The status line for a folder the worker could not use: its message names
// the whole folder (the log shows it), the line keeps only the reason,
// which comes after the last ": ".
QString folder_status(const std::string& error) {
  const auto at = error.rfind(": ");
  const std::string reason = at == std::string::npos ? error : error.substr(at + 2);
  return q("Não foi possível gravar o relatório: " + reason);
}

QString qpath(const std::filesystem::path& p) { return QString::fromStdString(path_utf8(p)); }

// A missing key and a value that does not parse as a number both give the fallback, so handle()
// can calculate without checking.
double number_of(const Json& ev, const char* key, double fallback = 0) {
  auto it = ev.find(key);
  return it == ev.end() ? fallback : parse_number(*it).value_or(fallback);
}

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

// An empty text counts as no path, which leaves the optional unset and not pointing at an empty
// name.
std::optional<std::filesystem::path> path_of(const Json& ev, const char* key) {
  std::string s = event_text(ev, key);
  if (s.empty()) return std::nullopt;
  return utf8_path(s);
}

}  // namespace

SessionConfig window_session_config(const RunRequest& req, const GuiOptions& opts,
                                    const std::filesystem::path& outdir) {
  SessionConfig c;
  c.modo = "cliente";
  c.arquivo = path_utf8(outdir.filename());
  c.gpu = req.gpu;
  c.total_seconds = opts.profile_seconds.value_or(req.minutes * 60.0);
  c.focus = "equilibrado";
  c.rounds = 0;
  for (const auto& id : opts.tests.value_or(basic_tests())) c.tests.push_back({id, 1.0});
  c.external_tools = Json::array();
  c.verify = true;
  c.pdf = opts.pdf.value_or(true);
  c.fullscreen = req.resolution == "Tela cheia";
  c.width = 1280;
  c.height = 720;
  if (!c.fullscreen) {
    auto x = req.resolution.find('x');
    if (x != std::string::npos) {
      c.width = std::stoi(req.resolution.substr(0, x));
      c.height = std::stoi(req.resolution.substr(x + 1));
    }
  }
  if (opts.test_window) {
    c.width = opts.test_window->first;
    c.height = opts.test_window->second;
  }
  c.intensity = req.intensity;
  c.hud = true;
  std::vector<std::string> labels;
  for (const auto& g : req.gpus) labels.push_back(g.label);
  c.gpus = labels;
  c.output = path_utf8(outdir);
  c.allow_software_renderer = opts.allow_software_renderer;
  c.historico_db = opts.history_db;
  return c;
}

RunController::RunController(const GuiOptions& options, QObject* parent) : QObject(parent), opts_(options) {
  // A worker wedged as a whole (its own watchdog too) writes nothing more;
  // the window notices and ends it, and the exit is handled like a crash.
  silence_timer_.setInterval(std::min(1000, std::max(50, opts_.silence_limit_ms / 4)));
  connect(&silence_timer_, &QTimer::timeout, this, [this] {
    if (!proc_ || proc_->state() == QProcess::NotRunning) return;
    const bool said_done = sup_.finished();
    const qint64 limit = said_done ? static_cast<qint64>(WORKER_EXIT_GRACE_S * 1000) : opts_.silence_limit_ms;
    if (since_output_.elapsed() < limit) return;
    if (!said_done) emit log_line(q(silent_worker_message(opts_.silence_limit_ms / 1000.0)), "bad");
    since_output_.restart();
    force_kill(proc_);
  });
}

RunController::~RunController() {
  if (proc_) {
    // Disconnected before the kill, so the end of the process does not call back into an object
    // being destroyed.
    proc_->disconnect(this);
    if (proc_->state() != QProcess::NotRunning) force_kill(proc_);
  }
  restore_pref();
}

qint64 RunController::worker_pid() const { return proc_ ? proc_->processId() : 0; }

bool RunController::start(const RunRequest& req) {
  if (running()) return false;
  namespace fs = std::filesystem;
  const fs::path docs = opts_.documents ? utf8_path(*opts_.documents) : documents_dir();
  const QDateTime now = QDateTime::currentDateTime();
  std::tm local{};
  local.tm_year = now.date().year() - 1900;
  local.tm_mon = now.date().month() - 1;
  local.tm_mday = now.date().day();
  local.tm_hour = now.time().hour();
  local.tm_min = now.time().minute();
  local.tm_sec = now.time().second();
  const fs::path outdir = docs / "Orvalen_Teste_GPU" / utf8_path(run_folder_name(req.gpu ? req.gpu->name : "", local));
  if (auto bad = ensure_writable_folder(outdir, FRONT_FOLDER_PROBE_BYTES)) {
    opts_.prompts->error("Erro", "Não foi possível criar a pasta do relatório:\n" + q(*bad));
    return false;
  }
  // Two runs started within the same second share the folder name: the
  // earlier one's files move aside rather than mix with this run's.
  const PreviousSession prev = set_aside_previous_session(outdir, time_stamp());
  if (prev.error) {
    opts_.prompts->error("Erro", "Não foi possível preparar a pasta do relatório:\n" + qpath(outdir) + "\n" +
                                     q(*prev.error));
    return false;
  }
  if (prev.moved_to) {
    // The shop's record of that session goes where its files went; the
    // database (and a wait for another program's write) stays off the UI
    // thread.
    QPointer<RunController> self(this);
    std::thread([self, outdir, to = *prev.moved_to, db = opts_.history_db] {
      const auto note = follow_moved_session(outdir, to, db);
      if (!note) return;
      QMetaObject::invokeMethod(
          qApp, [self, note] {
            if (self) emit self->log_line(q(*note), "warn");
          },
          Qt::QueuedConnection);
    }).detach();
  }
  cfg_run_ = window_session_config(req, opts_, outdir);
  outdir_ = outdir;
  last_html_.reset();
  last_pdf_.reset();
  sup_.begin_run();
  system_log_ = std::make_shared<CrashEvents>();
  recovering_ = false;
  if (!launch_worker(std::nullopt)) return false;

  running_ = true;
  emit run_started();
  emit test_progress(0);
  emit overall_progress(0);
  emit status_changed("Iniciando…");
  emit description_changed("");
  emit fps_text("");
  emit overall_text("");
  set_buttons(true);
  emit log_line("O relatório será salvo em: " + qpath(outdir), "acc");
  return true;
}

bool RunController::launch_worker(std::optional<int> resume_done) {
  namespace fs = std::filesystem;
  SessionConfig cfg = cfg_run_;
  cfg.resume_done = resume_done;
  const fs::path cfg_path = *outdir_ / CONFIG_FILE_NAME;
  try {
    write_session_config(cfg, path_utf8(cfg_path));
  } catch (const std::exception& e) {
    opts_.prompts->error("Erro", "Não foi possível iniciar o teste:\n" + q(e.what()));
    // A folder that takes no configuration takes no worker either.
    sup_.folder_refused(e.what());
    return false;
  }
  auto [vars, restore] = prepare_gpu_launch(cfg.gpu, launch_exes());
  restore_pref_ = restore;

  const QString exe = opts_.worker_exe.isEmpty() ? qpath(exe_path()) : opts_.worker_exe;
  auto* proc = new QProcess(this);
  proc->setProcessChannelMode(QProcess::MergedChannels);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const auto& [k, v] : vars) env.insert(q(k), q(v));
  proc->setProcessEnvironment(env);
  proc->setWorkingDirectory(QFileInfo(exe).absolutePath());
  ++generation_;
  lines_ = LineSplitter(MAX_CHILD_LINE_BYTES);
  proc_ = proc;
  connect(proc, &QProcess::readyReadStandardOutput, this, [this, proc] {
    if (proc == proc_) on_output();
  });
  connect(proc, &QProcess::finished, this, [this, proc](int code, QProcess::ExitStatus st) {
    if (proc != proc_) return;
    on_finished(code, st);
  });
  // Queued: on some systems the failure is reported from inside start(),
  // before the caller has marked the run as going.
  connect(
      proc, &QProcess::errorOccurred, this,
      [this, proc](QProcess::ProcessError err) {
        if (proc == proc_ && err == QProcess::FailedToStart) on_error(err);
      },
      Qt::QueuedConnection);
  proc->start(exe, {"--worker", qpath(fs::absolute(cfg_path))});
  since_output_.start();
  silence_timer_.start();
  return true;
}

void RunController::on_error(QProcess::ProcessError) {
  // The worker never ran: the run does not begin (or a relaunch ends it).
  const QString why = proc_ ? proc_->errorString() : QString();
  // Qt emits no finished signal for a process that never started, so the clean-up of on_finished
  // is done here as well. The error text was read first because the process object is given up
  // here.
  if (proc_) proc_->deleteLater();
  proc_ = nullptr;
  restore_pref();
  running_ = false;
  if (sup_.restarts() > 0) {
    // A relaunch that cannot start is a dead worker, as the console sees
    // it: the report is rebuilt from what the earlier workers collected.
    emit log_line("Não foi possível reiniciar o teste: " + why, "bad");
    carry_out(sup_.on_exit(1));
    return;
  }
  opts_.prompts->error("Erro", "Não foi possível iniciar o teste:\n" + why);
  emit status_changed("Pronto para iniciar.");
  set_buttons(false);
  emit run_ended();
}

void RunController::on_output() {
  if (!proc_) return;
  const QByteArray got = proc_->readAllStandardOutput();
  if (!got.isEmpty()) {
    since_output_.restart();
    if (sup_.stopping()) answered_stop_ = true;
  }
  lines_.feed(std::string_view(got.constData(), static_cast<std::size_t>(got.size())));
  // Lines that are not protocol (a library's message, a crash trace) are
  // not shown to the customer.
  std::string line;
  while (lines_.next(line))
    if (auto ev = parse_event_line(utf8_replace_invalid(line))) handle(*ev);
}

void RunController::on_finished(int code, QProcess::ExitStatus st) {
  silence_timer_.stop();
  on_output();
  std::string line;
  if (lines_.rest(line))
    if (auto ev = parse_event_line(utf8_replace_invalid(line))) handle(*ev);
#ifndef _WIN32
  // A signal N is reported as 128 + N, as a shell does.
  if (st == QProcess::CrashExit) code = 128 + code;
#else
  (void)st;
#endif
  if (proc_) proc_->deleteLater();
  proc_ = nullptr;
  on_worker_exit(code);
}

void RunController::handle(const Json& ev) {
  sup_.observe(ev);
  system_log_->observe(ev);
  const std::string type = event_text(ev, "type");
  if (type == "init") {
    emit log_line("OpenGL: " + q(event_text(ev, "gpu")), "acc");
    if (std::string aviso = event_text(ev, "aviso"); !aviso.empty()) emit log_line("AVISO: " + q(aviso), "warn");
  } else if (type == "plan") {
    emit log_line(QString("Plano: %1 etapas, cerca de %2")
                      .arg(sup_.plan().size())
                      .arg(q(format_duration(sup_.total_planned()))),
                  "acc");
  } else if (type == "test_start") {
    const std::string name = event_text(ev, "name");
    emit status_changed(QString("Teste %1/%2: %3").arg(q(event_text(ev, "idx")), q(event_text(ev, "total")), q(name)));
    emit description_changed(q(event_text(ev, "desc")));
    emit test_progress(0);
    emit fps_text("");
    emit log_line("▶ " + q(name) + " (" + q(format_duration(number_of(ev, "dur"))) + ")", "acc");
  } else if (type == "tick") {
    const double el = number_of(ev, "elapsed");
    const double dur = std::max(number_of(ev, "dur"), 1.0);
    emit test_progress(static_cast<int>(std::min(100.0, el / dur * 100)));
    double done = std::min(el, dur);
    const auto& plan = sup_.plan();
    for (int i = 0; i + 1 < sup_.seg_idx() && i < static_cast<int>(plan.size()); ++i)
      done += plan[static_cast<std::size_t>(i)].dur;
    const double total = std::max(sup_.total_planned(), 1.0);
    emit overall_progress(static_cast<int>(std::min(100.0, done / total * 100)));
    emit overall_text(q(format_duration(done) + " de " + format_duration(total) + " · restam cerca de " +
                        format_duration(std::max(0.0, total - done))));
    auto fps = ev.find("fps");
    if (fps != ev.end() && parse_number(*fps))
      emit fps_text(QString("FPS atual: %1").arg(*parse_number(*fps), 0, 'f', 1));
    else
      emit fps_text(q("Etapa: " + format_duration(el) + " / " + format_duration(dur)));
  } else if (type == "test_end") {
    const std::string status = event_text(ev, "status");
    QString mark = "⚠", tag = "warn";
    if (status == "PASSOU") mark = "✔", tag = "ok";
    else if (status == "FALHOU") mark = "✖", tag = "bad";
    emit log_line(mark + " " + q(event_text(ev, "name")) + ": " + q(event_text(ev, "line")), tag);
    if (std::string erro = event_text(ev, "erro"); !erro.empty()) emit log_line("    " + q(erro), "bad");
  } else if (type == "done") {
    last_html_ = path_of(ev, "html");
    last_pdf_ = path_of(ev, "pdf");
    const std::string v = event_text(ev, "veredito");
    emit status_changed("Concluído: " + q(v));
    emit test_progress(100);
    emit overall_progress(100);
    emit log_line("Concluído: " + q(v), starts_with(v, "APROVADO") ? "ok" : "bad");
    // The verdict stands; its files could not be written (no report to open
    // and nothing to record).
    if (std::string erro = event_text(ev, "erro"); !erro.empty())
      emit log_line("ERRO: o relatório não pôde ser gravado: " + q(erro), "bad");
    else
      record_history();
  } else if (type == "aborted") {
    const std::string reason = event_text(ev, "reason");
    // Without a title the refusal is the wrong-card one.
    const std::string title = event_text(ev, "title");
    emit status_changed(title.empty() ? QString("Teste cancelado: o OpenGL abriu em outra placa") : q(title));
    emit log_line("TESTE CANCELADO: " + q(first_line(reason)), "bad");
    const QString box = title.empty() ? QString("Placa de vídeo incorreta") : QString("Placa de vídeo não testada");
    QTimer::singleShot(50, this, [this, reason, box] { opts_.prompts->warning(box, q(reason)); });
  } else if (type == "error") {
    emit log_line("ERRO: " + q(trim(last_line(event_text(ev, "text")))), "bad");
  } else if (type == "hung") {
    emit log_line(q(hung_event_message(ev)), "bad");
  }
  emit event_handled(q(type));
}

void RunController::on_worker_exit(int code) {
  restore_pref();
  const bool was_running = running_;
  running_ = false;
  if (sup_.finished()) {
    if (ExitPlan plan = sup_.on_exit(code); plan.step != ExitStep::finished) {
      carry_out(plan);
      return;
    }
    set_buttons(false);
    if (sup_.stopping()) {
      emit status_changed("Interrompido — relatório parcial gerado");
    } else if (last_html_) {
      open_report();
    }
    emit run_ended();
    return;
  }
  if (!was_running) return;
  carry_out(sup_.on_exit(code));
}

void RunController::carry_out(ExitPlan plan) {
  switch (plan.step) {
    case ExitStep::finished:
      set_buttons(false);
      // The worker could not use the folder (its reason is in the log).
      if (sup_.folder_error()) emit status_changed(folder_status(*sup_.folder_error()));
      emit run_ended();
      return;
    case ExitStep::record_crash: {
      emit log_line(q(crash_during_test_message(plan.test_name)), "bad");
      running_ = true;
      recovering_ = true;
      // The report files are rewritten off the UI thread; the answer comes
      // back through the event loop.
      QPointer<RunController> self(this);
      const auto outdir = *outdir_;
      work_.run([self, outdir, plan, log = system_log_] {
        bool recorded = false;
        try {
          recorded =
              recover_crashed(outdir, plan.test, plan.last_t, plan.code, {}, false, log->since_start()).has_value();
        } catch (...) {
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, recorded] {
              if (!self || self->finish_recovery()) return;
              self->running_ = false;
              self->carry_out(self->sup_.after_crash_recorded(recorded));
            },
            Qt::QueuedConnection);
      });
      return;
    }
    case ExitStep::relaunch:
      sup_.relaunched();
      running_ = true;
      pending_relaunch_ = plan;
      emit status_changed("Reiniciando o teste…");
      {
        const int gen = generation_;
        QTimer::singleShot(opts_.relaunch_pause_ms, this, [this, gen, plan] {
          if (gen != generation_ || !running_) return;
          pending_relaunch_.reset();
          if (!launch_worker(plan.resume_done)) {
            running_ = false;
            carry_out(sup_.on_exit(1));
          }
        });
      }
      return;
    case ExitStep::final_recovery:
      final_recovery(plan);
      return;
  }
}

void RunController::final_recovery(const ExitPlan& plan) {
  // Still a run until the report is written: no new start meanwhile, and
  // nothing left that "Parar" could stop.
  recovering_ = true;
  set_buttons(true);
  const bool stopped = sup_.stopping();
  if (stopped) {
    emit status_changed("Parando… gerando o relatório parcial…");
  } else if (plan.folder_refused) {
    emit log_line(q(folder_refused_message()), "bad");
    emit status_changed(folder_status(*sup_.folder_error()));
  } else {
    emit log_line(q(final_recovery_message(plan.code)), "bad");
    emit status_changed("Falha inesperada — gerando relatório…");
  }
  QPointer<RunController> self(this);
  const auto outdir = *outdir_;
  const bool pdf = cfg_run_.pdf;
  const auto db = opts_.history_db;
  work_.run([self, outdir, plan, pdf, db, log = system_log_] {
    Json result = Json::object();
    try {
      const auto eventos = plan.test ? log->since_start() : std::vector<SystemEvent>{};
      if (auto rec =
              recover_crashed(outdir, plan.test, plan.last_t, plan.code, plan.remaining, pdf, eventos, notes_for(plan))) {
        result["html"] = path_utf8(rec->html);
        result["pdf"] = rec->pdf ? Json(path_utf8(*rec->pdf)) : Json();
        result["veredito"] = rec->summary.veredito;
        const RecordOutcome h = record_finished_session(outdir, db);
        result["historico"] = h.message;
        result["historico_ok"] = h.recorded;
      }
    } catch (const std::exception& e) {
      result["erro"] = e.what();
    }
    QMetaObject::invokeMethod(
        qApp,
        [self, result] {
          if (!self || self->finish_recovery()) return;
          if (result.contains("html")) {
            // The rebuilt report has a verdict like any finished run.
            const std::string v = event_text(result, "veredito");
            emit self->log_line("Concluído: " + q(v), starts_with(v, "APROVADO") ? "ok" : "bad");
            emit self->log_line(q(event_text(result, "historico")), result.value("historico_ok", false) ? "mut" : "warn");
            self->last_html_ = path_of(result, "html");
            self->last_pdf_ = path_of(result, "pdf");
            self->set_buttons(false);
            // A run the customer stopped ends as stopped: the report waits
            // for "Abrir relatório".
            if (self->sup_.stopping()) {
              emit self->status_changed("Interrompido — relatório parcial gerado");
            } else {
              emit self->status_changed("Falha detectada — relatório gerado com os dados coletados");
              self->open_report();
            }
          } else {
            // Nothing in the folder could be turned into a report.
            emit self->status_changed("Falha inesperada — não foi possível gerar o relatório.");
            if (result.contains("erro")) emit self->log_line("ERRO: " + q(event_text(result, "erro")), "bad");
            self->set_buttons(false);
          }
          emit self->run_ended();
        },
        Qt::QueuedConnection);
  });
}

void RunController::record_history() {
  if (!outdir_) return;
  // A database transaction (and a wait for another program's) stays off
  // the UI thread; the line comes back through the event loop.
  QPointer<RunController> self(this);
  work_.run([self, outdir = *outdir_, db = opts_.history_db] {
    const RecordOutcome h = record_finished_session(outdir, db);
    QMetaObject::invokeMethod(
        qApp, [self, h] {
          if (self) emit self->log_line(q(h.message), h.recorded ? "mut" : "warn");
        },
        Qt::QueuedConnection);
  });
}

// Returns true if a close was waiting for the recovery, after running its callback. The callers
// must then do nothing more.
bool RunController::finish_recovery() {
  recovering_ = false;
  if (!abandon_done_) return false;
  // Moved out and cleared before the call, so the callback runs once even if it leads back here.
  auto done = std::move(abandon_done_);
  abandon_done_ = nullptr;
  restore_pref();
  done();
  return true;
}

void RunController::stop() {
  if (!running_ || sup_.stopping()) return;
  sup_.request_stop();
  emit status_changed("Parando… aguarde o relatório parcial ser gerado.");
  emit log_line("Parada solicitada.", "warn");
  if (pending_relaunch_) {
    // No worker to ask: the relaunch is called off and the report made
    // final from what was recorded.
    ++generation_;
    running_ = false;
    const ExitPlan plan = *pending_relaunch_;
    pending_relaunch_.reset();
    final_recovery(sup_.stopped_before_relaunch(plan));
    return;
  }
  send(Json{{"cmd", "stop"}});
  answered_stop_ = false;
  QPointer<QProcess> asked = proc_;
  QTimer::singleShot(opts_.force_kill_ms, this, [this, asked] {
    // A worker that answered is finishing its report and PDF: a kill now
    // would only cut them short (the silence limit still guards it).
    if (asked == proc_ && answered_stop_) return;
    if (asked && asked->state() != QProcess::NotRunning) {
      emit log_line("O teste não respondeu; encerrando à força.", "bad");
      force_kill(asked);
    }
  });
}

void RunController::send(const Json& cmd) {
  // A worker that is gone simply does not read it.
  if (proc_ && proc_->state() == QProcess::Running) proc_->write(QByteArray::fromStdString(cmd.dump() + "\n"));
}

void RunController::force_kill(QProcess* proc) {
  if (!proc) return;
  const qint64 pid = proc->processId();
  // The worker's tree as the console and the watchdog end it (on Windows
  // its job: parent ids there can name a stranger's process).
  if (pid > 0) end_child_tree(static_cast<int>(pid));
  proc->kill();
}

// Ends the run without a report of its own and calls done when the window may go. That is at once
// with no worker alive, after the files are written during a recovery, and otherwise after 300 ms.
void RunController::abandon(std::function<void()> done) {
  running_ = false;
  ++generation_;  // a pending relaunch never starts
  if (recovering_) {
    abandon_done_ = std::move(done);
    return;
  }
  if (!proc_ || proc_->state() == QProcess::NotRunning) {
    restore_pref();
    done();
    return;
  }
  send(Json{{"cmd", "stop"}});
  QPointer<QProcess> p = proc_;
  QTimer::singleShot(300, this, [this, p, done] {
    if (p) {
      // Disconnected first, so that the forced end is not taken for a crash.
      p->disconnect(this);
      force_kill(p);
    }
    restore_pref();
    done();
  });
}

// The function is taken out of the member before it is called, so the several paths that come here
// run it only once per launch. Exceptions stop here because the destructor calls this too.
void RunController::restore_pref() {
  RestoreFn r = std::move(restore_pref_);
  restore_pref_ = nullptr;
  if (r) {
    try {
      r();
    } catch (...) {
    }
  }
}

void RunController::set_buttons(bool running) { emit buttons_changed(running); }

void RunController::open_file(const std::filesystem::path& p) {
  const QString target = qpath(p);
  if (!opts_.opener(target)) opts_.prompts->error("Erro", "Não foi possível abrir:\n" + target + "\n\n" +
                                                           "Nenhum programa associado respondeu.");
}

// Prefers the PDF as long as the file is still on disk, and falls back to the HTML. With the
// error_code argument a failed lookup gives false and does not throw.
void RunController::open_report() {
  std::error_code ec;
  if (last_pdf_ && std::filesystem::exists(*last_pdf_, ec)) return open_file(*last_pdf_);
  if (last_html_) open_file(*last_html_);
}

void RunController::open_folder() {
  if (outdir_) open_file(*outdir_);
}

}  // namespace orv
