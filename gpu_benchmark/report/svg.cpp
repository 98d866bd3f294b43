/*
 * Draws a line chart as SVG text. Points are cleaned of non-finite values and thinned, one set of
 * scales is derived from what remains, and bands, axes, curves and caption are appended to a
 * single string. SVG paints later elements over earlier ones, so the curves end up above the
 * shading and grid. The drawing steps map data through the same scales, which keeps them aligned.
 */
#include "report/svg.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "core/format.hpp"
#include "report/report_text.hpp"

namespace orv {
namespace {
// Margins around the plot, in viewBox units. At the default 860 by 230 they leave 796 by 186 for
// the data.
constexpr int ML = 52, MR = 12, MT = 14, MB = 30;
constexpr const char* GRID = "#8b94a7";

// The plot's scales: data ranges mapped onto the drawing.
struct Frame {
  int width = 0, height = 0;
  double xmax = 1, ymin = 0, ymax = 1;
  double X(double x) const { return ML + x / xmax * (width - ML - MR); }
  // SVG's y grows downwards, hence the `1 -`: at height 230, ymin lands on 200 and ymax on 14. The
  // divisor must not be zero, which frame_of ensures.
  double Y(double y) const { return MT + (1 - (y - ymin) / (ymax - ymin)) * (height - MT - MB); }
};

Frame frame_of(const std::vector<Series>& pts, std::string_view kind, int width, int height) {
  double xmax = 0;
  double ymin_d = 0, ymax_d = 0;
  bool first = true;
  for (const auto& ps : pts)
    for (const auto& [x, y] : ps) {
      xmax = std::max(xmax, x);
      // The first point seeds both bounds; otherwise the initial 0 would pass for the minimum of
      // data lying wholly above it.
      if (first) ymin_d = ymax_d = y, first = false;
      ymin_d = std::min(ymin_d, y);
      ymax_d = std::max(ymax_d, y);
    }
  // With every point at t = 0 the range becomes 1, so X never divides by zero.
  Frame f{width, height, xmax == 0 ? 1 : xmax, 0, 1};
  // Outside "zero" the axis starts 5 units under the data but not below 0: values from 60 to 80
  // give an axis from 55 to 88.
  f.ymin = kind == "zero" ? 0.0 : std::max(0.0, ymin_d - 5);
  f.ymax = ymax_d > 0 ? ymax_d * 1.1 : 1.0;
  if (f.ymax - f.ymin < 1e-9) f.ymax = f.ymin + 1;
  return f;
}

void draw_bands(std::string& o, const Frame& f, const std::vector<ChartBand>& bands) {
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const ChartBand& b = bands[i];
    if (b.end < 0 || b.start > f.xmax) continue;
    double x0 = f.X(b.start), x1 = f.X(b.end);
    // Parity follows the band's place in the list, so a skipped band does not shift the shading of
    // the others.
    if (i % 2 == 0)
      o += fmt::format("<rect x=\"{:.1f}\" y=\"{}\" width=\"{:.1f}\" height=\"{}\" fill=\"{}\" opacity=\"0.10\"/>", x0,
                       MT, std::max(0.0, x1 - x0), f.height - MT - MB, GRID);
    if (x1 - x0 > 14)
      o += fmt::format("<text x=\"{:.1f}\" y=\"24\" text-anchor=\"middle\" fill=\"{}\">{}</text>", (x0 + x1) / 2, GRID,
                       html_escape(b.label));
  }
}

void draw_axes(std::string& o, const Frame& f) {
  for (int i = 0; i <= 5; ++i) {
    double v = f.ymin + (f.ymax - f.ymin) * i / 5;
    double y = f.Y(v);
    o += fmt::format("<line x1=\"{}\" y1=\"{:.1f}\" x2=\"{}\" y2=\"{:.1f}\" stroke=\"{}\" opacity=\"0.25\"/>", ML, y,
                     f.width - MR, y, GRID);
    o += fmt::format("<text x=\"46\" y=\"{:.1f}\" text-anchor=\"end\" fill=\"{}\">{:.0f}</text>", y + 4, GRID, v);
  }
  // From 900 s on the labels switch to minutes; 900 s itself gives 0, 3, 6, 9, 12 and 15min.
  bool minutes = f.xmax >= 900;
  for (int i = 0; i <= 5; ++i) {
    double t = f.xmax * i / 5;
    std::string label = minutes ? fmt::format("{:.0f}min", t / 60) : fmt::format("{:.0f}s", t);
    o += fmt::format("<text x=\"{:.1f}\" y=\"{}\" text-anchor=\"middle\" fill=\"{}\">{}</text>", f.X(t), f.height - 10,
                     GRID, label);
  }
}

void draw_lines(std::string& o, const Frame& f, const std::vector<ChartSeries>& series,
                const std::vector<Series>& pts) {
  for (std::size_t k = 0; k < series.size(); ++k) {
    // A line needs two points. The series still gets its legend entry, because the legend has a
    // loop of its own.
    if (pts[k].size() < 2) continue;
    o += "<polyline points=\"";
    bool sep = false;
    for (const auto& [x, y] : pts[k]) {
      if (sep) o += ' ';
      sep = true;
      append_fixed(o, f.X(x), 1);
      o += ',';
      append_fixed(o, f.Y(y), 1);
    }
    o += fmt::format("\" fill=\"none\" stroke=\"{}\" stroke-width=\"1.8\"/>", html_escape(series[k].color));
  }
  // A lone series needs no legend. Otherwise the rows are 14 units apart, so the third sits at y =
  // 66.
  if (series.size() > 1)
    for (std::size_t k = 0; k < series.size(); ++k)
      o += fmt::format("<text x=\"{}\" y=\"{}\" text-anchor=\"end\" fill=\"{}\">■ {}</text>", f.width - 16,
                       38 + 14 * static_cast<int>(k), html_escape(series[k].color), html_escape(series[k].label));
}

}  // namespace

std::string svg_chart(const std::vector<ChartSeries>& series, const std::vector<ChartBand>& bands,
                      std::string_view kind, int width, int height, std::string_view ylabel) {
  std::vector<Series> pts;
  pts.reserve(series.size());
  std::size_t total = 0;
  for (const auto& s : series) {
    // A point without a finite value (a NaN read back from the JSON file)
    // has no place on the chart.
    Series clean;
    clean.reserve(s.points.size());
    for (const auto& p : s.points)
      if (std::isfinite(p.first) && std::isfinite(p.second)) clean.push_back(p);
    // An entry is added even when the series is empty, because draw_lines pairs `pts` with
    // `series` by index.
    pts.push_back(downsample(clean, 700));
    total += pts.back().size();
  }
  if (total < 2) return "<p class=\"mut\">Sem dados suficientes para o gráfico.</p>";

  const Frame f = frame_of(pts, kind, width, height);
  std::string o;
  // A point such as "450.0,107.0" plus its separator takes 12 characters, so 14 each usually
  // avoids regrowing the string.
  o.reserve(4096 + total * 14);
  o += fmt::format(
      "<svg viewBox=\"0 0 {} {}\" xmlns=\"http://www.w3.org/2000/svg\" font-family=\"sans-serif\" font-size=\"11\">",
      width, height);
  draw_bands(o, f, bands);
  draw_axes(o, f);
  draw_lines(o, f, series, pts);
  // The caption sits above the plot, right of the value labels' column, so
  // it never runs over the top value.
  o += fmt::format("<text x=\"{}\" y=\"{}\" fill=\"{}\">{}</text></svg>", ML, MT - 4, GRID, html_escape(ylabel));
  return o;
}

}  // namespace orv
