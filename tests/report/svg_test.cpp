/*
 * Checks the SVG text that svg_chart produces for line charts. There is no drawing or XML parsing:
 * grid_labels and time_labels pull axis labels out with regular expressions, and the other checks
 * look for exact fragments. The expected coordinates rest on a default chart of 860 by 230 whose
 * plot spans x 52 to 848 and y 14 to 200. A change to margins, colours or attribute order
 * therefore shows up here even if the picture looks the same.
 */
#include <gtest/gtest.h>

#include "core/regex.hpp"
#include "report/svg.hpp"
#include "report_fixtures.hpp"

using namespace orv;
using namespace orv::testing;

namespace {
// Texts of the y-axis grid labels (x="46"), top to bottom of the source.
std::vector<std::string> grid_labels(const std::string& svg) {
  std::vector<std::string> out;
  Regex rx(R"(<text x="46" y="[0-9.]+" text-anchor="end" fill="#8b94a7">([^<]*)</text>)");
  std::size_t pos = 0;
  while (auto m = rx.find(svg, pos)) {
    out.push_back(*(*m)[1]);
    // Continues just past the whole match. A match is never empty, so pos grows each time and the
    // loop ends.
    pos = svg.find((*m)[0].value(), pos) + (*m)[0]->size();
  }
  return out;
}
// Time labels sit 10 px above the bottom edge, so height must equal the one given to svg_chart, or
// nothing matches.
std::vector<std::string> time_labels(const std::string& svg, int height = 230) {
  std::vector<std::string> out;
  Regex rx("<text x=\"[0-9.]+\" y=\"" + std::to_string(height - 10) +
           R"(" text-anchor="middle" fill="#8b94a7">([^<]*)</text>)");
  std::size_t pos = 0;
  while (auto m = rx.find(svg, pos)) {
    out.push_back(*(*m)[1]);
    pos = svg.find((*m)[0].value(), pos) + (*m)[0]->size();
  }
  return out;
}
// Gives n evenly spaced points with both ends included; n == 1 is handled apart because n - 1
// would divide by zero.
Series line(double x0, double x1, double y0, double y1, int n = 2) {
  Series s;
  for (int i = 0; i < n; ++i) {
    double f = n == 1 ? 0 : double(i) / (n - 1);
    s.emplace_back(x0 + (x1 - x0) * f, y0 + (y1 - y0) * f);
  }
  return s;
}
}  // namespace

TEST(SvgChart, TooLittleData) {
  EXPECT_EQ(svg_chart({{"a", "#e5484d", {{1, 2}}}}), "<p class=\"mut\">Sem dados suficientes para o gráfico.</p>");
  EXPECT_EQ(svg_chart({}), "<p class=\"mut\">Sem dados suficientes para o gráfico.</p>");
}

TEST(SvgChart, RangesAndGridLabels) {
  struct Case {
    Series pts;
    const char* kind;
    std::vector<std::string> want;
  };
  // The top is the largest value plus 10 %: 80 gives 88 and 100 gives 110, in five equal steps.
  // "zero" starts the axis at 0, "line" a little below the smallest value but not under 0, as the
  // third row shows. All-zero data still gets the range 0 to 1, whose steps of 0.2 round to three
  // zeros and three ones.
  const Case cases[] = {
      {line(0, 100, 40, 80), "line", {"35", "46", "56", "67", "77", "88"}},
      {line(0, 100, 0, 0), "zero", {"0", "0", "0", "1", "1", "1"}},
      {line(0, 100, 2, 4), "line", {"0", "1", "2", "3", "4", "4"}},
      {line(0, 100, 50, 100), "zero", {"0", "22", "44", "66", "88", "110"}},
  };
  for (const auto& c : cases) {
    std::string svg = svg_chart({{"s", "#fff", c.pts}}, {}, c.kind);
    EXPECT_EQ(grid_labels(svg), c.want) << c.kind;
  }
}

TEST(SvgChart, GeometryOfTheFirstAndLastGridLines) {
  std::string svg = svg_chart({{"s", "#e5484d", line(0, 100, 40, 80)}});
  // rfind with position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(svg.rfind(R"(<svg viewBox="0 0 860 230" xmlns="http://www.w3.org/2000/svg" font-family="sans-serif" font-size="11">)", 0), 0u);
  // ymin on the bottom edge (230 - 30), ymax on the top edge (14).
  EXPECT_NE(svg.find(R"(<line x1="52" y1="200.0" x2="848" y2="200.0" stroke="#8b94a7" opacity="0.25"/>)"),
            std::string::npos);
  EXPECT_NE(svg.find(R"(<line x1="52" y1="14.0" x2="848" y2="14.0" stroke="#8b94a7" opacity="0.25"/>)"),
            std::string::npos);
  // First point (0, 40) and last (100, 80).
  EXPECT_NE(svg.find(R"(<polyline points="52.0,)"), std::string::npos);
  EXPECT_NE(svg.find(R"(848.0,)"), std::string::npos);
  EXPECT_NE(svg.find(R"(" fill="none" stroke="#e5484d" stroke-width="1.8"/>)"), std::string::npos);
  EXPECT_TRUE(svg.ends_with(R"(<text x="52" y="10" fill="#8b94a7"></text></svg>)"));
}

TEST(SvgChart, TimeLabelsInSecondsOrMinutes) {
  // 899 s is the last length shown in seconds: steps of 179.8 round to 180, 360, 539 and so on.
  // From 900 s each step is 180 s, written as 3min.
  EXPECT_EQ(time_labels(svg_chart({{"s", "#fff", line(0, 899, 1, 2)}})),
            (std::vector<std::string>{"0s", "180s", "360s", "539s", "719s", "899s"}));
  EXPECT_EQ(time_labels(svg_chart({{"s", "#fff", line(0, 900, 1, 2)}})),
            (std::vector<std::string>{"0min", "3min", "6min", "9min", "12min", "15min"}));
  // The axis starts at 0 even when the data starts later.
  EXPECT_EQ(time_labels(svg_chart({{"s", "#fff", line(500, 600, 1, 2)}}, {}, "line", 400, 100), 100).front(), "0s");
}

TEST(SvgChart, BandsShadingAndLabels) {
  // xmax 100 over a plot 796 wide: 1 unit = 7.96 px.
  std::vector<ChartBand> bands = {{0, 10, "1"}, {10, 11, "2"}, {11, 50, "3"}, {-20, -1, "4"}, {120, 130, "5"}};
  std::string svg = svg_chart({{"s", "#fff", line(0, 100, 100, 200)}}, bands);
  // Only even positions are shaded, so neighbouring tests stand apart. Position 4 is even too, but
  // it lies beyond the axis and is not drawn.
  EXPECT_EQ(count(svg, "opacity=\"0.10\""), 2u);  // positions 0 and 2
  EXPECT_NE(svg.find(R"(<rect x="52.0" y="14" width="79.6" height="186" fill="#8b94a7" opacity="0.10"/>)"),
            std::string::npos);
  EXPECT_NE(svg.find(">1</text>"), std::string::npos);
  EXPECT_EQ(svg.find(">2</text>"), std::string::npos);  // 7.96 px wide: no label
  EXPECT_NE(svg.find(">3</text>"), std::string::npos);
  EXPECT_EQ(svg.find(">4</text>"), std::string::npos);  // ends before 0
  EXPECT_EQ(svg.find(">5</text>"), std::string::npos);  // starts after xmax
}

TEST(SvgChart, LegendListsEverySeriesButDrawsOnlyLines) {
  // "Hotspot" has a single point, too few for a polyline, yet keeps its legend row, 14 px below
  // the first. Names and caption must come out escaped.
  std::string svg = svg_chart({{"Núcleo <a>", "#e5484d", line(0, 10, 1, 2)}, {"Hotspot", "#f5a524", {{5, 3}}}}, {},
                              "line", 860, 230, "Temp & °C");
  EXPECT_EQ(count(svg, "<polyline"), 1u);
  EXPECT_NE(svg.find(R"(<text x="844" y="38" text-anchor="end" fill="#e5484d">■ Núcleo &lt;a&gt;</text>)"),
            std::string::npos);
  EXPECT_NE(svg.find(R"(<text x="844" y="52" text-anchor="end" fill="#f5a524">■ Hotspot</text>)"), std::string::npos);
  EXPECT_NE(svg.find(R"(<text x="52" y="10" fill="#8b94a7">Temp &amp; °C</text>)"), std::string::npos);
  // One series: no legend.
  EXPECT_EQ(svg_chart({{"só", "#fff", line(0, 10, 1, 2)}}).find("■"), std::string::npos);
}

TEST(SvgChart, LongSeriesThinnedTo700PointsAtMost) {
  std::string svg = svg_chart({{"s", "#fff", line(0, 1499, 1, 2, 1500)}});
  // 8 is the length of points=" and leads to the first coordinate.
  auto start = svg.find("points=\"") + 8;
  auto end = svg.find('"', start);
  std::string pts = svg.substr(start, end - start);
  // Each point is written as "x,y", so commas count points. Keeping every second of 1500 would
  // leave 750, above the limit, so every third is kept: 500.
  EXPECT_EQ(count(pts, ",") , 500u);
}

TEST(SvgChart, NonFinitePointsAreLeftOut) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN on either axis drops its point. The two left, 40 and 80, must give the same axis as
  // clean data.
  std::string svg = svg_chart({{"s", "#fff", {{0, 40}, {1, nan}, {2, 80}, {nan, 50}}}});
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  EXPECT_EQ(grid_labels(svg), (std::vector<std::string>{"35", "46", "56", "67", "77", "88"}));
  EXPECT_EQ(svg_chart({{"s", "#fff", {{0, nan}, {1, nan}}}}), "<p class=\"mut\">Sem dados suficientes para o gráfico.</p>");
}

// The y caption stays clear of the value labels: it starts right of their
// column (they end at x 46) and above the plot's top edge (y 14), where the
// top value is written.
TEST(SvgChart, CaptionClearOfTheTopValueLabel) {
  Series pts{{0, 40}, {10, 80}};
  std::string svg = svg_chart({{"T", "#e5484d", pts}}, {}, "line", 860, 230, "Temperatura °C");
  // The pattern contains )" and needs the re delimiter, or the raw string would end early. The $
  // ties the match to the caption, the last text of the chart.
  Regex rx(R"re(<text x="([0-9.]+)" y="([0-9.]+)" fill="#8b94a7">Temperatura °C</text></svg>$)re");
  auto m = rx.find(svg, 0);
  ASSERT_TRUE(m) << svg.substr(svg.size() - 200);
  double x = std::stod(*(*m)[1]), y = std::stod(*(*m)[2]);
  EXPECT_GE(x, 52);  // right of the labels' column
  EXPECT_LE(y, 11);  // above the plot, clear of the curves and the band labels
}
