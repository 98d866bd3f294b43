#include "session/driver.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <thread>
#include <typeinfo>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/errors.hpp"
#include "core/event_queue.hpp"
#include "core/format.hpp"
#include "core/util.hpp"
#include "session/recovery.hpp"
#include "session/score_prompt.hpp"
#include "report/naming.hpp"
#include "report/pdf.hpp"
#include "report/report_files.hpp"
#include "report/summary.hpp"
#include "history/history.hpp"
#include "platform/child_process.hpp"
#include "platform/process.hpp"
#include "platform/writable_folder.hpp"
#include "render/env.hpp"
#include "render/window.hpp"
#include "sensors/event_watcher.hpp"
#include "sensors/live_csv.hpp"
#include "sensors/monitor.hpp"
#include "session/analysis.hpp"
#include "session/catalog.hpp"
#include "session/launch.hpp"
#include "session/planner.hpp"
#include "session/software_renderer.hpp"
#include "session/system_info.hpp"
#include "session/watchdog.hpp"

namespace orv {

namespace fs = std::filesystem;

namespace {

// Seconds since the system clock's epoch. Durations use now() instead; this value serves the event
// watcher, which is queried with a wall-clock start.
double wall_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The diagnostic text of a failure inside a test: what it was and where,
// ending with the message every consumer shows.
std::string diagnostic_text(const std::exception& e, const std::string& label) {
  return "Falha durante o teste \"" + label + "\" (exceção " + exception_kind(e) + "):\n" + std::string(e.what());
}

#ifdef _WIN32
constexpr const char* RENDER_INSTALL_HINT = "o driver da placa de vídeo (com suporte a OpenGL)";
#else
constexpr const char* RENDER_INSTALL_HINT = "sudo apt install libgl1 libglfw3 libepoxy0 (e o driver da placa de vídeo)";
#endif

std::string gl_error_text(const std::string& label, const std::string& err) {
  return "Falha durante o teste \"" + label + "\": o driver registrou um erro após o teste.\n"
         "Erro OpenGL reportado pelo driver: " + err;
}

// Starts as ST_IGNORADO, so a segment that never gets to run can be stored as it is with just a
// reason added. The info and event lists are set but empty, which differs from leaving those
// optionals unset.
TestResult blank_record(const PlanSegment& seg, const std::string& label) {
  TestResult r;
  r.id = seg.entry.id;
  r.nome = label;
  r.base_nome = seg.entry.name;
  r.round = seg.round;
  r.descricao = seg.entry.desc;
  r.status = ST_IGNORADO;
  r.info = std::vector<std::string>{};
  r.eventos = std::vector<SystemEvent>{};
  r.inicio = now();
  return r;
}

const char* IDLE_WARNING =
    "A leitura de uso da GPU ficou próxima de 0% durante este teste; os valores de desempenho podem não "
    "representar a placa (sensor sem leitura ou carga não aplicada).";

// How long a hung worker waits for its last events to reach the parent.
constexpr double HUNG_FLUSH_SECONDS = 10.0;
// Limits of the phases outside the tests, beyond the stall limit that
// holds for the set-up and the partial reports: the final report with its
// PDF (two tries of 120 s), and the clean-up after `done`.
constexpr double FINAL_REPORT_EXTRA_S = 270.0;
constexpr double TEARDOWN_LIMIT_S = 30.0;
// A phase is given at least this long even under a short stall limit (a
// loaded machine may take seconds to open a context or write a report).
constexpr double PHASE_MIN_S = 20.0;

// A message on one line (the event log's form).
std::string flat_text(std::string text) {
  for (auto& ch : text)
    if (ch == '\n') ch = ' ';
  return text;
}

// Without a blank line, find gives npos and substr returns the whole text.
std::string first_paragraph(const std::string& text) { return text.substr(0, text.find("\n\n")); }

}  // namespace

std::optional<std::string> time_budget_note(double planned, double duracao, double setup, double overrun) {
  const double excess = duracao - planned;
  if (!(excess > SEGMENT_TOLERANCE_S)) return std::nullopt;
  if (overrun > 0)
    return fmt::format(
        "O preparo deste teste (compilação de shaders, calibração e referências) levou {} dos {} planejados; a "
        "medição foi mantida no mínimo de {} e o segmento durou {}, {} além do planejado.",
        format_duration(setup), format_duration(planned), format_duration(Env::MIN_MEASURE_SECONDS),
        format_duration(duracao), format_duration(excess));
  return fmt::format(
      "O segmento durou {}, {} além dos {} planejados: a última unidade de trabalho do teste terminou depois do "
      "tempo previsto.",
      format_duration(duracao), format_duration(excess), format_duration(planned));
}

std::string summary_line(const TestResult& res) {
  std::string line = res.status + " (" + format_duration(res.duracao) + ")";
  if (res.fps) line += fmt::format(" | FPS {:.1f}", res.fps->avg);
  if (res.sensors)
    if (const auto& t = (*res.sensors)[SensorColumn::temp]) line += fmt::format(" | {:.0f} °C", round_half_even(t->max));
  return line;
}

// A non-empty message from the test itself wins. Otherwise the text is built from the error count,
// with an unset count read as 0, and extended with the first listed failure; a failure without a
// temperature shows N/D.
std::string verification_error_text(const TestOutput& out) {
  if (out.erro_msg && !out.erro_msg->empty()) return *out.erro_msg;
  std::string text = std::to_string(out.errors.value_or(0)) + " erro(s) de verificação de integridade.";
  if (out.verificacao && !out.verificacao->lista.empty()) {
    const auto& f = out.verificacao->lista.front();
    std::string temp = f.temp ? fmt::format("{:.0f}", round_half_even(*f.temp)) : std::string("N/D");
    text += fmt::format(" Primeiro: t={:.1f}s, temp={} °C — {}", f.t, temp, f.detalhe);
  }
  return text;
}

void run_external(Env&, const Json&, double) { throw SkipTest(EXTERNAL_SKIP_MSG); }

void kill_children() { end_own_descendants(5.0); }

void kill_tree(int pid) {
  if (pid <= 0 || !process_alive(pid)) return;
  end_process_tree(pid, 10.0);
  kill_pids({pid}, 0.0);
}

namespace {

// One session's state; run() is run_session.
class Session {
 public:
  Session(const SessionConfig& cfg, const Emit& emit, Control& control, const Catalogue& catalogue, MonoClock clock,
          std::string import_error)
      : cfg_(cfg),
        emit_(emit),
        control_(control),
        catalogue_(catalogue),
        clock_(std::move(clock)),
        import_error_(std::move(import_error)) {}

