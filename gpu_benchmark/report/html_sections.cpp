// The page around the segments: head, header, data, verdict, conclusion,
// cards, thermal table, alerts, configuration, system, notes and footer.
#include <fmt/format.h>

#include "core/format.hpp"
#include "core/util.hpp"
#include "report/html.hpp"
#include "report/html_sections.hpp"
#include "report/naming.hpp"
#include "report/report_text.hpp"

namespace orv {
namespace {

// Text from a record passes through E where it enters a fragment. The small helpers below mostly
// take finished HTML and do not escape again, so a missing E at the call goes straight into the
// page.
constexpr auto E = html_escape;

// Inserts `value` as HTML, so a caller with free text escapes it first. `color` is the name of a
// style sheet variable: "ok" becomes color:var(--ok), and a null pointer leaves the style
// attribute out.
std::string card(const std::string& value, const char* caption, const char* color = nullptr) {
  std::string style = color ? fmt::format(" style=\"color:var(--{})\"", color) : std::string();
  return "<div class=\"card\"><span class=\"v\"" + style + ">" + value + "</span><span class=\"l\">" + caption +
         "</span></div>";
}

// Line breaks (CR LF, CR or LF) as <br>.
std::string with_breaks(const std::string& html) {
  std::string out;
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '\r') {
      // Steps over the LF of a CR LF pair so that the pair gives one break: "a\r\nb" has one,
      // while "a\n\nb" keeps its two.
      if (i + 1 < html.size() && html[i + 1] == '\n') ++i;
      out += "<br>";
    } else if (html[i] == '\n') {
      out += "<br>";
    } else {
      out += html[i];
    }
  }
  return out;
}

// The measured maximum is rounded to whole degrees for display, so 83.6 reads "84 °C". The status
// comes ready in the item and is not worked out again from the rounded figure. Label and source
// are escaped here because html_td does not do it.
std::string thermal_row(const ThermalItem& it) {
  return "<tr>" + html_td(E(it.label)) + html_td(fmt::format("<b>{:.0f} °C</b>", it.max)) +
         html_td(fmt::format("até {} °C", it.ok_ate)) +
         html_td(
             fmt::format("{} °C<br><span class=\"mut\" style=\"font-size:11px\">{}</span>", it.limite, E(it.fonte))) +
         html_td(format_duration(it.t_warn)) + html_td(format_duration(it.t_bad)) +
         html_td(html_chip(thermal_level_text(it.status), status_name(it.status))) + "</tr>";
}

// The tests that took a sensor past its green range, under the table.
std::string thermal_tests_line(const ThermalItem& it) {
  // An item in its green range, or one without recorded tests, adds no line at all.
  if (it.status == ThermalLevel::ok || it.testes.empty()) return {};
  std::vector<std::string> parts;
  // Lists the first six tests at most; further ones are left out without a mark in the text.
  for (std::size_t i = 0; i < it.testes.size() && i < 6; ++i)
    parts.push_back(fmt::format("{} ({:.0f} °C)", E(it.testes[i].first), it.testes[i].second));
  return fmt::format("<p class=\"warn\">⚠ {}: acima de {} °C em {}.</p>", E(it.label), it.ok_ate, join(parts, "; "));
}

}  // namespace

// The status serves both as the CSS class and as the visible text, so a new status value also
// needs a matching class in the style sheet to get a colour.
std::string html_badge(const std::string& status) {
  return "<span class=\"badge " + E(status) + "\">" + E(status) + "</span>";
}

// Neither argument is escaped: pass literals or text that has already gone through E.
std::string html_chip(std::string_view level, std::string_view text) {
  return fmt::format("<span class=\"tchip {}\">{}</span>", level, text);
}

// Leaves a div, a table and its tbody open. Each call needs its html_table_end after the rows, or
// whatever follows lands inside the table. Header cells go in as raw HTML.
std::string html_table_head(std::initializer_list<const char*> cells) {
  std::string o = "<div class=\"tw\"><table><thead><tr>";
  for (const char* c : cells) o += std::string("<th>") + c + "</th>";
  o += "</tr></thead><tbody>";
  return o;
}

