#include "session/recovery.hpp"

#include <algorithm>

#include "core/sensor_stats.hpp"
#include "core/util.hpp"
#include "history/history.hpp"
#include "gpu_report/pdf.hpp"
#include "gpu_report/report_files.hpp"
#include "gpu_report/summary.hpp"
#include "sensors/live_csv.hpp"
#include "session/supervisor.hpp"

namespace orv {

namespace {
std::string text_field(const Json& ev, const char* key) {
  auto it = ev.find(key);
  return it != ev.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

std::optional<RecoveryResult> recover_crashed(const std::filesystem::path& outdir, const std::optional<Json>& current,
                                              double last_t, int exit_code, const std::vector<std::string>& remaining,
                                              bool pdf, const std::vector<SystemEvent>& eventos) {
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
    if (r.id == SETUP_ID)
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
    r.erro = NEVER_RAN_ERRO;
    report.results.push_back(std::move(r));
  }
  report.samples = std::move(samples);
  report.summary = summarize(report.results, report.samples, false);
  // A note already there (the run was stopped) stays: both are true.
  const std::string earlier = report.meta.observacao.value_or("");
  if (earlier.empty()) report.meta.observacao = RECOVERED_OBS;
  else if (earlier.find(RECOVERED_OBS) == std::string::npos) report.meta.observacao = earlier + " " + RECOVERED_OBS;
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