  std::optional<Report> run();

 private:
  // The phases of run(), in their order.
  bool make_plan();  // false: nothing selected
  void load_earlier_run();
  std::string write_initial_report();
  void start_watchdog();
  void start_sensors(bool resumed);
  void open_gl();
  bool renderer_accepted(bool resumed, const std::string& plan_report_base);
  void wait_for_first_samples();
  void run_segments();
  std::optional<Report> finish();

  Json segments_json() const;
  void setup_meta(const SessionPlan& plan, const std::vector<PlanEntry>& entries);
  Report make_report(bool partial);
  // The same from a copy of the results already taken (the watchdog holds
  // the result list's lock while it records a hang).
  Report make_report(std::vector<TestResult> results, bool partial) const;
  void run_segment(int idx, int total, const PlanSegment& seg, const std::string& label);
  void run_test(const PlanSegment& seg, const std::string& label, TestResult& res);
  void pause_between_tests();
  void on_hang(double silence);
  void cleanup() noexcept;
  // Holds the phase to `limit` seconds while it lives (the watchdog ends a
  // worker stuck in it); no effect without a watchdog.
  struct Phase {
    Phase(Session& s, const char* name, double limit, bool exit_ok = false);
    ~Phase();
    Session& s;
  };
  void on_phase_hang(const std::string& phase, double over);
  // Removes the report files of this folder (named after `base`).
  void discard_report_files(const std::string& base) noexcept;
  const TestFn* find_test(const std::string& id) const {
    for (const auto& [k, fn] : catalogue_)
      if (k == id) return &fn;
    return nullptr;
  }

  // The four references are borrowed: the caller's objects must outlive the session, which
  // run_session ensures by keeping the Session on its own stack for the length of the call.
  const SessionConfig& cfg_;
  const Emit& emit_;
  Control& control_;
  const Catalogue& catalogue_;
  MonoClock clock_;
  std::string import_error_;  // the rendering components' loading failure

  fs::path outdir_;
  std::unique_ptr<Logger> log_;
  std::unique_ptr<Monitor> mon_;
  std::unique_ptr<EventWatcher> watcher_;
  std::unique_ptr<Env> env_;
  GLFWwindow* win_ = nullptr;
  // The state outlives the watchdog that reads it (members end in reverse).
  WatchdogState wd_;
  std::unique_ptr<Watchdog> watchdog_;

