#include "session/recovery.hpp"

#include <algorithm>

#include "core/sensor_stats.hpp"
#include "core/util.hpp"
#include "history/history.hpp"
#include "report/pdf.hpp"
#include "report/report_files.hpp"
#include "report/summary.hpp"
#include "sensors/live_csv.hpp"
#include "session/supervisor.hpp"

namespace orv {

namespace {

// Marks the observation of a worker that died after its last test, so a
// report rebuilt again tells it once.
constexpr const char* DIED_AFTER_THE_LAST_TEST = "depois do último teste";

std::string text_field(const Json& ev, const char* key) {
  auto it = ev.find(key);
  return it != ev.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

RecoveryNotes notes_for(const ExitPlan& plan) {
  if (plan.folder_refused) return RecoveryNotes{FOLDER_NEVER_RAN_ERRO, FOLDER_REFUSED_OBS};
  if (plan.stopped) return RecoveryNotes{INTERRUPTED_NEVER_RAN_ERRO, INTERRUPTED_OBS};
  return RecoveryNotes{};
}

std::optional<RecoveryResult> recover_crashed(const std::filesystem::path& outdir, const std::optional<Json>& current,
                                              double last_t, int exit_code, const std::vector<std::string>& remaining,
                                              bool pdf, const std::vector<SystemEvent>& eventos,
                                              const RecoveryNotes& notes) {
  Report report;
  {
    auto stored = read_json_file(outdir / "resultados.json");
    if (!stored || !stored->is_object()) return std::nullopt;
    try {
      report = stored->get<Report>();
    } catch (...) {
      return std::nullopt;
    }
  }
  auto live = load_live_csv(outdir / LIVE_FILE_NAME);
  std::vector<SensorSample> samples = live.empty() ? report.samples : live;

  // Segment labels are unique within a plan (rounds carry their number).
  auto recorded = [&](const std::string& name) {
    for (const auto& r : report.results)
      if (r.nome == name) return true;
    return false;
  };
  const std::optional<double> current_t =
      current && current->is_object() ? parse_number(current->value("t", Json())) : std::nullopt;
  const double start = current_t ? *current_t : last_t;
  // Called again for the same failure (a set-up that died twice, a worker
  // killed after it wrote its own record): recorded once.
  if (current && current->is_object() && !recorded(text_field(*current, "name"))) {
    TestResult r;
    r.id = text_field(*current, "id");
    r.nome = r.base_nome = text_field(*current, "name");
    r.descricao = text_field(*current, "desc");
    r.round = 1;
    r.status = ST_FALHOU;
    r.inicio = start;
    r.duracao = std::max(0.0, last_t - start);
    r.info = std::vector<std::string>{};
    r.eventos = eventos;
    r.warnings = {CRASH_WARNING};
    r.sensors = stats_from_samples(samples, start, last_t + 1.0);
    if (const std::string phase = text_field(*current, "travou_em"); r.id == SETUP_ID && !phase.empty())
      r.erro = "O processo de teste travou na preparação, em \"" + phase +
               "\", e foi encerrado pelo seu vigia antes do primeiro teste — possível travamento do driver de vídeo "
               "ao abrir a janela de teste ou o contexto OpenGL, ou ao iniciar a leitura dos sensores.";
    else if (r.id == SETUP_ID)
      r.erro = "O processo de teste terminou inesperadamente (código " + std::to_string(exit_code) +
               ") na preparação, antes do primeiro teste — possível falha do driver de vídeo ao abrir a janela de "
               "teste ou o contexto OpenGL, ou ao iniciar a leitura dos sensores.";
    else
      r.erro = "O processo de teste terminou inesperadamente (código " + std::to_string(exit_code) +
               ") durante este teste — possível travamento/reset do driver de vídeo, queda da GPU ou falha de "
               "energia. O último estado dos sensores está no gráfico e em sensores_live.csv.";
    report.results.push_back(std::move(r));
  }
  for (const auto& label : remaining) {
    // A segment the worker itself already recorded (interrupted, ignored
    // after a stop) is not listed a second time.
    if (recorded(label)) continue;
    TestResult r;
    r.id = "-";
    r.nome = r.base_nome = label;
    r.round = 1;
    r.status = ST_IGNORADO;
    r.inicio = last_t;
    r.duracao = 0;
    r.info = std::vector<std::string>{};
    r.eventos = std::vector<SystemEvent>{};
    r.erro = notes.never_ran;
    report.results.push_back(std::move(r));
  }
  // Nothing was running and every planned test is recorded, none stopped
  // or left out: the worker died after its last test, writing the final
  // report or starting the PDF export. The plan ran to its end and nothing
  // failed because of it, but a driver that takes the process down at the
  // end of a load is worth telling: an observation on the last test.
  const bool plan_ran_out = !current && remaining.empty() && !report.results.empty() &&
                            std::none_of(report.results.begin(), report.results.end(), [](const TestResult& r) {
                              return r.status == ST_IGNORADO || r.status == ST_INTERROMPIDO;
                            });
  if (plan_ran_out) {
    auto& warnings = report.results.back().warnings;
    const bool told = std::any_of(warnings.begin(), warnings.end(), [](const std::string& w) {
      return w.find(DIED_AFTER_THE_LAST_TEST) != std::string::npos;
    });
    if (!told)
      warnings.push_back("O processo de teste terminou inesperadamente (código " + std::to_string(exit_code) + ") " +
                         DIED_AFTER_THE_LAST_TEST +
                         ", ao gravar o relatório final ou exportar o PDF — possível falha do driver de vídeo ao "
                         "encerrar a carga. Todos os testes já estavam registrados.");
  }
  report.samples = std::move(samples);
  report.summary = summarize(report.results, report.samples, false);
  // A note already there (the run was stopped) stays: both are true.
  const std::string earlier = report.meta.observacao.value_or("");
  if (earlier.empty()) report.meta.observacao = notes.observacao;
  else if (earlier.find(notes.observacao) == std::string::npos)
    report.meta.observacao = earlier + " " + notes.observacao;
  // Rebuilt as the final report, it shows what the shop's history knows
  // about the card, from the history the session was configured with.
  attach_history(report, outdir, session_history_db(outdir));

  RecoveryResult out;
  std::optional<ReportFindings> findings = finish_report(report);
  WrittenReport written = write_report_files(report, std::move(findings), outdir);
  out.html = written.html;
  if (pdf) {
    auto base = report.meta.arquivo && !report.meta.arquivo->empty() ? report_file_base(report) : std::string("relatorio");
    auto path = outdir / utf8_path(base + ".pdf");
    auto [ok, msg] = export_pdf(out.html, path, written.view);
    if (ok) out.pdf = path;
  }
  out.summary = report.summary;
  return out;
}

}  // namespace orv