std::string html_table_end() { return "</tbody></table></div>"; }

// Takes HTML rather than text so that a cell can hold bold text, a line break or a chip; plain
// text must be escaped by the caller.
std::string html_td(std::string_view html) { return "<td>" + std::string(html) + "</td>"; }

// Ends with the body and the wrap div still open, because the other sections are appended inside
// them and build_html closes both. The order number joins the tab title only when there is one.
std::string html_head(const ReportView& v) {
  std::string o = "<!DOCTYPE html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\"><title>";
  o += TITULO_ABA;
  if (!v.numero.empty()) o += " - OS " + E(v.numero);
  o += "</title><meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><style>";
  o += report_css();
  o += "</style></head><body><div class=\"wrap\">";
  return o;
}

std::string html_header(const ReportView& v) {
  std::string o = "<div class=\"hdr\">";
  // The image travels inside the page as a data URI, so the saved report needs no file beside it.
  // When no logo can be found or read, the tag is left out and the rest of the header stands.
  // Base64 text has no characters that need escaping in an attribute.
  if (auto logo = logo_data_uri(&v.identity)) o += "<img src=\"" + *logo + "\" alt=\"logo\">";
  o += "<div class=\"co\"><b>" + E(v.shop_name) + "</b><br>CNPJ: " + E(v.cnpj) + "<br>" + E(v.endereco) +
       "<br>E-mail: " + E(v.email) + " - Fone: " + E(v.fone);
  if (!v.client) o += "<br>Responsável: " + E(v.responsavel);
  o += "</div><div class=\"osn\">";
  if (!v.numero.empty()) o += "<b>N° OS: " + E(v.numero) + "</b><br>";
  o += "Emissão:<br>" + E(v.emissao);
  if (!v.codigo.empty()) o += "<br>Código de verificação:<br><b>" + E(v.codigo) + "</b>";
  o += "</div></div>";
  return o;
}

std::string html_title() { return std::string("<h1>") + TITULO + "</h1><div class=\"sub\">" + SUBTITULO + "</div>"; }

std::string html_service_data(const ReportView& v) {
  LabelMap rows = Json::object();
  // Rows are stored by label, so a label that occurs twice in `data_rows` keeps only its last
  // value. kv_table does the escaping, so the values go in raw.
  for (const auto& [label, value] : v.data_rows) rows[label] = value;
  return "<h2>" + v.data_heading + "</h2>" + kv_table(rows);
}

std::string html_verdict(const ReportView& v) {
  // From a fixed set, but escaped all the same: a hand-edited record could
  // carry anything.
  const std::string& verdict = v.summary.veredito;
  // Anything other than the two known verdicts, an empty text included, falls to the warning
  // colour, so an unexpected value never looks like an approval.
  const char* color = verdict == V_APROVADO ? "ok" : verdict == V_REPROVADO ? "bad" : "warn";
  return fmt::format("<div class=\"verdict\" style=\"background:var(--{});color:#fff\">{}</div>", color, E(verdict));
}

std::string html_conclusion(const ReportView& v) {
  std::string o = "<div class=\"concl\"><b>Conclusão</b><ul style=\"margin:6px 0 0;padding-left:20px\">";
  // Each conclusion becomes one list item. With no conclusions the box and its heading still
  // appear, around an empty list.
  for (const auto& line : v.conclusions) o += "<li>" + E(line) + "</li>";
  return o + "</ul></div>";
}

std::string html_remarks(const ReportView& v) {
  const auto& obs = v.report->meta.os.obs;
  // An absent remark and an empty one are treated alike: no box.
  if (!obs || obs->empty()) return {};
  // Escaping has to come first. In the other order the breaks that with_breaks adds would be
  // escaped too and show up as literal text.
  return "<div class=\"concl\"><b>Observações do técnico:</b><br>" + with_breaks(E(*obs)) + "</div>";
}

