/*
 * Gathers what a renderer needs to draw the report into one ReportView, so that the findings and
 * texts are worked out once. make_report_view sets the mode first, then the identity, the data
 * rows, the findings and the conclusions, and last the session curves and one view per segment.
 * The order matters, since later steps read fields that earlier ones fill. The view keeps pointers
 * into the report, which has to outlive it and must not have its results moved or resized
 * meanwhile.
 */
#include "gpu_report/report_view.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "core/format.hpp"
#include "core/util.hpp"
#include "gpu_report/detail.hpp"
#include "gpu_report/html.hpp"
#include "gpu_report/naming.hpp"
#include "gpu_report/report_text.hpp"
#include "gpu_report/results_json.hpp"
#include "gpu_report/verification_code.hpp"
#include "gpu_report/verification_html.hpp"
#include "gpu_report/vram_errors_html.hpp"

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

// Tries the keys in the given order and returns the first text that is not empty; a null or blank
// entry doesn't stop the search. With no match the result is "".
std::string first_map_text(const Json& map, std::initializer_list<const char*> keys) {
  for (const char* k : keys)
    if (auto v = map_text(map, k); !v.empty()) return v;
  return {};
}

std::string f1(double v) { return fmt::format("{:.1f}", v); }

// Samples without a finite reading for the key are skipped, so a curve can have fewer points than
// the session has samples.
Series session_series(const std::vector<SensorSample>& samples, const char* key) {
  Series out;
  for (const auto& s : samples)
    if (const auto* v = s.get(key); v && *v && std::isfinite(**v)) out.emplace_back(s.t, **v);
  return out;
}

// Reads v.client, which must be set before the call, to choose between the client contact and the
// shop's own.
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
  // Without a space, find returns npos and substr then keeps the whole text, so a bare date needs
  // no case of its own.
  v.emissao = data.substr(0, data.find(' '));
  std::string tecnico = opt_text(os.tecnico);
  // Settled here once and read again by fill_data_rows, which is why that function has to run
  // second.
  v.signer = tecnico.empty() ? v.responsavel : tecnico;
  v.app_name = report.meta.app && !report.meta.app->empty() ? *report.meta.app : "Orvalen GPU Benchmark";
}

void fill_data_rows(ReportView& v, const Report& report) {
  const Meta& meta = report.meta;
  const ServiceOrder& os = meta.os;
  const Json& gpu = report.system.gpu;
  // A list of pairs keeps the rows in the order written here, whatever order a map would use.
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
  // Blank fields are dropped, so a renderer can print data_rows without testing them. The texts
  // are moved out, and `rows` is not used again.
  for (auto& row : rows)
    if (!row.second.empty()) v.data_rows.push_back(std::move(row));
}

