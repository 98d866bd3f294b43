#pragma once
// Inline SVG line charts of the HTML report: self-scaling, no script and no
// outside resource, so they print with the page.
#include <string>
#include <string_view>
#include <vector>

#include "core/records.hpp"

namespace orv {

struct ChartSeries {
  std::string label;
  std::string color;  // "#e5484d"
  Series points;      // (x seconds, y in the sensor's unit)
};

struct ChartBand {
  double start = 0;
  double end = 0;
  std::string label;
};

// kind "line": the y axis starts a little below the data; "zero": at 0.
// Gives the <svg> element, or the paragraph
// <p class="mut">Sem dados suficientes para o gráfico.</p> when all series
// together have fewer than two points. Every text is HTML-escaped.
std::string svg_chart(const std::vector<ChartSeries>& series, const std::vector<ChartBand>& bands = {},
                      std::string_view kind = "line", int width = 860, int height = 230,
                      std::string_view ylabel = "");

}  // namespace orv