std::string html_notice(const ReportView& v) {
  const auto& notice = v.report->meta.observacao;
  // As with the remarks, absent and empty both give nothing. Line breaks are not converted here,
  // so the notice runs on as a single paragraph.
  if (!notice || notice->empty()) return {};
  return "<p class=\"warn\">⚠ " + E(*notice) + "</p>";
}

// The counters come from the summary, the hotspot and memory figures from the findings. Cards are
// laid down in the order of the calls, so moving a line moves the card.
std::string html_cards(const ReportView& v) {
  const Summary& sum = v.summary;
  std::string o = "<div class=\"cards\">";
  o += card(std::to_string(sum.total), "segmentos de teste");
  o += card(std::to_string(sum.passou), "passaram", "ok");
  o += card(std::to_string(sum.falhou), "falharam", "bad");
  o += card(std::to_string(sum.ignorado), "ignorados/interrompidos", "warn");
  o += card(format_duration(sum.duracao), "duração total");
  o += card(E(format_number(sum.temp_max, 0, " °C")), "temperatura máxima (núcleo)");
  // A sensor column without samples gets no card, instead of one showing a made-up zero; the
  // memory card below follows the same rule.
  if (const auto& h = v.findings.samples[SensorColumn::hotspot])
    o += card(fmt::format("{:.0f} °C", h->max), "hotspot máximo");
  if (const auto& m = v.findings.samples[SensorColumn::mtemp])
    o += card(fmt::format("{:.0f} °C", m->max), "temperatura máxima da memória");
  o += card(std::to_string(sum.checks), "verificações de integridade");
  // Coloured by its value: zero errors is green, a single one already turns it red.
  o += card(std::to_string(sum.erros_verif), "erros de verificação", sum.erros_verif > 0 ? "bad" : "ok");
  return o + "</div>";
}

std::string html_thermal(const ReportView& v) {
  const auto& items = v.findings.thermal;
  // Without a thermal evaluation the whole section goes, heading included.
  if (!items) return {};
  // The margin in the legend is taken from THERMAL_MARGIN, so the explanation follows the constant
  // when it changes.
  std::string o =
      "<h2>Avaliação térmica</h2><p class=\"mut\" style=\"margin:0 0 8px\">Comparação das temperaturas medidas com "
      "os limites do fabricante. <b style=\"color:var(--ok)\">Verde</b>: faixa normal de uso; <b "
      "style=\"color:#e07b00\">laranja</b>: a menos de " +
      std::to_string(THERMAL_MARGIN) +
      " °C do limite; <b style=\"color:var(--bad)\">vermelho</b>: acima do limite. Os testes não são interrompidos "
      "por temperatura.</p>";
  // Seven headers, matched by position with the seven cells of thermal_row: a column added or
  // moved here must change there as well.
  o += html_table_head({"Sensor", "Máx. registrado", "Faixa normal (verde)", "Limite do fabricante",
                        "Tempo em atenção", "Tempo acima do limite", "Situação"});
  for (const auto& it : *items) o += thermal_row(it);
  o += html_table_end();
  // A second pass over the same items, after the table is closed: these paragraphs belong below it
  // and would be invalid markup between its rows.
  for (const auto& it : *items) o += thermal_tests_line(it);
  return o;
}

