/*
 * Builds the whole report page as one string, appended from top to bottom, out of a finished
 * report record that it does not change. build_html first settles the mode and the contact data;
 * that choice then steers the data table, the notes, the signatures and the contact line. Small
 * helpers turn values into cells, chips, cards and chart series. Thermal items, alerts and
 * conclusions are worked out from the same report while the page grows, so each section stands or
 * falls by what the record holds.
 */
#include "gpu_report/html.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "core/format.hpp"
#include "core/util.hpp"
#include "gpu_report/alerts.hpp"
#include "gpu_report/naming.hpp"
#include "gpu_report/report_text.hpp"
#include "gpu_report/summary.hpp"
#include "gpu_report/verification_html.hpp"
#include "gpu_report/svg.hpp"
#include "gpu_report/thermal.hpp"
#include "orv_report_embedded.hpp"

namespace orv {
namespace {

using esc_t = std::string (*)(std::string_view);
// Short name for the escaper, used wherever recorded text joins the markup. td, chip and card
// insert their text as it is, so the caller has to escape it first; badge and kv_table do it
// themselves.
constexpr esc_t E = html_escape;

std::string opt_text(const std::optional<std::string>& s) { return s ? *s : std::string(); }

// A map entry as text; "" when the key is missing or null.
std::string map_text(const Json& map, const char* key) {
  if (!map.is_object()) return {};
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return {};
  return json_text(*it);
}

// Keeps what stands before the first space: "01/02/2030 10:15" gives "01/02/2030". A text without
// a space comes back whole.
std::string date_part(const std::string& data) {
  auto sp = data.find(' ');
  return sp == std::string::npos ? data : data.substr(0, sp);
}

std::string f1(double v) { return fmt::format("{:.1f}", v); }

// The status serves twice, as the CSS class that colours the badge and as its text, so a new
// status value also needs a rule in the stylesheet to get a colour.
std::string badge(const std::string& status) {
  return "<span class=\"badge " + E(status) + "\">" + E(status) + "</span>";
}

std::string chip(const char* cls, std::string_view text) {
  return fmt::format("<span class=\"tchip {}\">{}</span>", cls, text);
}

// Opens a wrapper div and a table and leaves both open. The caller adds the rows and must finish
// with "</table></div>", or the rest of the page ends up inside the table.
std::string table_head(std::initializer_list<const char*> cells) {
  std::string o = "<div class=\"tw\"><table><tr>";
  for (const char* c : cells) o += std::string("<th>") + c + "</th>";
  o += "</tr>";
  return o;
}

// Takes finished HTML, which lets a cell hold a badge, a chip or bold text. Escaping in here would
// show those tags as plain text.
std::string td(std::string_view html) { return "<td>" + std::string(html) + "</td>"; }

// A sample gives a point only if it knows the key, has a reading and the reading is finite. An
// empty series therefore means that the session has no usable reading, and the callers test for
// that before they draw.
Series session_series(const std::vector<SensorSample>& samples, const char* key) {
  Series out;
  for (const auto& s : samples)
    if (const auto* v = s.get(key); v && *v && std::isfinite(**v)) out.emplace_back(s.t, **v);
  return out;
}

// `color` is the name of a stylesheet variable: "ok" becomes "color:var(--ok)". With null the
// style attribute is left out and the card keeps its normal colour.
std::string card(const std::string& value, const char* caption, const char* color = nullptr) {
  std::string style = color ? fmt::format(" style=\"color:var(--{})\"", color) : std::string();
  return "<div class=\"card\"><span class=\"v\"" + style + ">" + value + "</span><span class=\"l\">" + caption +
         "</span></div>";
}

}  // namespace

std::string_view report_css() { return report_assets::report_css; }

// A report without a mode, or with any text other than exactly "cliente", is treated as a
// technician report.
bool is_client_mode(const Report& report) { return report.meta.modo && *report.meta.modo == "cliente"; }

// A value that is not an object gives an empty table, not an error, so a record without a section
// still renders.
std::string kv_table(const LabelMap& map) {
  std::string o = "<table>";
  if (map.is_object())
    for (auto it = map.begin(); it != map.end(); ++it)
      o += "<tr><td class=\"mut\" style=\"width:46%\">" + E(it.key()) + "</td><td>" + E(json_text(it.value())) +
           "</td></tr>";
  o += "</table>";
  return o;
}

std::string sensor_cell(const std::optional<SensorStats>& stats, std::string_view key, int decimals,
                        std::string_view unit) {
  if (!stats) return "—";
  const auto& m = stats->key(key);
  if (!m) return "—";
  // The format library rejects a negative precision, so it is raised to 0. Each value in the
  // pattern takes the precision that follows it: 41, 63.4 and 71 with no decimals and unit " W"
  // give "41 / 63 / 71 W".
  int d = std::max(0, decimals);
  return fmt::format("{:.{}f} / {:.{}f} / {:.{}f}{}", m->min, d, m->avg, d, m->max, d, unit);
}

std::string build_html(const Report& report) {
  const Meta& meta = report.meta;
  const ServiceOrder& os = meta.os;
  const Summary& sum = report.summary;
  const bool client = is_client_mode(report);

  Json id = empresa();
  auto id_text = [&](const char* k) { return map_text(id, k); };
  // Only e-mail and phone change with the mode; name, CNPJ and address come from the identity in
  // both.
  std::string email = client ? contato_email() : id_text("email");
  std::string fone = client ? contato_fone() : id_text("fone");
  // Trimmed once here, so an order number made only of blanks counts as missing in all three
  // places that test it: the tab title, the header and the footer.
  std::string numero = trim(opt_text(os.numero));
  std::string responsavel = id_text("responsavel");

  std::string o;
  // Room for 256 KiB up front, because the page is built from very many small appends. A larger
  // page still grows as usual.
  o.reserve(256 * 1024);

  // Head.
  o += "<!DOCTYPE html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\"><title>";
  o += TITULO_ABA;
  if (!numero.empty()) o += " - OS " + E(numero);
  o += "</title><meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><style>";
  // Inserted without escaping, since browsers do not decode entities inside a style element: an
  // escaped ">" or quote would break the rules.
  o += report_css();
  o += "</style></head><body><div class=\"wrap\">";

  // Header.
  o += "<div class=\"hdr\">";
  // The logo is optional; without one the header simply starts with the company text.
  if (auto logo = logo_data_uri(&id)) o += "<img src=\"" + *logo + "\" alt=\"logo\">";
  o += "<div class=\"co\"><b>" + E(id_text("nome")) + "</b><br>CNPJ: " + E(id_text("cnpj")) + "<br>" +
       E(id_text("endereco")) + "<br>E-mail: " + E(email) + " - Fone: " + E(fone);
  if (!client) o += "<br>Responsável: " + E(responsavel);
  o += "</div><div class=\"osn\">";
  if (!numero.empty()) o += "<b>N° OS: " + E(numero) + "</b><br>";
  o += "Emissão:<br>" + E(date_part(meta.data)) + "</div></div>";

  // Title.
  o += std::string("<h1>") + TITULO + "</h1><div class=\"sub\">" + SUBTITULO + "</div>";

  // Data section.
  LabelMap data = Json::object();
  if (client) {
    std::string placa;
    // The first name that is not empty wins, in the order of the list. A card chosen by the user
    // thus comes before the NVML name, and the OpenGL name is the last resort.
    for (const char* k : {"GPU selecionada", "Nome (NVML)", "Chip gráfico (OpenGL renderer)"})
      if (placa.empty()) placa = map_text(report.system.gpu, k);
    data["Placa de vídeo"] = placa;
    data["Testes realizados em"] = meta.data;
    data["Duração dos testes"] = map_text(meta.config, "Duração solicitada");
    o += "<h2>Dados do teste</h2>";
  } else {
    data["Cliente"] = opt_text(os.cliente);
    data["Equipamento"] = opt_text(os.equipamento);
    data["Número serial"] = opt_text(os.serial);
    data["Defeito informado"] = opt_text(os.defeito);
    data["Data de entrada"] = opt_text(os.entrada);
    std::string tecnico = opt_text(os.tecnico);
    // Without a technician on the order, the responsible person of the shop stands in. The
    // signature block near the end uses the same rule, and the two should stay alike.
    data["Técnico responsável"] = tecnico.empty() ? responsavel : tecnico;
    data["Testes realizados em"] = meta.data;
    // The reverse preference of client mode: here the OpenGL name comes first and the NVML name
    // fills in when it is missing.
    std::string chipname = map_text(report.system.gpu, "Chip gráfico (OpenGL renderer)");
    if (chipname.empty()) chipname = map_text(report.system.gpu, "Nome (NVML)");
    data["Chip gráfico detectado"] = chipname;
    o += "<h2>Dados do atendimento</h2>";
  }
  // Fields left blank get no row at all. The get<std::string>() below throws on any other type, so
  // each value put into `data` has to be a string; a number must be turned into text first.
  LabelMap shown = Json::object();
  for (auto it = data.begin(); it != data.end(); ++it)
    if (!it.value().get<std::string>().empty()) shown[it.key()] = it.value();
  o += kv_table(shown);

  // Verdict (from a fixed set, but escaped all the same: a hand-edited
  // record could carry anything).
  const char* vcolor = sum.veredito == V_APROVADO ? "ok" : sum.veredito == V_REPROVADO ? "bad" : "warn";
  o += fmt::format("<div class=\"verdict\" style=\"background:var(--{});color:#fff\">{}</div>", vcolor,
                   E(sum.veredito));

  // Conclusion.
  o += "<div class=\"concl\"><b>Conclusão</b><ul style=\"margin:6px 0 0;padding-left:20px\">";
  for (const auto& line : conclusao_linhas(report)) o += "<li>" + E(line) + "</li>";
  o += "</ul></div>";

  // Technician's remarks.
  if (os.obs && !os.obs->empty()) {
    // Escaping comes before the line breaks are turned into tags; the other way round the "<br>"
    // itself would be escaped and show as text.
    std::string remarks = E(*os.obs);
    std::string br;
    for (std::size_t i = 0; i < remarks.size(); ++i) {
      if (remarks[i] == '\r') {
        // Steps over the "\n" of a Windows line end so that the pair gives one break: "a\r\nb"
        // becomes "a<br>b". A lone "\r" or "\n" gives one as well.
        if (i + 1 < remarks.size() && remarks[i + 1] == '\n') ++i;
        br += "<br>";
      } else if (remarks[i] == '\n') {
        br += "<br>";
      } else {
        br += remarks[i];
      }
    }
    o += "<div class=\"concl\"><b>Observações do técnico:</b><br>" + br + "</div>";
  }

  // Notice.
  if (meta.observacao && !meta.observacao->empty()) o += "<p class=\"warn\">⚠ " + E(*meta.observacao) + "</p>";

  // Summary cards.
  o += "<div class=\"cards\">";
  o += card(std::to_string(sum.total), "segmentos de teste");
  o += card(std::to_string(sum.passou), "passaram", "ok");
  o += card(std::to_string(sum.falhou), "falharam", "bad");
  o += card(std::to_string(sum.ignorado), "ignorados/interrompidos", "warn");
  o += card(fmt_dur(sum.duracao), "duração total");
  o += card(E(fmt(sum.temp_max, 0, " °C")), "temperatura máxima (núcleo)");
  // Hotspot and memory cards appear only when the samples hold such readings, as many cards have
  // no sensor for them. The core temperature card is always there.
  if (auto m = min_avg_max(report.samples, "hotspot")) o += card(fmt::format("{:.0f} °C", m->max), "hotspot máximo");
  if (auto m = min_avg_max(report.samples, "mtemp"))
    o += card(fmt::format("{:.0f} °C", m->max), "temperatura máxima da memória");
  o += card(std::to_string(sum.checks), "verificações de integridade");
  // A single verification error is enough to turn this card red.
  o += card(std::to_string(sum.erros_verif), "erros de verificação", sum.erros_verif > 0 ? "bad" : "ok");
  o += "</div>";

  // Thermal assessment.
  if (auto items = thermal_assess(report)) {
    // The whole section is left out when thermal_assess gives no result. The margin in the legend
    // is taken from THERMAL_MARGIN, so the text follows the constant.
    o += "<h2>Avaliação térmica</h2><p class=\"mut\" style=\"margin:0 0 8px\">Comparação das temperaturas medidas com "
         "os limites do fabricante. <b style=\"color:var(--ok)\">Verde</b>: faixa normal de uso; <b "
         "style=\"color:#e07b00\">laranja</b>: a menos de " +
         std::to_string(THERMAL_MARGIN) +
         " °C do limite; <b style=\"color:var(--bad)\">vermelho</b>: acima do limite. Os testes não são interrompidos "
         "por temperatura.</p>";
    o += table_head({"Sensor", "Máx. registrado", "Faixa normal (verde)", "Limite do fabricante", "Tempo em atenção",
                     "Tempo acima do limite", "Situação"});
    for (const auto& it : *items) {
      // The class is picked from the three constants and not copied from the item. A status that
      // is neither TH_BAD nor TH_WARN takes the class of TH_OK.
      const char* cls = it.status == TH_BAD ? TH_BAD : it.status == TH_WARN ? TH_WARN : TH_OK;
      o += "<tr>" + td(E(it.label)) + td(fmt::format("<b>{:.0f} °C</b>", it.max)) +
           td(fmt::format("até {} °C", it.ok_ate)) +
           td(fmt::format("{} °C<br><span class=\"mut\" style=\"font-size:11px\">{}</span>", it.limite, E(it.fonte))) +
           td(fmt_dur(it.t_warn)) + td(fmt_dur(it.t_bad)) + td(chip(cls, status_name(it.status))) + "</tr>";
    }
    o += "</table></div>";
    for (const auto& it : *items) {
      // Only sensors outside the normal range that also name tests get a line under the table.
      if (it.status == TH_OK || it.testes.empty()) continue;
      std::vector<std::string> parts;
      // At most six tests are named to keep the line readable; with nine in the list the last
      // three are dropped without a remark.
      for (std::size_t i = 0; i < it.testes.size() && i < 6; ++i)
        parts.push_back(fmt::format("{} ({:.0f} °C)", E(it.testes[i].first), it.testes[i].second));
      // The figure is the top of the normal range, not the maker's limit, because sensors in the
      // attention zone are listed here too.
      o += fmt::format("<p class=\"warn\">⚠ {}: acima de {} °C em {}.</p>", E(it.label), it.ok_ate, join(parts, "; "));
    }
  }

  // GPU alerts.
  o += "<h2>Alertas da GPU</h2>";
  // The heading is written in either case. Without alerts a sentence says that nothing was found,
  // so an empty result can't be mistaken for a skipped section.
  auto alerts = gpu_alerts(report);
  if (!alerts.empty()) {
    o += "<p class=\"mut\">Comportamentos anormais da placa de vídeo observados durante os testes (erros do computador "
         "não são considerados). Os testes não são interrompidos por esses alertas.</p>";
    o += table_head({"Nível", "Alerta", "Detalhe"});
    for (const auto& a : alerts) {
      // Anything that is not AL_BAD is shown as orange, so a new level would appear as a warning
      // until it gets its own case here.
      bool red = a.nivel == AL_BAD;
      o += "<tr>" + td(chip(red ? "bad" : "warn", red ? "VERMELHO" : "LARANJA")) + td("<b>" + E(a.titulo) + "</b>") +
           td(E(a.detalhe)) + "</tr>";
    }
    o += "</table></div>";
  } else {
    o += "<p>" + chip("ok", "OK") +
         " Nenhum comportamento anormal da GPU foi detectado: sem travamentos do driver, erros de verificação, quedas "
         "sustentadas de clock ou problemas de refrigeração.</p>";
  }

  // Thermal note.
  bool any_info = std::any_of(report.results.begin(), report.results.end(),
                              [](const TestResult& r) { return r.info && !r.info->empty(); });
  // The note explains the observations shown further down, so one segment with such an entry is
  // enough to print it, and it is printed once for the whole page.
  if (any_info)
    o += std::string("<div class=\"concl\"><b>Sobre temperatura e redução automática de clock</b><br>") +
         NOTA_TERMICA + "</div>";

  // Configuration.
  if (meta.config.is_object() && !meta.config.empty())
    o += "<h2>Configuração desta execução</h2>" + kv_table(meta.config);

  // System.
  o += "<h2>Sistema e chip gráfico</h2><div class=\"grid2\"><div><h3>GPU</h3>" + kv_table(report.system.gpu) +
       "</div><div><h3>Sistema</h3>" + kv_table(report.system.sistema) + "</div></div>";

  // Per-test summary over rounds.
  auto rows = aggregate(report.results);
  // These rows come from aggregate, which merges the segments, while the next table lists them one
  // by one.
  if (!rows.empty()) {
    o += "<h2>Resumo por teste (todas as rodadas)</h2>";
    o += table_head(
        {"Teste", "Status", "Rodadas", "Tempo total", "FPS médio", "FPS mín.", "Temp. máx.", "Verificações", "Erros"});
    for (const auto& r : rows)
      o += "<tr>" + td(E(r.nome)) + td(badge(r.status)) + td(std::to_string(r.segmentos)) + td(fmt_dur(r.duracao)) +
           td(fmt(r.fps_avg, 1)) + td(fmt(r.fps_min, 1)) + td(fmt(r.temp_max, 0, " °C")) +
           td(std::to_string(r.checks)) + td(std::to_string(r.erros)) + "</tr>";
    o += "</table></div>";
  }

  // All segments.
  o += "<h2>Todos os segmentos executados</h2>";
  o += table_head({"#", "Teste", "Status", "Tempo", "FPS méd / mín / máx", "1% low", "Temp °C (mín/méd/máx)",
                   "Clock MHz", "Pot. W", "Verif. (ok/erros)"});
  // The number in the first column is the position in report.results plus one. The chart bands and
  // the detail headings count the same way, which lets a reader follow segment 3 through the page;
  // all three loops must keep this order.
  for (std::size_t i = 0; i < report.results.size(); ++i) {
    const TestResult& r = report.results[i];
    // An empty optional stands for both a segment without sensors and a sensor without readings,
    // so neither is printed as a measured 0.
    auto avg_of = [&](const char* key) -> std::optional<double> {
      if (!r.sensors) return std::nullopt;
      const auto& m = r.sensors->key(key);
      return m ? std::optional<double>(m->avg) : std::nullopt;
    };
    o += "<tr>" + td(std::to_string(i + 1)) + td(E(r.nome)) + td(badge(r.status)) + td(fmt_dur(r.duracao)) +
         td(r.fps ? fmt::format("{:.1f} / {:.1f} / {:.1f}", r.fps->avg, r.fps->min, r.fps->max) : "—") +
         td(r.fps ? f1(r.fps->p1_low) : "—") + td(sensor_cell(r.sensors, "temp")) + td(fmt(avg_of("clock"), 0)) +
         td(fmt(avg_of("power"), 0)) +
         td(r.verificacao ? fmt::format("{}/{}", r.verificacao->checks, r.verificacao->erros) : "—") + "</tr>";
  }
  o += "</table></div>";

  // Session charts.
  o += "<h2>Temperatura, uso, clock e potência durante toda a execução</h2>";
  std::vector<ChartBand> bands;
  for (std::size_t i = 0; i < report.results.size(); ++i) {
    const TestResult& r = report.results[i];
    // Start and end are on the session clock, the same one as the sample times: a third segment
    // that starts at 120 s and lasts 60 s marks 120 to 180 with the label "3".
    bands.push_back({r.inicio, r.inicio + r.duracao, std::to_string(i + 1)});
  }
  Series s_temp = session_series(report.samples, "temp");
  Series s_hot = session_series(report.samples, "hotspot");
  Series s_mem = session_series(report.samples, "mtemp");
  // Core or hotspot readings, either of them, are enough for the combined chart. Memory joins it
  // as a further line and also has its own chart below.
  if (!s_temp.empty() || !s_hot.empty()) {
    std::vector<ChartSeries> cs;
    if (!s_temp.empty()) cs.push_back({"Núcleo/borda", "#e5484d", s_temp});
    if (!s_hot.empty()) cs.push_back({"Hotspot", "#f5a524", s_hot});
    if (!s_mem.empty()) cs.push_back({"Memória", "#4da3ff", s_mem});
    o += svg_chart(cs, bands, "line", 860, 230, "Temperatura °C");
  } else {
    o += "<p class=\"mut\">Leitura de temperatura não disponível nesta execução.</p>";
  }
  if (!s_hot.empty())
    o += "<h3 style=\"margin-top:14px\">Temperatura do hotspot</h3>" +
         svg_chart({{"Temperatura do hotspot °C", "#f5a524", s_hot}}, bands, "line", 860, 230,
                   "Temperatura do hotspot °C");
  if (!s_mem.empty())
    o += "<h3 style=\"margin-top:14px\">Temperatura da memória</h3>" +
         svg_chart({{"Temperatura da memória °C", "#4da3ff", s_mem}}, bands, "line", 860, 230,
                   "Temperatura da memória °C");
  struct Plain {
    const char* key;
    const char* label;
    const char* color;
  };
  // One chart per quantity, because percent, MHz and watts can't share an axis.
  for (const Plain& p : {Plain{"util", "Uso da GPU %", "#4da3ff"}, Plain{"clock", "Clock do núcleo MHz", "#2fbf71"},
                         Plain{"power", "Potência W", "#f5a524"}}) {
    Series s = session_series(report.samples, p.key);
    // The series is moved only after the test for emptiness, and it is local to this pass of the
    // loop, so nothing reads it afterwards.
    if (!s.empty()) o += svg_chart({{p.label, p.color, std::move(s)}}, bands, "zero", 860, 230, p.label);
  }

  // Segment details.
  o += "<h2>Detalhes de cada segmento</h2>";
  for (std::size_t i = 0; i < report.results.size(); ++i) {
    const TestResult& r = report.results[i];
    o += "<div class=\"test\"><h3>" + std::to_string(i + 1) + ". " + E(r.nome) + " " + badge(r.status) + "</h3>";
    o += "<div class=\"mut\">" + E(r.descricao) + "<br>Início: " + fmt_dur(r.inicio) +
         " após abrir o app — duração: " + fmt_dur(r.duracao) + "</div>";
    for (const auto& w : r.warnings) o += "<p class=\"warn\">⚠ " + E(w) + "</p>";
    if (r.info)
      for (const auto& n : *r.info) o += "<p class=\"info\">ℹ " + E(n) + "</p>";
    // The event text is cut to 300 characters before it is escaped. A cut after escaping could
    // fall in the middle of an entity such as "&amp;" and leave a broken piece on the page.
    if (r.eventos)
      for (const auto& ev : *r.eventos)
        o += "<p class=\"warn\">⚠ Evento do sistema: " + E(ev.tipo) + " — " + E(cut_chars(ev.texto, 300)) + "</p>";
    if (r.erro) o += "<div class=\"err\">" + E(*r.erro) + "</div>";
    o += detector_proof_html(r.verificacao);

    // A copy, since the frame and verification figures are added to it and the report must stay as
    // it is. A metric that already has one of these labels is overwritten.
    LabelMap res = r.metrics.is_object() ? r.metrics : Json::object();
    if (r.fps) {
      // The frame count goes in as a number and json_text prints it; the other figures are turned
      // into text here to fix their decimals.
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
    // Collects up to two blocks first, so that the grid around them is written only if there is
    // something to put in it.
    std::string blocks;
    if (!res.empty()) blocks += "<div><h3>Resultados</h3>" + kv_table(res) + "</div>";
    // A sensor record with no samples counts as no record; otherwise the table would be a column
    // of dashes.
    if (r.sensors && r.sensors->samples > 0) {
      const auto& st = r.sensors;
      LabelMap sm = Json::object();
      sm["Temperatura °C (mín/méd/máx)"] = sensor_cell(st, "temp");
      sm["Uso da GPU % (mín/méd/máx)"] = sensor_cell(st, "util");
      sm["Clock do núcleo MHz"] = sensor_cell(st, "clock");
      sm["Clock da memória MHz"] = sensor_cell(st, "mclock");
      sm["Potência W"] = sensor_cell(st, "power", 1);
      sm["Ventoinha %"] = sensor_cell(st, "fan");
      sm["VRAM em uso MB"] = sensor_cell(st, "mem_mb");
      sm["Amostras de sensor"] = st->samples;
      // From here on a row exists only if the value does, unlike the rows above, which show "—"
      // for a missing sensor.
      if (st->key("hotspot")) sm["Hotspot °C (mín/méd/máx)"] = sensor_cell(st, "hotspot");
      if (st->key("mtemp")) sm["Temperatura da memória °C"] = sensor_cell(st, "mtemp");
      // Three cases: no value gives no row, false gives "não atuou" and true gives "atuou". The
      // outer test asks whether the value is known, the inner one what it is.
      if (st->thermal_throttle) sm["Proteção térmica (redução de clock)"] = *st->thermal_throttle ? "atuou" : "não atuou";
      if (st->power_cap) sm["Limite de energia da placa"] = *st->power_cap ? "atingido" : "não atingido";
      if (st->replay_delta) sm["Retransmissões PCIe (delta)"] = fmt(st->replay_delta, 0);
      if (st->ecc_delta) sm["Erros ECC não corrigidos (delta)"] = fmt(st->ecc_delta, 0);
      blocks += "<div><h3>Sensores durante o teste</h3>" + kv_table(sm) + "</div>";
    }
    if (!blocks.empty()) o += "<div class=\"grid2\" style=\"margin-top:10px\">" + blocks + "</div>";

    if (r.verificacao && !r.verificacao->lista.empty()) {
      o += "<h3 style=\"margin-top:12px\">Erros de verificação</h3>";
      o += table_head({"Quando", "Detalhe", "Temp.", "Clock"});
      const auto& lista = r.verificacao->lista;
      // Shows the first 25 errors at most. With 40 in the list, 15 are left out here, while the
      // count in the results block comes from `erros` and is not cut.
      for (std::size_t k = 0; k < lista.size() && k < 25; ++k)
        o += "<tr>" + td(fmt::format("{:.0f}s", lista[k].t)) + td(E(lista[k].detalhe)) +
             td(fmt(lista[k].temp, 0, " °C")) + td(fmt(lista[k].clock, 0, " MHz")) + "</tr>";
      o += "</table></div>";
    }

    // A curve needs two points; a single one would give an empty chart.
    if (r.series.size() >= 2)
      o += "<h3 style=\"margin-top:12px\">" + E(r.series_label) + " ao longo do teste</h3>" +
           svg_chart({{r.series_label, "#4da3ff", r.series}}, {}, "zero", 860, 230, r.series_label);

    // Picks the session samples that fall inside this segment, both ends included, and counts
    // their time from its start. For a segment from 120 s to 180 s, a sample at 150 s lands at 30.
    // Each segment goes through the whole sample list, so the work grows with segments times
    // samples.
    Series tt;
    for (const auto& s : report.samples)
      if (s.temp() && std::isfinite(*s.temp()) && s.t >= r.inicio && s.t <= r.inicio + r.duracao)
        tt.emplace_back(s.t - r.inicio, *s.temp());
    if (tt.size() >= 2)
      o += "<h3 style=\"margin-top:12px\">Temperatura durante o teste</h3>" +
           svg_chart({{"Temperatura", "#e5484d", std::move(tt)}}, {}, "line", 860, 230, "°C");
    o += "</div>";
  }

  // Notes.
  o += "<h2>Notas e limitações</h2><ul class=\"notes\">";
  // The notes are fixed text. They tell the reader what a pass means and what it does not prove,
  // so a change to the pass rules has to be carried over here.
  o += "<li><b>PASSOU</b> = o teste terminou sem erro de driver/OpenGL, sem divergência nas verificações de resultado e "
       "sem eventos graves do sistema (reset de driver, ECC). Temperatura alta e redução automática de clock em carga "
       "máxima são informadas como observações e não reprovam a placa.</li>";
  o += "<li>A verificação compara cada resultado com o obtido no início do próprio teste (a mesma GPU); detecta "
       "cálculos que passam a divergir (instabilidade, calor, memória), mas não prova que o resultado inicial estava "
       "correto.</li>";
  o += "<li>Nenhum teste de software garante ausência de defeito: \"sem erros em X horas\" reduz a probabilidade, não "
       "a elimina.</li>";
  o += "<li>GFLOPS e GB/s são estimativas sintéticas e servem para comparar execuções, não para comparar com valores "
       "teóricos do fabricante.</li>";
  o += "<li>A leitura de temperatura, clock e consumo depende do driver e dos utilitários do fabricante disponíveis na "
       "máquina.</li>";
  o += "<li>Em notebooks híbridos, configure o Windows para usar a GPU dedicada neste programa.</li>";
  if (!client)
    o += "<li>Resultados de ferramentas externas dependem de como cada programa expõe seus dados; pontuações "
         "digitadas manualmente aparecem como \"informada\".</li>";
  o += "</ul>";

  // Signatures.
  if (!client) {
    // The signature block is for technician reports alone. The name follows the rule of the data
    // table: the technician of the order, else the responsible person.
    std::string tecnico = opt_text(os.tecnico);
    o += "<div class=\"sign\"><div>Assinatura do Técnico Responsável<br>" + E(tecnico.empty() ? responsavel : tecnico) +
         "</div><div>Ciente do Cliente<br>" + E(opt_text(os.cliente)) + "</div></div>";
  }

  // Contact line.
  if (client)
    o += "<div class=\"concl\"><b>Dúvidas sobre este relatório?</b> Fale com a Orvalen pelo <a href=\"" +
         E(whatsapp_url()) + "\">WhatsApp " + E(fone) + "</a> ou pelo e-mail <a href=\"mailto:" + E(email) + "\">" +
         E(email) + "</a>.</div>";

  // Footer.
  o += "<div class=\"foot\">" + E(id_text("nome")) + " - " + E(email) + " - " + E(fone);
  // The footer repeats the order number on the same condition as the header.
  if (!numero.empty()) o += " - OS " + E(numero);
  // A missing or empty program name falls back to a fixed one, while a missing version leaves just
  // the "v".
  o += "<br>Gerado por " + E(meta.app && !meta.app->empty() ? *meta.app : std::string("Orvalen GPU Benchmark")) +
       " v" + E(opt_text(meta.versao)) + "</div>";
  // The first closing tag belongs to the "wrap" div opened right after the head; sections added
  // above must close their own.
  o += "</div></body></html>";
  return o;
}

}  // namespace orv
