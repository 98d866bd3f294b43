// The page's segment parts: per-test summary, the table of all segments,
// the session charts and one box per segment.
#include <fmt/format.h>

#include "core/format.hpp"
#include "core/util.hpp"
#include "gpu_report/html.hpp"
#include "gpu_report/html_sections.hpp"
#include "gpu_report/report_text.hpp"
#include "gpu_report/vram_errors_html.hpp"
#include "gpu_report/verification_html.hpp"

namespace orv {
namespace {

constexpr auto E = html_escape;
constexpr int CHART_W = 860, CHART_H = 230;

// Builds one row for the table of html_segment_table, so its ten cells must keep the order of that
// header. The result pointer is dereferenced unchecked; the view must supply one for each segment.
std::string segment_row(const SegmentView& s) {
  const TestResult& r = *s.result;
  // Average comes first here, then minimum and maximum, to match the FPS column heading; the
  // temperature cell from sensor_cell runs minimum, average, maximum.
  std::string fps = r.fps ? fmt::format("{:.1f} / {:.1f} / {:.1f}", r.fps->avg, r.fps->min, r.fps->max) : "—";
  std::string verif = r.verificacao ? fmt::format("{}/{}", r.verificacao->checks, r.verificacao->erros) : "—";
  return "<tr>" + html_td(std::to_string(s.position)) + html_td(E(r.nome)) + html_td(html_badge(r.status)) +
         html_td(fmt_dur(r.duracao)) + html_td(fps) + html_td(r.fps ? fmt::format("{:.1f}", r.fps->p1_low) : "—") +
         html_td(sensor_cell(r.sensors, "temp")) + html_td(fmt(segment_avg(r, "clock"), 0)) +
         html_td(fmt(segment_avg(r, "power"), 0)) + html_td(verif) + "</tr>";
}

std::string temperature_charts(const ReportView& v) {
  const SessionSeries& s = v.session;
  std::string o;
  if (!s.temp.empty() || !s.hotspot.empty()) {
    std::vector<ChartSeries> cs;
    // Each sensor joins the combined chart only if it has samples, so the legend gets no empty
    // entries.
    if (!s.temp.empty()) cs.push_back({"Núcleo/borda", "#e5484d", s.temp});
    if (!s.hotspot.empty()) cs.push_back({"Hotspot", "#f5a524", s.hotspot});
    if (!s.mtemp.empty()) cs.push_back({"Memória", "#4da3ff", s.mtemp});
    o += svg_chart(cs, v.bands, "line", CHART_W, CHART_H, "Temperatura °C");
  } else {
    o += "<p class=\"mut\">Leitura de temperatura não disponível nesta execução.</p>";
  }
  // Hotspot is drawn again on its own chart, in the same colour as in the combined one.
  if (!s.hotspot.empty())
    o += "<h3 style=\"margin-top:14px\">Temperatura do hotspot</h3>" +
         svg_chart({{"Temperatura do hotspot °C", "#f5a524", s.hotspot}}, v.bands, "line", CHART_W, CHART_H,
                   "Temperatura do hotspot °C");
  if (!s.mtemp.empty())
    o += "<h3 style=\"margin-top:14px\">Temperatura da memória</h3>" +
         svg_chart({{"Temperatura da memória °C", "#4da3ff", s.mtemp}}, v.bands, "line", CHART_W, CHART_H,
                   "Temperatura da memória °C");
  return o;
}

// The segment's header, description and its message lines.
std::string box_heading(const SegmentView& s) {
  const TestResult& r = *s.result;
  std::string o = "<h3>" + std::to_string(s.position) + ". " + E(r.nome) + " " + html_badge(r.status) + "</h3>";
  o += "<div class=\"mut\">" + E(r.descricao) + "<br>Início: " + fmt_dur(r.inicio) + " após abrir o app — duração: " +
       fmt_dur(r.duracao) + "</div>";
  return o;
}

// Collects what explains the status, in a fixed order: warnings, notes, system events, the error
// text, then the detector's proof. A clean segment adds little or nothing, as each part is skipped
// when absent.
std::string box_messages(const TestResult& r) {
  std::string o;
  for (const auto& w : r.warnings) o += "<p class=\"warn\">⚠ " + E(w) + "</p>";
  if (r.info)
    for (const auto& n : *r.info) o += "<p class=\"info\">ℹ " + E(n) + "</p>";
  // Event text is cut to 300 characters before it is escaped; cutting afterwards could split an
  // entity such as &amp; in two.
  if (r.eventos)
    for (const auto& ev : *r.eventos)
      o += "<p class=\"warn\">⚠ Evento do sistema: " + E(ev.tipo) + " — " + E(cut_chars(ev.texto, 300)) + "</p>";
  if (r.erro) o += "<div class=\"err\">" + E(*r.erro) + "</div>";
  o += detector_proof_html(r.verificacao);
  return o;
}

std::string box_tables(const SegmentView& s) {
  std::string blocks;
  if (!s.resultados.empty()) blocks += "<div><h3>Resultados</h3>" + kv_table(s.resultados) + "</div>";
  if (!s.sensores.empty()) blocks += "<div><h3>Sensores durante o teste</h3>" + kv_table(s.sensores) + "</div>";
  // With neither table there is no grid at all, which avoids an empty block with a margin. One
  // table alone still goes inside the grid.
  if (blocks.empty()) return {};
  return "<div class=\"grid2\" style=\"margin-top:10px\">" + blocks + "</div>";
}

std::string box_verify_errors(const TestResult& r) {
  if (!r.verificacao || r.verificacao->lista.empty()) return {};
  std::string o = "<h3 style=\"margin-top:12px\">Erros de verificação</h3>";
  o += html_table_head({"Quando", "Detalhe", "Temp.", "Clock"});
  const auto& lista = r.verificacao->lista;
  // Lists at most the first 25 errors: of 40 entries, indexes 0 to 24 are shown. The error count
  // in the segment table comes from a separate field and is not affected by this cut.
  for (std::size_t k = 0; k < lista.size() && k < 25; ++k)
    o += "<tr>" + html_td(fmt::format("{:.0f}s", lista[k].t)) + html_td(E(lista[k].detalhe)) +
         html_td(fmt(lista[k].temp, 0, " °C")) + html_td(fmt(lista[k].clock, 0, " MHz")) + "</tr>";
  return o + html_table_end();
}

// The segment's two charts; printed side by side, so that a segment box
// takes about half a page and two of them share one.
std::string box_charts(const SegmentView& s) {
  const TestResult& r = *s.result;
  std::string o;
  // A curve needs two points, so a series with none or one gets no chart and no heading. The
  // temperature chart below follows the same rule.
  if (r.series.size() >= 2)
    o += "<div><h3 style=\"margin-top:12px\">" + E(r.series_label) + " ao longo do teste</h3>" +
         svg_chart({{r.series_label, "#4da3ff", r.series}}, {}, "zero", CHART_W, CHART_H, r.series_label) + "</div>";
  if (s.temperatura.size() >= 2)
    o += "<div><h3 style=\"margin-top:12px\">Temperatura durante o teste</h3>" +
         svg_chart({{"Temperatura", "#e5484d", s.temperatura}}, {}, "line", CHART_W, CHART_H, "°C") + "</div>";
  // The "pair" wrapper is added only around real content; a lone chart is wrapped too.
  return o.empty() ? o : "<div class=\"pair\">" + o + "</div>";
}

}  // namespace

// Nothing is printed for an empty aggregate. Otherwise each row covers one test across its rounds,
// with nine cells in the order of the header.
std::string html_aggregate(const ReportView& v) {
  if (v.aggregate.empty()) return {};
  std::string o = "<h2>Resumo por teste (todas as rodadas)</h2>";
  o += html_table_head(
      {"Teste", "Status", "Rodadas", "Tempo total", "FPS médio", "FPS mín.", "Temp. máx.", "Verificações", "Erros"});
  for (const auto& r : v.aggregate)
    o += "<tr>" + html_td(E(r.nome)) + html_td(html_badge(r.status)) + html_td(std::to_string(r.segmentos)) +
         html_td(fmt_dur(r.duracao)) + html_td(fmt(r.fps_avg, 1)) + html_td(fmt(r.fps_min, 1)) +
         html_td(fmt(r.temp_max, 0, " °C")) + html_td(std::to_string(r.checks)) + html_td(std::to_string(r.erros)) +
         "</tr>";
  return o + html_table_end();
}

std::string html_segment_table(const ReportView& v) {
  std::string o = "<h2>Todos os segmentos executados</h2>";
  o += html_table_head({"#", "Teste", "Status", "Tempo", "FPS méd / mín / máx", "1% low", "Temp °C (mín/méd/máx)",
                        "Clock MHz", "Pot. W", "Verif. (ok/erros)"});
  // The heading and header row are printed even when there are no segments.
  for (const auto& s : v.segments) o += segment_row(s);
  return o + html_table_end();
}

std::string html_session_charts(const ReportView& v) {
  std::string o = "<h2>Temperatura, uso, clock e potência durante toda a execução</h2>";
  o += temperature_charts(v);
  // Holds a pointer to the series rather than a copy, since elements of an initializer list are
  // const and could not be moved out. The pointers refer to the view's session, which outlives the
  // loop.
  struct Plain {
    const Series* series;
    const char* label;
    const char* color;
  };
  // Usage, clock and power each get a chart of their own because their units (%, MHz, W) share no
  // scale. A sensor without samples is skipped, while the section heading stays.
  for (const Plain& p : {Plain{&v.session.util, "Uso da GPU %", "#4da3ff"},
                         Plain{&v.session.clock, "Clock do núcleo MHz", "#2fbf71"},
                         Plain{&v.session.power, "Potência W", "#f5a524"}})
    if (!p.series->empty()) o += svg_chart({{p.label, p.color, *p.series}}, v.bands, "zero", CHART_W, CHART_H, p.label);
  return o;
}

// Stacks the parts of one segment inside a single box. The client flag reaches only the memory
// error block; the other parts come out the same in both modes.
std::string html_segment_box(const SegmentView& s, bool client) {
  std::string o = "<div class=\"test\">";
  o += box_heading(s);
  o += box_messages(*s.result);
  o += box_tables(s);
  o += box_verify_errors(*s.result);
  // The block is added only when the view carries memory errors for this segment, and the reading
  // is passed along with them.
  if (s.vram_errors) o += vram_errors_html(*s.vram_errors, s.vram_reading, client);
  o += box_charts(s);
  return o + "</div>";
}

std::string html_details(const ReportView& v) {
  std::string o = "<h2>Detalhes de cada segmento</h2>";
  // Uses the same segment order as the table above, so the position numbers in both places agree.
  for (const auto& s : v.segments) o += html_segment_box(s, v.client);
  return o;
}

}  // namespace orv
