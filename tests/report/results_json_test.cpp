/*
 * Compares two routes from a Report to JSON text, results_json and dump_json over a Json tree,
 * byte by byte. Three reports go through both: a fixture loaded with awkward values, a four-hour
 * session and a default one. The first two get their thermal assessment before writing, so its
 * results are part of the compared text. The first is then parsed back to check that its history
 * survives.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "bench/report/four_hour_session.hpp"
#include "core/json_io.hpp"
#include "report/findings.hpp"
#include "report/results_json.hpp"
#include "report/thermal.hpp"
#include "report_fixtures.hpp"

namespace orv {
namespace {

// The writer that skips the document tree gives exactly the tree's text.
TEST(ResultsJson, SameTextAsTheDocumentTree) {
  Report rich = testing::tech_report();
  apply_thermal(rich);
  constexpr double inf = std::numeric_limits<double>::infinity();
  TestResult& r = rich.results.at(0);
  // The pairs cover NaN, both infinities, negative zero, the smallest subnormal double and very
  // large magnitudes, where number formatting is most likely to differ between the two writers.
  r.series = {{0.0, NAN}, {-0.0, inf}, {1e300, -inf}, {5e-324, 60.0}, {0.1, -2.5e-7}, {1e21, 123456789012345678.0}};
  r.erro = "aspas \" barra \\ tab\t nova\nlinha \x01 DEL\x7f ç ã 漢 \xF0\x9F\x8E\xAE";
  // \xC3\x28 and \xFF are not valid UTF-8, so both writers must treat broken bytes alike.
  r.nome = "inválido \xC3\x28 \xFF fim";
  r.extra["chave_extra"] = Json::array({1, -2, 18446744073709551615ull, 2.5, nullptr, "é"});
  r.metrics["Ω"] = NAN;
  r.info = std::vector<std::string>{};
  r.eventos = std::vector<SystemEvent>{{"Mensagem do kernel (GPU)", true, "NVRM: Xid 79"}};
  rich.results.push_back(TestResult{});  // every field at its default
  rich.samples.push_back(SensorSample{});
  SensorSample odd;
  odd.t = -inf;
  odd[SensorColumn::temp] = NAN;
  odd[SensorColumn::throttle] = 4.0;
  odd.lost = true;
  rich.samples.push_back(odd);
  rich.meta.extra["sessão"] = Json::object();
  rich = testing::with_history(std::move(rich));
  rich.historico->anteriores[0].figuras.push_back({"vram", "VRAM", NAN});

  Report four_hours = bench_data::four_hour_session();
  apply_thermal(four_hours);

  const Report empty;
  for (const Report* rep : std::vector<const Report*>{&rich, &four_hours, &empty}) {
    const Report& report = *rep;
    const std::string fast = results_json(report);
    const std::string tree = dump_json(Json(report));
    // The sizes must match first: std::mismatch gets no end for tree and would read past it if
    // tree were shorter.
    ASSERT_EQ(fast.size(), tree.size());
    EXPECT_TRUE(fast == tree) << "first difference at byte "
                              << std::mismatch(fast.begin(), fast.end(), tree.begin()).first - fast.begin();
  }
  // The history travels with the record and reads back whole.
  const Report back = parse_json(results_json(rich)).get<Report>();
  ASSERT_TRUE(back.historico);
  EXPECT_EQ(dump_json(Json(*back.historico)), dump_json(Json(*rich.historico)));
  EXPECT_FALSE(parse_json(results_json(empty)).contains("historico"));
}

}  // namespace
}  // namespace orv