// The "Resultados" block: the test's metrics, then its frame and
// verification figures (a metric of the same label is replaced in place).
LabelMap segment_results(const TestResult& r) {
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

// The "Sensores durante o teste" block; empty without sensor samples.
LabelMap segment_sensors(const TestResult& r) {
  LabelMap sm = Json::object();
  const auto& st = r.sensors;
  // A sensor record with zero samples is treated like a missing one, and the caller gets an empty
  // block, not a list of dashes.
  if (!st || st->samples <= 0) return sm;
  sm["Temperatura °C (mín/méd/máx)"] = sensor_cell(st, "temp");
  sm["Uso da GPU % (mín/méd/máx)"] = sensor_cell(st, "util");
  sm["Clock do núcleo MHz"] = sensor_cell(st, "clock");
  sm["Clock da memória MHz"] = sensor_cell(st, "mclock");
  sm["Potência W"] = sensor_cell(st, "power", 1);
  sm["Ventoinha %"] = sensor_cell(st, "fan");
  sm["VRAM em uso MB"] = sensor_cell(st, "mem_mb");
  sm["Amostras de sensor"] = st->samples;
  // The optional readings add a row only when they are known; the ones above show "—" instead.
  if (st->key("hotspot")) sm["Hotspot °C (mín/méd/máx)"] = sensor_cell(st, "hotspot");
  if (st->key("mtemp")) sm["Temperatura da memória °C"] = sensor_cell(st, "mtemp");
  if (st->thermal_throttle) sm["Proteção térmica (redução de clock)"] = *st->thermal_throttle ? "atuou" : "não atuou";
  if (st->power_cap) sm["Limite de energia da placa"] = *st->power_cap ? "atingido" : "não atingido";
  if (st->replay_delta) sm["Retransmissões PCIe (delta)"] = fmt(st->replay_delta, 0);
  if (st->ecc_delta) sm["Erros ECC não corrigidos (delta)"] = fmt(st->ecc_delta, 0);
  return sm;
}

// Stores the address of `r`, so the argument must be an element of the report and not a temporary
// copy.
SegmentView segment_view(const Report& report, const TestResult& r, std::size_t position) {
  SegmentView sv;
  sv.result = &r;
  sv.position = position;
  sv.resultados = segment_results(r);
  sv.sensores = segment_sensors(r);
  sv.detector_proof = detector_proof_text(r.verificacao);
  sv.vram_errors = vram_error_summary(r);
  // The reading is derived from the summary, so a segment without one leaves it unset.
  if (sv.vram_errors) sv.vram_reading = vram_error_reading(*sv.vram_errors);
  // Both ends of the segment count, and times are shifted to its start: with a start of 300 s, a
  // sample at 312 s becomes 12.
  for (const auto& s : report.samples)
    if (s.temp() && std::isfinite(*s.temp()) && s.t >= r.inicio && s.t <= r.inicio + r.duracao)
      sv.temperatura.emplace_back(s.t - r.inicio, *s.temp());
  return sv;
}

}  // namespace

ReportFindings report_findings(const Report& report) { return {thermal_assess(report), gpu_alerts(report)}; }

// The empty result covers both a segment without sensors and a key without statistics, so a caller
// can tell them from an average of 0.
std::optional<double> segment_avg(const TestResult& result, std::string_view key) {
  if (!result.sensors) return std::nullopt;
  const auto& m = result.sensors->key(key);
  return m ? std::optional<double>(m->avg) : std::nullopt;
}

// Findings and code that the caller already has are taken over; each one left out is worked out
// here from the report.
ReportView make_report_view(const Report& report, std::optional<ReportFindings> findings,
                            std::optional<std::string> codigo) {
  ReportView v;
  v.report = &report;
  // Comes before the two fill functions and make_history_view, which all depend on the mode.
  v.client = is_client_mode(report);
  fill_identity(v, report);
  fill_data_rows(v, report);

  v.summary = report.summary;
  v.findings = findings ? std::move(*findings) : report_findings(report);
  // Uses the findings just stored, so the conclusions agree with the thermal items and alerts in
  // the view, even when the caller supplied them.
  v.conclusions = conclusao_linhas(report, v.findings.thermal, v.findings.alerts);
  v.any_info = std::any_of(report.results.begin(), report.results.end(),
                           [](const TestResult& r) { return r.info && !r.info->empty(); });
  v.hotspot = detail::min_avg_max(report.samples, "hotspot");
  v.mtemp = detail::min_avg_max(report.samples, "mtemp");
  v.aggregate = aggregate(report.results);
  v.history = make_history_view(report, v.client);
  // The code is made from a digest of the report's results JSON, so a change in that JSON leads to
  // a different digest. That work is skipped when a code is passed in.
  v.codigo = codigo ? std::move(*codigo) : verification_code(report_digest(results_json(report)));

  // Filled by position: the order of the keys here has to match the order of the fields in the
  // session type, or curves would silently swap places.
  v.session = {session_series(report.samples, "temp"),  session_series(report.samples, "hotspot"),
               session_series(report.samples, "mtemp"), session_series(report.samples, "util"),
               session_series(report.samples, "clock"), session_series(report.samples, "power")};
  // Bands and segments grow together, one of each per result, so the same index fits both. Labels
  // and positions count from 1: the result at index 0 is segment "1".
  for (std::size_t i = 0; i < report.results.size(); ++i) {
    const TestResult& r = report.results[i];
    v.bands.push_back({r.inicio, r.inicio + r.duracao, std::to_string(i + 1)});
    v.segments.push_back(segment_view(report, r, i + 1));
  }
  return v;
}

}  // namespace orv
