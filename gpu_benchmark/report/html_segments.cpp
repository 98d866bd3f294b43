// The page's segment parts: per-test summary, the table of all segments,
// the session charts and one box per segment.
#include <cmath>
#include <fmt/format.h>

#include "core/format.hpp"
#include "core/util.hpp"
#include "report/html.hpp"
#include "report/html_sections.hpp"
#include "report/report_text.hpp"
#include "report/svg.hpp"
#include "report/vram_errors_html.hpp"
#include "report/verification_html.hpp"

namespace orv {
namespace {

constexpr auto E = html_escape;
constexpr int CHART_W = 860, CHART_H = 230;
// Printed, charts stand two side by side: drawn for that width, so that
// their labels keep a readable size on paper. A point per unit of the
// plot's width is all the paper shows of a long curve.
constexpr int PRINT_CHART_W = 440, PRINT_CHART_H = 120;
constexpr std::size_t PRINT_CHART_POINTS = 380;

// A chart as the screen shows it and as the paper prints it; the style
// sheet shows one of the two. Too little data gives its paragraph once.
std::string chart(const std::vector<ChartSeries>& series, const std::vector<ChartBand>& bands, std::string_view kind,
                  std::string_view ylabel) {
  std::string screen = svg_chart(series, bands, kind, CHART_W, CHART_H, ylabel);
  if (!starts_with(screen, "<svg")) return screen;
  std::vector<ChartSeries> thinned = series;
  for (auto& s : thinned) {
    // Points without a finite value are dropped before, not averaged in.
    std::erase_if(s.points, [](const auto& p) { return !std::isfinite(p.first) || !std::isfinite(p.second); });
    s.points = downsample(s.points, PRINT_CHART_POINTS);
  }
  return "<div class=\"scr\">" + screen + "</div><div class=\"prt\">" +
         svg_chart(thinned, bands, kind, PRINT_CHART_W, PRINT_CHART_H, ylabel) + "</div>";
}

std::string segment_row(const SegmentView& s) {
  const TestResult& r = *s.result;
  std::string fps = r.fps ? fmt::format("{:.1f} / {:.1f} / {:.1f}", r.fps->avg, r.fps->min, r.fps->max) : "—";
  std::string verif = r.verificacao ? fmt::format("{}/{}", r.verificacao->checks, r.verificacao->erros) : "—";
  return "<tr>" + html_td(std::to_string(s.position)) + html_td(E(r.nome)) + html_td(html_badge(r.status)) +
         html_td(format_duration(r.duracao)) + html_td(fps) +
         html_td(r.fps ? fmt::format("{:.1f}", r.fps->p1_low) : "—") +
         html_td(sensor_cell(r.sensors, SensorColumn::temp)) +
         html_td(format_number(segment_avg(r, SensorColumn::clock), 0)) +
         html_td(format_number(segment_avg(r, SensorColumn::power), 0)) + html_td(verif) + "</tr>";
}

// "{name} {unit}": a chart's label with its column's unit.
std::string with_unit(std::string_view name, SensorColumn c) { return fmt::format("{} {}", name, column_unit(c)); }

// One shaded band per segment over the session charts, labelled with its
// position.
std::vector<ChartBand> segment_bands(const ReportView& v) {
  std::vector<ChartBand> bands;
  bands.reserve(v.segments.size());
  for (const auto& s : v.segments)
    bands.push_back({s.result->inicio, s.result->inicio + s.result->duracao, std::to_string(s.position)});
  return bands;
}

// Each session chart is a block of its own (with its heading, when it has
// one): printed, they stand two to a row.
std::string session_charts(const ReportView& v) {
  using C = SensorColumn;
  const PerColumn<Series>& s = v.session;
  const std::vector<ChartBand> bands = segment_bands(v);
  std::string o;
  if (!s[C::temp].empty() || !s[C::hotspot].empty()) {
    std::vector<ChartSeries> cs;
    if (!s[C::temp].empty()) cs.push_back({"Núcleo/borda", "#e5484d", s[C::temp]});
    if (!s[C::hotspot].empty()) cs.push_back({"Hotspot", "#f5a524", s[C::hotspot]});
    if (!s[C::mtemp].empty()) cs.push_back({"Memória", "#4da3ff", s[C::mtemp]});
    o += "<div>" + chart(cs, bands, "line", with_unit("Temperatura", C::temp)) + "</div>";
  }
  // The hotspot and memory curves are in the first chart already: the
  // customer's paper leaves out their charts of their own.
  const std::string own = v.client ? "<div class=\"scr\">" : "<div>";
  struct Titled {
    C column;
    const char* title;
    const char* color;
  };
  for (const Titled& t : {Titled{C::hotspot, "Temperatura do hotspot", "#f5a524"},
                          Titled{C::mtemp, "Temperatura da memória", "#4da3ff"}})
    if (!s[t.column].empty()) {
      const std::string label = with_unit(t.title, t.column);
      o += own + "<h3 style=\"margin-top:14px\">" + t.title + "</h3>" +
           chart({{label, t.color, s[t.column]}}, bands, "line", label) + "</div>";
    }
  struct Plain {
    C column;
    const char* name;
    const char* color;
  };
  for (const Plain& p : {Plain{C::util, "Uso da GPU", "#4da3ff"}, Plain{C::clock, "Clock do núcleo", "#2fbf71"},
                         Plain{C::power, "Potência", "#f5a524"}})
    if (!s[p.column].empty()) {
      const std::string label = with_unit(p.name, p.column);
      o += "<div>" + chart({{label, p.color, s[p.column]}}, bands, "zero", label) + "</div>";
    }
  return o;
}

// The segment's header, description and its message lines.
std::string box_heading(const SegmentView& s) {
  const TestResult& r = *s.result;
  std::string o = "<h3>" + std::to_string(s.position) + ". " + E(r.nome) + " " + html_badge(r.status) + "</h3>";
  o += "<div class=\"mut\">" + E(r.descricao) + "<br>Início: " + format_duration(r.inicio) +
       " após abrir o app — duração: " + format_duration(r.duracao) + "</div>";
  return o;
}

std::string box_messages(const TestResult& r) {
  std::string o;
  for (const auto& w : r.warnings) o += "<p class=\"warn\">⚠ " + E(w) + "</p>";
  if (r.info)
    for (const auto& n : *r.info) o += "<p class=\"info\">ℹ " + E(n) + "</p>";
  if (r.eventos)
    for (const auto& ev : *r.eventos)
      o += "<p class=\"warn\">⚠ Evento do sistema: " + E(ev.tipo) + " — " + E(cut_chars(ev.texto, 300)) + "</p>";
  if (r.erro) o += "<div class=\"err\">" + E(*r.erro) + "</div>";
  o += detector_proof_html(r.verificacao);
  return o;
}

// Rows the customer's paper leaves out of a box's tables: figures the
// table of all segments prints already (frame rates, 1% low, the
// verification count, the core temperature), sensors whose curve the
// session's charts draw with this segment's band, raw counts (frames,
// sensor samples) and rows without a value ("—", a sensor that gave no
// reading). The screen and the technician's paper keep every row.
bool customer_paper_skips(const ReportView& v, const TestResult& r, const std::string& label, const Json& value) {
  if (r.fps)
    for (const char* dup : {"Frames renderizados", "FPS médio", "FPS mínimo / máximo", "1% low"})
      if (label == dup) return true;
  if (r.verificacao && label == "Verificações de integridade") return true;
  if (label == sensor_row_label(SensorColumn::temp) || label == "Amostras de sensor") return true;
  for (SensorColumn c :
       {SensorColumn::util, SensorColumn::clock, SensorColumn::power, SensorColumn::hotspot, SensorColumn::mtemp})
    if (!v.session[c].empty() && label == sensor_row_label(c)) return true;
  return value.is_string() && value.get_ref<const std::string&>() == "—";
}

// A block of the box: its heading and key-value table. On the customer's
// paper the rows it skips are shown on screen only, and so is the whole
// block when no row is left.
std::string box_table(const ReportView& v, const SegmentView& s, const char* heading, const LabelMap& map) {
  std::string head = "<h3>" + std::string(heading) + "</h3>";
  if (!v.client) return "<div>" + head + kv_table(map) + "</div>";
  const auto skips = [&](const std::string& key, const Json& value) {
    return customer_paper_skips(v, *s.result, key, value);
  };
  bool printed = false;
  for (auto it = map.begin(); it != map.end(); ++it) printed = printed || !skips(it.key(), it.value());
  return std::string(printed ? "<div>" : "<div class=\"scr\">") + head + kv_table(map, skips) + "</div>";
}

std::string box_tables(const ReportView& v, const SegmentView& s) {
  std::string blocks;
  if (!s.resultados.empty()) blocks += box_table(v, s, "Resultados", s.resultados);
  if (!s.sensores.empty()) blocks += box_table(v, s, "Sensores durante o teste", s.sensores);
  if (blocks.empty()) return {};
  return "<div class=\"grid2\" style=\"margin-top:10px\">" + blocks + "</div>";
}

std::string box_verify_errors(const TestResult& r) {
  if (!r.verificacao || r.verificacao->lista.empty()) return {};
  std::string o = "<div class=\"wide\"><h3 style=\"margin-top:12px\">Erros de verificação</h3>";
  o += html_table_head({"Quando", "Detalhe", "Temp.", "Clock"});
  const auto& lista = r.verificacao->lista;
  for (std::size_t k = 0; k < lista.size() && k < 25; ++k)
    o += "<tr>" + html_td(fmt::format("{:.0f}s", lista[k].t)) + html_td(E(lista[k].detalhe)) +
         html_td(format_number(lista[k].temp, 0, " °C")) + html_td(format_number(lista[k].clock, 0, " MHz")) + "</tr>";
  return o + html_table_end() + "</div>";
}

// The segment's charts, each a block of its own: printed, they take their
// place in the box's two columns beside the tables.
std::string box_charts(const SegmentView& s) {
  const TestResult& r = *s.result;
  std::string o;
  if (r.series.size() >= 2)
    o += "<div><h3 style=\"margin-top:12px\">" + E(r.series_label) + " ao longo do teste</h3>" +
         chart({{r.series_label, "#4da3ff", r.series}}, {}, "zero", r.series_label) + "</div>";
  if (s.temperatura.size() >= 2)
    o += "<div><h3 style=\"margin-top:12px\">Temperatura durante o teste</h3>" +
         chart({{"Temperatura", "#e5484d", s.temperatura}}, {}, "line", "°C") + "</div>";
  return o.empty() ? o : "<div class=\"pair\">" + o + "</div>";
}

}  // namespace

std::string html_aggregate(const ReportView& v) {
  if (v.aggregate.empty()) return {};
  std::string o = "<h2>Resumo por teste (todas as rodadas)</h2>";
  o += html_table_head(
      {"Teste", "Status", "Rodadas", "Tempo total", "FPS médio", "FPS mín.", "Temp. máx.", "Verificações", "Erros"});
  for (const auto& r : v.aggregate)
    o += "<tr>" + html_td(E(r.nome)) + html_td(html_badge(r.status)) + html_td(std::to_string(r.segmentos)) +
         html_td(format_duration(r.duracao)) + html_td(format_number(r.fps_avg, 1)) +
         html_td(format_number(r.fps_min, 1)) + html_td(format_number(r.temp_max, 0, " °C")) +
         html_td(std::to_string(r.checks)) + html_td(std::to_string(r.erros)) + "</tr>";
  return o + html_table_end();
}

std::string html_segment_table(const ReportView& v) {
  // Printed, its figures keep to one line each (class "segs").
  std::string o = "<h2>Todos os segmentos executados</h2><div class=\"segs\">";
  o += html_table_head({"#", "Teste", "Status", "Tempo", "FPS méd / mín / máx", "1% low", "Temp °C (mín/méd/máx)",
                        "Clock MHz", "Pot. W", "Verif. (ok/erros)"});
  for (const auto& s : v.segments) o += segment_row(s);
  return o + html_table_end() + "</div>";
}

std::string html_session_charts(const ReportView& v) {
  std::string o = "<h2>Temperatura, uso, clock e potência durante toda a execução</h2>";
  if (v.session[SensorColumn::temp].empty() && v.session[SensorColumn::hotspot].empty())
    o += "<p class=\"mut\">Leitura de temperatura não disponível nesta execução.</p>";
  std::string charts = session_charts(v);
  if (!charts.empty()) o += "<div class=\"charts\">" + charts + "</div>";
  return o;
}

std::string html_segment_box(const ReportView& v, const SegmentView& s) {
  std::string o = "<div class=\"test\">";
  o += box_heading(s);
  o += box_messages(*s.result);
  // Printed, the tables and charts below the heading flow through two
  // columns, and a box that does not fit in what is left of a page goes on
  // on the next one: never inside a table row or a chart, never with its
  // heading or a table's first rows left alone at the foot of a page.
  std::string body = box_tables(v, s);
  body += box_verify_errors(*s.result);
  if (s.vram_errors)
    if (std::string vram = vram_errors_html(*s.vram_errors, s.vram_reading, v.client); !vram.empty())
      body += "<div class=\"wide\">" + vram + "</div>";
  body += box_charts(s);
  if (!body.empty()) o += "<div class=\"segbody\">" + body + "</div>";
  return o + "</div>";
}

std::string html_details(const ReportView& v) {
  std::string o = "<h2>Detalhes de cada segmento</h2>";
  for (const auto& s : v.segments) o += html_segment_box(v, s);
  return o;
}

}  // namespace orv
