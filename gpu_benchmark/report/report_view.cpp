/*
 * Gathers what the renderers need from a finished record into one ReportView. make_report_view
 * first settles the client mode, then fills identity and data rows, the findings with their
 * conclusions, and the verification code. Last it takes the session curves from the findings and
 * builds a segment for each test, cutting its temperature curve out of the session's. The view
 * points back into the record, so the steps depend on their order and on the record staying in
 * place.
 */
#include "report/report_view.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "core/format.hpp"
#include "core/sensor_stats.hpp"
#include "core/util.hpp"
#include "report/naming.hpp"
#include "report/report_text.hpp"
#include "report/results_json.hpp"
#include "report/verification_code.hpp"

namespace orv {
namespace {

std::string opt_text(const std::optional<std::string>& s) { return s ? *s : std::string(); }

// A map entry as text; "" when the key is missing or null.
std::string map_text(const Json& map, const char* key) {
  if (!map.is_object()) return {};
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return {};
  return json_text(*it);
}

// The order of the keys is the order of preference: the first with non-empty text wins, and a
// missing, null or empty entry passes the turn to the next.
std::string first_map_text(const Json& map, std::initializer_list<const char*> keys) {
  for (const char* k : keys)
    if (auto v = map_text(map, k); !v.empty()) return v;
  return {};
}

std::string f1(double v) { return fmt::format("{:.1f}", v); }

// Needs v.client already set, since it decides where e-mail and phone come from; the signer chosen
// here is read later by fill_data_rows.
void fill_identity(ReportView& v, const Report& report) {
  const ServiceOrder& os = report.meta.os;
  v.identity = empresa();
  v.shop_name = map_text(v.identity, "nome");
  v.cnpj = map_text(v.identity, "cnpj");
  v.endereco = map_text(v.identity, "endereco");
  v.email = v.client ? contato_email() : map_text(v.identity, "email");
  v.fone = v.client ? contato_fone() : map_text(v.identity, "fone");
  v.responsavel = map_text(v.identity, "responsavel");
  v.numero = trim(opt_text(os.numero));
  const std::string& data = report.meta.data;
  // Keeps what stands before the first space, dropping the time of day; without a space find gives
  // npos and substr keeps the whole text.
  v.emissao = data.substr(0, data.find(' '));
  std::string tecnico = opt_text(os.tecnico);
  // With no technician on the service order, the company's responsible person signs.
  v.signer = tecnico.empty() ? v.responsavel : tecnico;
  v.app_name = report.meta.app && !report.meta.app->empty() ? *report.meta.app : "Orvalen GPU Benchmark";
}

// Builds one of two tables by mode. The service table shows v.signer, so fill_identity must have
// run before.
void fill_data_rows(ReportView& v, const Report& report) {
  const Meta& meta = report.meta;
  const ServiceOrder& os = meta.os;
  const Json& gpu = report.system.gpu;
  std::vector<std::pair<std::string, std::string>> rows;
  if (v.client) {
    v.data_heading = "Dados do teste";
    rows = {{"Placa de vídeo", first_map_text(gpu, {"GPU selecionada", "Nome (NVML)", "Chip gráfico (OpenGL renderer)"})},
            {"Testes realizados em", meta.data},
            {"Duração dos testes", map_text(meta.config, "Duração solicitada")}};
  } else {
    v.data_heading = "Dados do atendimento";
    rows = {{"Cliente", opt_text(os.cliente)},
            {"Equipamento", opt_text(os.equipamento)},
            {"Número serial", opt_text(os.serial)},
            {"Defeito informado", opt_text(os.defeito)},
            {"Data de entrada", opt_text(os.entrada)},
            {"Técnico responsável", v.signer},
            {"Testes realizados em", meta.data},
            {"Chip gráfico detectado", first_map_text(gpu, {"Chip gráfico (OpenGL renderer)", "Nome (NVML)"})}};
  }
  // Rows without a value are dropped here, so the lists above can name each field without checking
  // it.
  for (auto& row : rows)
    if (!row.second.empty()) v.data_rows.push_back(std::move(row));
}

// The "Resultados" block: the test's metrics, then its frame and
// verification figures (a metric of the same label is replaced in place).
LabelMap segment_results(const TestResult& r) {
  // Starts from a copy, leaving the record untouched; metrics that are not an object are replaced
  // by an empty one, because the rows below are assigned by label.
  LabelMap res = r.metrics.is_object() ? r.metrics : Json::object();
  if (r.fps) {
    res["Frames renderizados"] = r.fps->frames;
    res["FPS médio"] = f1(r.fps->avg);
    res["FPS mínimo / máximo"] = fmt::format("{:.1f} / {:.1f}", r.fps->min, r.fps->max);
    res["1% low"] = f1(r.fps->p1_low);
    res["Frame time médio"] = fmt::format("{:.2f} ms", r.fps->frametime_avg_ms);
    res["Frame time p99"] = fmt::format("{:.2f} ms", r.fps->frametime_p99_ms);
  }
  if (r.verificacao)
    res["Verificações de integridade"] =
        fmt::format("{} realizadas, {} com erro", r.verificacao->checks, r.verificacao->erros);
  return res;
}

// "{name} {unit}{suffix}": a row label with the column's unit.
std::string with_unit(std::string_view name, SensorColumn c, std::string_view suffix = "") {
  return fmt::format("{} {}{}", name, column_unit(c), suffix);
}

// The "Sensores durante o teste" block; empty without sensor samples.
LabelMap segment_sensors(const TestResult& r) {
  using C = SensorColumn;
  // An explicit empty object, so that a test without samples still gives a map and not null.
  LabelMap sm = Json::object();
  const auto& st = r.sensors;
  if (!st || st->samples <= 0) return sm;
  // These seven rows appear even when a column has no figures, showing a dash. The cell gets no
  // unit because the label already carries it; power alone keeps one decimal.
  for (C c : {C::temp, C::util, C::clock, C::mclock, C::power, C::fan, C::mem_mb})
    sm[sensor_row_label(c)] = sensor_cell(st, c, c == C::power ? 1 : 0);
  sm["Amostras de sensor"] = st->samples;
  // Unlike the rows above, these two are left out when the column has no figures.
  for (C c : {C::hotspot, C::mtemp})
    if ((*st)[c]) sm[sensor_row_label(c)] = sensor_cell(st, c);
  // The outer check asks whether the state is known, the inner one what it is: an unknown state
  // gives no row, a known false gives "não atuou".
  if (st->thermal_throttle) sm["Proteção térmica (redução de clock)"] = *st->thermal_throttle ? "atuou" : "não atuou";
  if (st->power_cap) sm["Limite de energia da placa"] = *st->power_cap ? "atingido" : "não atingido";
  if (st->replay_delta) sm["Retransmissões PCIe (delta)"] = format_number(st->replay_delta, 0);
  if (st->ecc_delta) sm["Erros ECC não corrigidos (delta)"] = format_number(st->ecc_delta, 0);
  return sm;
}

// `temperatures` searches the session's core temperature curve.
SegmentView segment_view(const TestResult& r, std::size_t position, const SeriesWindows& temperatures) {
  SegmentView sv;
  // A pointer into report.results, not a copy: it dangles if that vector is reallocated or
  // destroyed while the view is in use.
  sv.result = &r;
  sv.position = position;
  sv.resultados = segment_results(r);
  sv.sensores = segment_sensors(r);
  sv.detector_proof = detector_proof_text(r.verificacao);
  sv.vram_errors = vram_error_summary(r);
  // The reading explains the summary, so it is made only when there is one.
  if (sv.vram_errors) sv.vram_reading = vram_error_reading(*sv.vram_errors);
  sv.temperatura = temperatures.between(r.inicio, r.inicio + r.duracao);
  // Shifts session time to test time: for a test that began at 120 s, a sample taken at 125.5 s
  // lands at 5.5 s.
  for (auto& p : sv.temperatura) p.first -= r.inicio;
  return sv;
}

}  // namespace

// segment_sensors uses these labels as map keys, so they must stay distinct: two columns with the
// same label would overwrite each other's row. A column without a case falls back to its key.
std::string sensor_row_label(SensorColumn column) {
  using C = SensorColumn;
  constexpr std::string_view RANGE = " (mín/méd/máx)";
  switch (column) {
    case C::temp: return with_unit("Temperatura", column, RANGE);
    case C::hotspot: return with_unit("Hotspot", column, RANGE);
    case C::mtemp: return with_unit("Temperatura da memória", column);
    case C::util: return with_unit("Uso da GPU", column, RANGE);
    case C::mem_mb: return with_unit("VRAM em uso", column);
    case C::clock: return with_unit("Clock do núcleo", column);
    case C::mclock: return with_unit("Clock da memória", column);
    case C::power: return with_unit("Potência", column);
    case C::fan: return with_unit("Ventoinha", column);
    default: return std::string(column_key(column));
  }
}

// No value both when the test has no sensor statistics and when this column has none, so a caller
// can't mistake a missing average for zero.
std::optional<double> segment_avg(const TestResult& result, SensorColumn column) {
  if (!result.sensors) return std::nullopt;
  const auto& m = (*result.sensors)[column];
  return m ? std::optional<double>(m->avg) : std::nullopt;
}

ReportView make_report_view(const Report& report, std::optional<ReportFindings> findings,
                            std::optional<std::string> codigo) {
  ReportView v;
  // The view keeps the address of the caller's record, which must therefore outlive it; a
  // temporary must not be passed.
  v.report = &report;
  v.client = is_client_mode(report);
  fill_identity(v, report);
  fill_data_rows(v, report);

  v.summary = report.summary;
  // Findings handed in are moved, not recomputed. From here on only v.findings may be read, since
  // the parameter has been emptied by the move.
  v.findings = findings ? std::move(*findings) : report_findings(report);
  v.conclusions = conclusao_linhas(report, v.findings);
  v.any_info = std::any_of(report.results.begin(), report.results.end(),
                           [](const TestResult& r) { return r.info && !r.info->empty(); });
  v.aggregate = aggregate(report.results);
  v.history = make_history_view(report, v.client);
  // A caller that has already serialised the record passes its code, which saves doing it again;
  // otherwise the code is derived here from the same results_json text.
  v.codigo = codigo ? std::move(*codigo) : verification_code(report_digest(results_json(report)));

  // Comes after the findings, which hold the samples, and before the segments, which search its
  // temperature curve. The search helper is built once and shared by the tests.
  v.session = v.findings.samples.series(SESSION_CURVES);
  const SeriesWindows temperatures(v.session[SensorColumn::temp]);
  v.segments.reserve(report.results.size());
  // Positions are counted from 1, in the order of the record's results.
  for (std::size_t i = 0; i < report.results.size(); ++i)
    v.segments.push_back(segment_view(report.results[i], i + 1, temperatures));
  return v;
}

}  // namespace orv