  std::vector<PlanEntry> entries_;
  SessionPlan plan_;
  std::vector<std::string> labels_;  // one a segment, with its round
  Meta meta_;
  // Metadata of the report being resumed; empty on a fresh start. It lets the continued report
  // keep its original date.
  std::optional<Meta> prev_meta_;
  SystemInfo system_;
  // Guarded by wd_.results_mu once the watchdog exists, because on_hang appends to it from the
  // other thread.
  std::vector<TestResult> results_;
  // Sensor samples recorded by earlier processes of a resumed session; reports place them ahead of
  // the current monitor's samples.
  std::vector<SensorSample> prior_samples_;
  // Once set it stays set: the remaining segments are recorded as skipped, and the final report
  // gets an observation.
  bool interrupted_ = false;
  // Set when the window or context could not be opened. Internal segments are then passed over,
  // with a single "init" failure record standing for them.
  bool gl_failed_ = false;
  // OpenGL came up on a software rasteriser without the option that allows
  // it: no internal test runs and the report says why.
  bool software_refused_ = false;
  std::optional<std::string> software_notice_;
  // Longest silence in seconds allowed to a guarded test; zero or less means that no watchdog is
  // created.
  double stall_ = 60;
  // The tool whose score the running test's output asked for; asked only
  // once the watchdog no longer guards the segment (typing takes time).
  std::optional<std::string> score_tool_;
};

void Session::setup_meta(const SessionPlan& plan, const std::vector<PlanEntry>& entries) {
  meta_.data = prev_meta_ && !prev_meta_->data.empty() ? prev_meta_->data : date_time_br();
  meta_.versao = std::string(APP_VERSION);
  meta_.app = std::string(APP_NAME);
  if (cfg_.gpu) meta_.gpu_nome = cfg_.gpu->name;
  meta_.modo = cfg_.modo;
  meta_.os = cfg_.os;
  meta_.arquivo = cfg_.arquivo ? *cfg_.arquivo : report_base(&cfg_.os);
  LabelMap c = empty_map();
  c["Duração solicitada"] = format_duration(cfg_.total_seconds);
  c["Foco"] = focus_label(cfg_.focus);
  c["Rodadas"] = plan.rounds;
  c["Verificação de resultados"] = cfg_.verify ? "ativada" : "desativada";
  c["Intensidade da carga"] = intensity_label(cfg_.intensity);
  if (cfg_.fullscreen) {
    int w = env_ ? env_->fw : 0, h = env_ ? env_->fh : 0;
    c["Resolução da janela"] = "Tela cheia (" + std::to_string(w) + "x" + std::to_string(h) + ")";
  } else {
    c["Resolução da janela"] = std::to_string(cfg_.width) + "x" + std::to_string(cfg_.height);
  }
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  c["Testes"] = join(names, ", ");
  meta_.config = c;
}

Report Session::make_report(bool partial) {
  std::vector<TestResult> results;
  {
    std::lock_guard lk(wd_.results_mu);
    results = results_;
  }
  return make_report(std::move(results), partial);
}

Report Session::make_report(std::vector<TestResult> results, bool partial) const {
  Report r;
  r.meta = meta_;
  r.system = system_;
  r.results = std::move(results);
  r.samples = prior_samples_;
  if (mon_) {
    auto s = mon_->samples();
    r.samples.insert(r.samples.end(), s.begin(), s.end());
  }
  r.summary = summarize(r.results, r.samples, partial);
  return r;
}

void Session::on_hang(double silence) {
  // Runs on the watchdog thread with the result list locked; the session
  // thread is stuck inside the test.
  bool stored = false;
  try {
    const double t = now();
    TestResult r;
    r.id = wd_.id;
    r.nome = wd_.label;
    r.base_nome = wd_.label;
    r.descricao = wd_.desc;
    r.round = 1;
    r.status = ST_FALHOU;
    r.inicio = wd_.t0;
    r.duracao = std::max(0.0, t - wd_.t0);
    r.warnings = {WATCHDOG_WARNING};
    r.info = std::vector<std::string>{};
    r.eventos = watcher_ ? watcher_->since(wd_.wall0) : std::vector<SystemEvent>{};
    if (mon_) r.sensors = mon_->stats(wd_.t0, t);
    double limit = stall_;
    r.erro = fmt::format(
        "A GPU/driver parou de responder por mais de {:.0f} s durante este teste (possível reset do driver de "
        "vídeo, TDR). O teste foi registrado como falha e a execução continua com os próximos testes.",
        round_half_even(limit));
    results_.push_back(r);
    (*log_)(fmt::format("TRAVAMENTO em {}: sem resposta por {:.0f} s; processo reiniciado para continuar.", wd_.label,
                        round_half_even(silence)));
    Report rep = make_report(results_, true);
    write_reports(rep, outdir_);
    stored = true;
  } catch (const std::exception& e) {
    (*log_)(std::string("Falha ao registrar travamento: ") + e.what());
  } catch (...) {
    (*log_)("Falha ao registrar travamento: erro desconhecido");
  }
  int idx = wd_.idx.load();
  // Without the record in the folder the parent records the hang itself.
  emit_(Json{{"type", "hung"}, {"idx", idx}, {"done", idx}, {"name", wd_.label}, {"gravado", stored}});
  // A parent that is not reading does not keep a hung worker alive; the
  // record is in the folder either way, and a parent that missed the event
  // records the test from there only once.
  flush_event_lines(HUNG_FLUSH_SECONDS);
}

Session::Phase::Phase(Session& session, const char* name, double limit, bool exit_ok) : s(session) {
  if (!s.watchdog_) return;
  s.wd_.phase = name;
  s.wd_.phase_exit_ok = exit_ok;
  s.wd_.phase_until.store(s.clock_() + std::max(limit, PHASE_MIN_S), std::memory_order_release);
}

Session::Phase::~Phase() {
  std::lock_guard lk(s.wd_.results_mu);
  s.wd_.phase_until.store(0, std::memory_order_release);
}

void Session::on_phase_hang(const std::string& phase, double over) {
  // Runs on the watchdog thread; the session thread is stuck in the phase.
  // Nothing is recorded here (the stuck phase may be the very report write
  // that would record it): the parent records what it saw running.
  (*log_)(fmt::format("TRAVAMENTO em \"{}\": a etapa passou {:.0f} s do seu limite; processo encerrado.", phase,
                      round_half_even(over)));
  emit_(Json{{"type", "hung"}, {"idx", 0}, {"done", 0}, {"name", phase}, {"fase", true}, {"gravado", false}});
  flush_event_lines(HUNG_FLUSH_SECONDS);
}

void Session::discard_report_files(const std::string& base) noexcept {
  std::error_code ec;
  for (const fs::path& name : {fs::path(utf8_path(base + ".html")), fs::path("resultados.json"),
                              fs::path("resultados.csv"), fs::path("sensores.csv")})
    fs::remove(outdir_ / name, ec);
}

void Session::cleanup() noexcept {
  wd_.off.store(true);
  {
    // A driver that never lets the window go would keep a finished worker
    // alive: past its report the process just ends. (In the console's own
    // process the outcome is still to be printed: no such shortcut there.)
    std::optional<Phase> teardown;
    if (control_.worker) teardown.emplace(*this, "encerramento", TEARDOWN_LIMIT_S, true);
    try {
      if (mon_) mon_->stop();
    } catch (...) {
    }
    try {
      if (env_) env_->detach();
      if (win_) close_gl(win_);
    } catch (...) {
    }
  }
  try {
    if (watchdog_) watchdog_->stop();
  } catch (...) {
  }
  win_ = nullptr;
}

// Waits up to 1.5 s (6 steps of 250 ms), polling window events so the window stays responsive. The
// stop flag is checked before each step, so a request takes effect within about one step.
void Session::pause_between_tests() {
  for (int i = 0; i < 6; ++i) {
    if (control_.stop.load()) {
      interrupted_ = true;
      return;
    }
    if (win_) glfwPollEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

// Turns whatever happens inside a test into a status and message on res; no exception leaves it,
// so one failing test does not end the session. Timing, sensors and events are filled in by
// run_segment.
void Session::run_test(const PlanSegment& seg, const std::string& label, TestResult& res) {
  const bool internal = seg.entry.kind == "internal";
  try {
    TestOutput out;
    if (!internal) {
      Json tool = Json::object();
      if (cfg_.external_tools.is_array())
        for (const auto& t : cfg_.external_tools)
          if (t.is_object() && "ext:" + t.value("id", std::string()) == seg.entry.id) tool = t;
      // Always throws SkipTest, so an external entry ends in the handler below as ST_IGNORADO and
      // never reaches the function lookup.
      run_external(*env_, tool, seg.dur);
    }
    const TestFn* fn = find_test(seg.entry.id);
    if (!fn) {
      // The planner knows the test but this build has no function for it:
      // say so instead of passing a test that never ran.
      res.status = ST_FALHOU;
      res.erro = "Teste \"" + seg.entry.id + "\" indisponível nesta versão do programa (sem função de teste).";
      return;
    }
    // Errors queued by earlier work must not be blamed on this test.
    if (env_->ctx) env_->ctx->error();
    out = (*fn)(*env_, seg.dur);
    if (env_->ctx) {
      std::string err = env_->ctx->error();
      if (err != "GL_NO_ERROR") {
        res.status = ST_FALHOU;
        res.erro = gl_error_text(label, err);
        // Returns before take_output, so a run that left a driver error keeps none of its
        // measurements in the record.
        return;
      }
    }
    // Copied before the error count is judged: a test that fails verification still keeps its
    // measurements.
    res.take_output(out);
    if (out.errors.value_or(0) > 0) {
      res.status = ST_FALHOU;
      res.erro = verification_error_text(out);
    } else {
      res.status = ST_PASSOU;
      res.erro = std::nullopt;
    }
    score_tool_ = out.ask_score;
  } catch (const SkipTest& e) {
    res.status = ST_IGNORADO;
    res.erro = std::string(e.what());
  } catch (const UserInterrupt& e) {
    res.status = ST_INTERROMPIDO;
    std::string msg = e.what();
    res.erro = msg.empty() ? std::string(CTRL_C_TEXT) : msg;
    // Besides marking this test, it makes run_segment skip the ones that follow.
    interrupted_ = true;
  } catch (const std::exception& e) {
    res.status = ST_FALHOU;
    res.erro = diagnostic_text(e, label);
  } catch (...) {
    res.status = ST_FALHOU;
    res.erro = "Falha durante o teste \"" + label + "\":\nerro desconhecido";
  }
}

void Session::run_segment(int idx, int total, const PlanSegment& seg, const std::string& label) {
  TestResult res = blank_record(seg, label);
  if (interrupted_) {
    res.erro = INTERRUPTED_NEVER_RAN_ERRO;
    std::lock_guard lk(wd_.results_mu);
    results_.push_back(std::move(res));
    return;
  }
  const bool internal = seg.entry.kind == "internal";
  const double t_start = now();
  // `wall`: the start on the wall clock, from which a parent whose worker
  // died asks the system's event log what happened during the test.
  emit_(Json{{"type", "test_start"}, {"idx", idx}, {"total", total}, {"id", seg.entry.id}, {"name", label},
             {"kind", seg.entry.kind}, {"dur", seg.dur}, {"t", t_start}, {"desc", seg.entry.desc},
             {"wall", wall_now()}});
  (*log_)(fmt::format("INÍCIO [{}/{}] {} ({:.0f}s)", idx, total, label, round_half_even(seg.dur)));

  const double t0 = now();
  const double wall0 = wall_now();
  // The segment's clock starts here: set-up counts against its budget.
  env_->begin_test(internal ? std::optional<double>(seg.dur) : std::nullopt);
  env_->test_label = label;
  wd_.id = seg.entry.id;
  wd_.label = label;
  wd_.desc = seg.entry.desc;
  wd_.t0 = t0;
  wd_.wall0 = wall0;
  wd_.idx.store(internal ? idx : 0, std::memory_order_release);

  score_tool_.reset();
  run_test(seg, label, res);

  {
    std::lock_guard lk(wd_.results_mu);
    wd_.idx.store(0, std::memory_order_release);
  }
  const double t1 = now();
  res.inicio = t0;
  res.duracao = t1 - t0;
  res.sensors = mon_->stats(t0, t1);
  res.eventos = watcher_->since(wall0);
  if (internal)
    if (auto note = time_budget_note(seg.dur, res.duracao, env_->setup_seconds, env_->budget_overrun)) {
      if (!res.info) res.info = std::vector<std::string>{};
      res.info->push_back(*note);
    }

  if (res.status == ST_PASSOU) {
    std::vector<std::string> grave;
    for (const auto& ev : *res.eventos)
      if (ev.grave) grave.push_back(ev.tipo);
    if (!grave.empty()) {
      res.status = ST_FALHOU;
      res.erro = "Evento grave do sistema durante o teste: " + join(grave, "; ");
    }
  }
  if (res.status == ST_PASSOU && res.sensors && res.sensors->ecc_delta.value_or(0) > 0) {
    res.status = ST_FALHOU;
    res.erro = "Erros ECC não corrigidos detectados na memória da GPU.";
  }
  analyze(res, env_->refresh_hz);
  if (internal && seg.entry.id != "vram" && res.status == ST_PASSOU && res.sensors) {
    const auto& util = (*res.sensors)[SensorColumn::util];
    if (util && util->max < 3 && res.duracao >= 20 && res.sensors->samples >= 5) res.warnings.push_back(IDLE_WARNING);
  }
  if (score_tool_ && res.status != ST_INTERROMPIDO) {
    std::string score = ask_score(emit_, control_, *score_tool_);
    if (!score.empty()) res.metrics["Pontuação informada pelo usuário"] = score;
  }

  const std::string line = summary_line(res);
  const std::string erro_last = res.erro ? last_line(*res.erro) : std::string();
  Json end{{"type", "test_end"}, {"idx", idx}, {"name", label}, {"status", res.status}, {"line", line},
           {"erro", erro_last}, {"warnings", res.warnings},
           {"info", res.info ? *res.info : std::vector<std::string>{}}};
  (*log_)("FIM " + label + ": " + line + (erro_last.empty() ? std::string() : " | ERRO: " + erro_last));

  {
    std::lock_guard lk(wd_.results_mu);
    results_.push_back(std::move(res));
  }
  // The parent hears of the end only once the record is in the folder (or
  // that it is not): a worker dying in between must not lose a failure.
  bool stored = true;
  try {
    Phase writing(*this, "gravação do relatório parcial", stall_);
    Report partial = make_report(true);
    write_reports(partial, outdir_);
  } catch (const std::exception& e) {
    stored = false;
    (*log_)(std::string("Falha ao gravar relatório parcial: ") + e.what());
  }
  end["gravado"] = stored;
  emit_(end);
  pause_between_tests();
}

std::optional<Report> Session::run() {
  if (!make_plan()) return std::nullopt;
  const bool resumed = cfg_.resume_done.has_value();
  // A relaunch (even one at segment 0, after a worker that died in its
  // set-up) continues the run recorded in the folder.
  if (resumed) load_earlier_run();
  // The report exists before the plan is announced, so a worker that dies
  // in its set-up or its very first test still leaves something to
  // recover into.
  setup_meta(plan_, entries_);
  const std::string plan_report_base = write_initial_report();
  emit_(Json{{"type", "plan"}, {"rounds", plan_.rounds}, {"segments", segments_json()}});
  (*log_)(fmt::format("Plano: {} segmentos, {} rodada(s), total solicitado {}", plan_.segments.size(), plan_.rounds,
                      format_duration(cfg_.total_seconds)));

  struct Cleanup {
    Session* s;
    ~Cleanup() { s->cleanup(); }
  } cleanup_guard{this};

  stall_ = cfg_.stall_seconds.value_or(60.0);
  // From here on every phase has a time limit: a driver that never returns
  // from the context creation, a sensor library stuck in its set-up, a
  // report write on a dying disk end the worker like a hung test does.
  if (stall_ > 0) start_watchdog();
  start_sensors(resumed);
  bool any_internal = false;
  for (const auto& s : plan_.segments) any_internal = any_internal || s.entry.kind == "internal";
  if (any_internal) open_gl();
  if (!renderer_accepted(resumed, plan_report_base)) return std::nullopt;
  {
    Phase gathering(*this, "coleta das informações do sistema", stall_);
    system_ = collect_system_info(env_.get(), *mon_);
  }
  setup_meta(plan_, entries_);
  meta_.renderizacao_software = software_notice_;
  if (!software_refused_) wait_for_first_samples();
  run_segments();
  return finish();
}

bool Session::make_plan() {
  outdir_ = utf8_path(cfg_.output);
  if (auto bad = ensure_writable_folder(outdir_)) throw FolderUnusable(*bad);
  log_ = std::make_unique<Logger>(outdir_ / "eventos.log");

  entries_ = make_entries(cfg_.tests, cfg_.external_tools);
  plan_ = compute_plan(entries_, cfg_.total_seconds, cfg_.focus.empty() ? "equilibrado" : cfg_.focus, cfg_.rounds);
  if (plan_.segments.empty()) {
    emit_(Json{{"type", "error"}, {"text", "Nenhum teste selecionado."}});
    return false;
  }
  for (const auto& s : plan_.segments) {
    std::string label = s.entry.name;
    if (s.rounds > 1) label += " (rodada " + std::to_string(s.round) + "/" + std::to_string(s.rounds) + ")";
    labels_.push_back(label);
  }
  return true;
}

Json Session::segments_json() const {
  Json segs = Json::array();
  for (std::size_t i = 0; i < plan_.segments.size(); ++i) {
    const auto& s = plan_.segments[i];
    segs.push_back(Json{{"name", labels_[i]}, {"dur", s.dur}, {"id", s.entry.id}, {"kind", s.entry.kind}});
  }
  return segs;
}

void Session::load_earlier_run() {
  const int done = cfg_.resume_done.value_or(0);
  try {
    auto stored = read_json_file(outdir_ / "resultados.json");
    if (!stored) throw std::runtime_error("resultados.json ausente ou ilegível");
    if (!stored->is_object()) throw std::runtime_error("resultados.json não contém um relatório");
    Report prev = stored->get<Report>();
    results_ = prev.results;
    prev_meta_ = prev.meta;
    prior_samples_ = load_live_csv(outdir_ / LIVE_FILE_NAME);
    if (prior_samples_.empty()) prior_samples_ = prev.samples;
    // This process's clock started at zero: carry on from the latest time
    // the earlier workers recorded, so their rows never fall inside the
    // time window of a segment run here.
    double latest = 0;
    for (const auto& smp : prior_samples_) latest = std::max(latest, smp.t);
    for (const auto& r : results_) latest = std::max(latest, r.inicio + std::max(0.0, r.duracao));
    if (latest > 0) continue_clock_from(latest + 1.0);
    (*log_)(fmt::format("RETOMADA após travamento: {} segmento(s) já registrados; continuando do próximo.", done));
  } catch (const std::exception& e) {
    // Starting over would run again a test that failed (and could now
    // pass) and empty the live sensor file: the failures the parent saw
    // would vanish. The run ends here instead, its files untouched.
    (*log_)(std::string("Não foi possível carregar o estado anterior (") + e.what() +
            "); a execução não pode continuar.");
    throw std::runtime_error(std::string("Não foi possível retomar a execução: ") + e.what() +
                             ". Os arquivos da pasta foram mantidos como estavam.");
  }
}

// The base name of the files written, which a refused card removes again.
std::string Session::write_initial_report() {
  try {
    Report initial = make_report(true);
    write_reports(initial, outdir_);
    return report_file_base(initial);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Falha ao gravar o relatório inicial: ") + e.what());
  }
}

void Session::start_watchdog() {
  WatchdogHooks hooks;
  hooks.clock = clock_;
  // Read only while a test runs, when the environment exists.
  hooks.beat = [this] { return env_->beat.load(); };
  hooks.stall_seconds = stall_;
  hooks.on_hang = [this](double silence) { on_hang(silence); };
  hooks.on_phase_hang = [this](const std::string& phase, double over) { on_phase_hang(phase, over); };
  hooks.terminate = [] {
    kill_children();
    flush_event_lines(HUNG_FLUSH_SECONDS);
    std::_Exit(WATCHDOG_EXIT_STATUS);
  };
  hooks.finish = [] {
    kill_children();
    flush_event_lines(HUNG_FLUSH_SECONDS);
    std::_Exit(0);
  };
  watchdog_ = std::make_unique<Watchdog>(wd_, std::move(hooks));
}

void Session::start_sensors(bool resumed) {
  Phase sensors(*this, "início da leitura dos sensores", stall_);
  mon_ = std::make_unique<Monitor>(0, 0.5, outdir_ / LIVE_FILE_NAME, cfg_.gpu, resumed);
  mon_->start();
  watcher_ = std::make_unique<EventWatcher>();
  env_ = std::make_unique<Env>(cfg_, emit_, control_, mon_.get(), log_.get());
}

void Session::open_gl() {
  Phase opening(*this, "abertura da janela de teste e do contexto OpenGL", stall_);
  try {
    if (!import_error_.empty())
      throw std::runtime_error("Dependência ausente: " + import_error_ + ". Instale: " + RENDER_INSTALL_HINT);
    GlWindow gw = create_gl(cfg_.width, cfg_.height, cfg_.fullscreen);
    win_ = gw.win;
    env_->attach(gw.win, std::move(gw.ctx));
    Json init{{"type", "init"}, {"gpu", env_->ctx->renderer}, {"gl", env_->ctx->version}};
    if (software_renderer(env_->ctx->renderer, env_->ctx->vendor, env_->ctx->version)) {
      software_notice_ = software_renderer_notice(env_->ctx->renderer);
      software_refused_ = !cfg_.allow_software_renderer;
      // A run that goes on anyway says so where its start is shown.
      if (!software_refused_)
        init["aviso"] = first_paragraph(*software_notice_) + " " + SOFTWARE_RENDERER_ALLOWED;
    }
    emit_(init);
    (*log_)("OpenGL: " + env_->ctx->renderer + " / " + env_->ctx->version);
  } catch (const std::exception& e) {
    gl_failed_ = true;
    std::string diag = std::string("Falha ao abrir a janela de teste e o contexto OpenGL:\n") + e.what();
    (*log_)("FALHA ao inicializar OpenGL: " + last_line(diag));
    TestResult r;
    r.id = "init";
    r.nome = r.base_nome = "Inicialização do OpenGL";
    r.descricao = "Criação da janela e do contexto OpenGL.";
    r.status = ST_FALHOU;
    r.inicio = now();
    r.duracao = 0;
    r.erro = diag;
    r.round = 1;
    std::lock_guard lk(wd_.results_mu);
    results_.push_back(std::move(r));
  }
}

// False when no test may run on what OpenGL opened: a card other than the
// chosen one. A software rasteriser refused without the option only says so
// here; its segments are recorded as not run.
bool Session::renderer_accepted(bool resumed, const std::string& plan_report_base) {
  if (software_refused_) {
    const std::string& notice = *software_notice_;
    const std::string head = first_paragraph(notice);
    std::string msg = head + " Nenhum teste foi executado." + notice.substr(head.size());
    (*log_)("ABORTADO: " + flat_text(msg));
    // The title tells a front end this is not the wrong-card refusal.
    emit_(Json{{"type", "aborted"}, {"reason", msg}, {"title", SOFTWARE_RENDERER_HEADLINE}});
  } else if (env_->ctx) {
    if (software_notice_)
      (*log_)("AVISO: " + flat_text(first_paragraph(*software_notice_)) + " " + SOFTWARE_RENDERER_ALLOWED);
    auto [ok, reason] = gpu_match(env_->ctx->renderer, env_->ctx->vendor, cfg_.gpu);
    if (!ok) {
      std::string msg = "O OpenGL abriu na GPU \"" + env_->ctx->renderer + "\", mas a GPU selecionada é \"" +
                        (cfg_.gpu ? cfg_.gpu->name : std::string()) + "\" (" + reason +
                        "). Nenhum teste foi executado.\n\nComo resolver: em Configurações do Windows > Sistema > "
                        "Tela > Elementos gráficos, adicione \"" +
                        path_utf8(exe_path()) +
                        "\" e escolha Alto desempenho; ou conecte o monitor na placa de vídeo dedicada e tente "
                        "novamente.";
      (*log_)("ABORTADO: " + flat_text(msg));
      // Nothing was tested on the chosen card: the empty report made at
      // the plan is no report of it.
      if (!resumed) discard_report_files(plan_report_base);
      emit_(Json{{"type", "aborted"}, {"reason", msg}});
      return false;
    }
  }
  return true;
}

void Session::wait_for_first_samples() {
  // The monitor's first samples, with the window kept responsive.
  for (int i = 0; i < 6; ++i) {
    if (win_) glfwPollEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  emit_(Json{{"type", "sensors"}, {"text", mon_->diagnostic()}});
  (*log_)("Sensores: " + mon_->provider());
}

void Session::run_segments() {
  const int done = cfg_.resume_done.value_or(0);
  const int total = static_cast<int>(plan_.segments.size());
  for (int i = 0; i < total; ++i) {
    const int idx = i + 1;
    if (idx <= done) continue;
    const auto& seg = plan_.segments[static_cast<std::size_t>(i)];
    if (gl_failed_ && seg.entry.kind == "internal") continue;
    if (software_refused_ && seg.entry.kind == "internal") {
      TestResult res = blank_record(seg, labels_[static_cast<std::size_t>(i)]);
      res.erro = SOFTWARE_RENDERER_SKIP;
      std::lock_guard lk(wd_.results_mu);
      results_.push_back(std::move(res));
      continue;
    }
    run_segment(idx, total, seg, labels_[static_cast<std::size_t>(i)]);
  }
}

std::optional<Report> Session::finish() {
  Phase finishing(*this, "gravação do relatório final e do PDF", stall_ + FINAL_REPORT_EXTRA_S);
  Report report = make_report(false);
  if (interrupted_) report.meta.observacao = INTERRUPTED_OBS;
  // The final report shows what the shop's history knows about this card.
  if (auto note = attach_history(report, outdir_, cfg_.historico_db)) (*log_)(*note);
  // The verdict, thermal step included, is decided before any file is written.
  std::optional<ReportFindings> findings = finish_report(report);
  std::optional<WrittenReport> written;
  try {
    written = write_report_files(report, std::move(findings), outdir_);
  } catch (const std::exception& e) {
    // The verdict was reached; only its files are missing (a full disk, a
    // file held open). The parent shows the verdict and names the folder,
    // and never takes this for a crash of the card's driver.
    (*log_)(std::string("Falha ao gravar o relatório final: ") + e.what());
    emit_(Json{{"type", "done"},
               {"html", nullptr},
               {"pdf", nullptr},
               {"pdf_msg", nullptr},
               {"outdir", path_utf8(outdir_)},
               {"veredito", report.summary.veredito},
               {"summary", report.summary},
               {"erro", e.what()}});
    return report;
  }
  const fs::path& html = written->html;
  Json pdf_path = nullptr, pdf_msg = nullptr;
  if (cfg_.pdf) {
    fs::path pdf = outdir_ / utf8_path(report_file_base(report) + ".pdf");
    auto [ok, msg] = export_pdf(html, pdf, written->view);
    if (ok) pdf_path = path_utf8(pdf);
    pdf_msg = msg;
    (*log_)("PDF: " + msg);
  }
  emit_(Json{{"type", "done"},
             {"html", path_utf8(html)},
             {"pdf", pdf_path},
             {"pdf_msg", pdf_msg},
             {"outdir", path_utf8(outdir_)},
             {"veredito", report.summary.veredito},
             {"summary", report.summary}});
  return report;
}

}  // namespace

std::optional<Report> run_session(const SessionConfig& cfg, const Emit& emit, Control& control,
                                  const Catalogue& catalogue, MonoClock clock, const std::string& import_error) {
  // An empty clock falls back to mono, so the watchdog hook always has something to call.
  Session s(cfg, emit, control, catalogue, clock ? std::move(clock) : MonoClock(mono), import_error);
  return s.run();
}

std::optional<Report> run_session(const SessionConfig& cfg, const Emit& emit, Control& control,
                                  const std::string& import_error) {
  return run_session(cfg, emit, control, builtin_catalogue(), mono, import_error);
}

}  // namespace orv