// Unlike the optional sections, this one is never empty: without alerts it says so under an OK
// chip and returns before the table is opened.
std::string html_alerts(const ReportView& v) {
  std::string o = "<h2>Alertas da GPU</h2>";
  if (v.findings.alerts.empty())
    return o + "<p>" + html_chip("ok", "OK") +
           " Nenhum comportamento anormal da GPU foi detectado: sem travamentos do driver, erros de verificação, "
           "quedas sustentadas de clock ou problemas de refrigeração.</p>";
  o += "<p class=\"mut\">Comportamentos anormais da placa de vídeo observados durante os testes (erros do computador "
       "não são considerados). Os testes não são interrompidos por esses alertas.</p>";
  o += html_table_head({"Nível", "Alerta", "Detalhe"});
  for (const auto& a : v.findings.alerts) {
    // Only the `bad` level is shown in red; whatever else the level may be is shown in orange.
    bool red = a.nivel == AlertLevel::bad;
    o += "<tr>" + html_td(html_chip(red ? "bad" : "warn", red ? "VERMELHO" : "LARANJA")) +
         html_td("<b>" + E(a.titulo) + "</b>") + html_td(E(a.detalhe)) + "</tr>";
  }
  return o + html_table_end();
}

std::string html_thermal_note(const ReportView& v) {
  if (!v.any_info) return {};
  return std::string("<div class=\"concl\"><b>Sobre temperatura e redução automática de clock</b><br>") +
         NOTA_TERMICA + "</div>";
}

std::string html_configuration(const ReportView& v) {
  const LabelMap& config = v.report->meta.config;
  // Checked before the heading is written, so a run without recorded configuration leaves no
  // heading over an empty table.
  if (!config.is_object() || config.empty()) return {};
  return "<h2>Configuração desta execução</h2>" + kv_table(config);
}

// Always present, with both halves side by side. kv_table copes with a half that has no data,
// which then shows its heading over an empty table.
std::string html_system(const ReportView& v) {
  const SystemInfo& sys = v.report->system;
  return "<h2>Sistema e chip gráfico</h2><div class=\"grid2\"><div><h3>GPU</h3>" + kv_table(sys.gpu) +
         "</div><div><h3>Sistema</h3>" + kv_table(sys.sistema) + "</div></div>";
}

std::string html_notes(const ReportView& v) {
  std::string o = "<h2>Notas e limitações</h2><ul class=\"notes\">";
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
  // This note is for the technician only; the ones above go into both kinds of report.
  if (!v.client)
    o += "<li>Resultados de ferramentas externas dependem de como cada programa expõe seus dados; pontuações "
         "digitadas manualmente aparecem como \"informada\".</li>";
  return o + "</ul>";
}

std::string html_signatures(const ReportView& v) {
  // Signatures are for the technician's report and html_contact for the customer's. Both test the
  // same flag in opposite ways, so a page carries exactly one of the two.
  if (v.client) return {};
  const auto& cliente = v.report->meta.os.cliente;
  // Without a customer name the signature space remains, with no name under it.
  return "<div class=\"sign\"><div>Assinatura do Técnico Responsável<br>" + E(v.signer) +
         "</div><div>Ciente do Cliente<br>" + E(cliente ? *cliente : std::string()) + "</div></div>";
}

std::string html_contact(const ReportView& v) {
  if (!v.client) return {};
  // The link comes from whatsapp_url(), which reads the shop's settings at this moment, while
  // phone and e-mail come from the view. Changing contact details therefore concerns both sources.
  return "<div class=\"concl\"><b>Dúvidas sobre este relatório?</b> Fale com a Orvalen pelo <a href=\"" +
         E(whatsapp_url()) + "\">WhatsApp " + E(v.fone) + "</a> ou pelo e-mail <a href=\"mailto:" + E(v.email) +
         "\">" + E(v.email) + "</a>.</div>";
}

std::string html_footer(const ReportView& v) {
  std::string o = "<div class=\"foot\">" + E(v.shop_name) + " - " + E(v.email) + " - " + E(v.fone);
  if (!v.numero.empty()) o += " - OS " + E(v.numero);
  // The version is optional in the record; when it is absent, nothing follows the "v".
  const auto& versao = v.report->meta.versao;
  o += "<br>Gerado por " + E(v.app_name) + " v" + E(versao ? *versao : std::string()) + "</div>";
  return o;
}

}  // namespace orv
