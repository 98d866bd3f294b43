/*
 * Covers the thermal side of a report, from the limits known for a card to the verdict and the
 * warning texts. thermal_limits turns a card name and optional driver limits into one limit per
 * sensor; thermal_assess holds a report's samples against them and yields items graded ok, warn or
 * bad. apply_thermal stores those items in the summary and may lower the verdict, while
 * thermal_lines words them. thermal_exceeded checks a single reading against the same limits. Most
 * tests start from the tech_report fixture and change just the part under test.
 */
#include <gtest/gtest.h>

#include "report/findings.hpp"
#include "report/detail.hpp"
#include "report/thermal.hpp"
#include "report_fixtures.hpp"

using namespace orv;
using namespace orv::testing;

namespace {
// An empty limit means that the sensor has no entry at all, which the table tests must tell apart
// from a number.
struct Expect {
  std::optional<int> limit;
};
Expect lim(const ThermalLimits& l, const char* key) {
  for (const auto& [k, v] : l)
    if (k == key) return {v.limite};
  return {};
}
// The pointer belongs to the entry inside l and is valid only while l lives unchanged. A missing
// key gives "" so that string comparisons never receive null.
const char* src(const ThermalLimits& l, const char* key) {
  for (const auto& [k, v] : l)
    if (k == key) return v.fonte.c_str();
  return "";
}
}  // namespace

TEST(ThermalLimits, FamiliesAndModels) {
  struct Case {
    const char* name;
    std::optional<int> core;
    std::string core_src;
    std::optional<int> hotspot;
    std::optional<int> memory;
  };
  // Similar names guard the matching order: "RTX 5070 Ti" must give 88 and not the 85 of "RTX
  // 5070". An unknown board and a software renderer still get a reference limit of 90 for the
  // core, and lower case matches as well.
  const Case cases[] = {
      {"NVIDIA GeForce RTX 3090 Ti", 92, SRC_NV, std::nullopt, 95},
      {"NVIDIA GeForce RTX 4060 Ti", 90, SRC_NV, std::nullopt, 95},
      {"NVIDIA GeForce RTX 5070 Ti", 88, SRC_NV, std::nullopt, 95},
      {"NVIDIA GeForce RTX 5070", 85, SRC_NV, std::nullopt, 95},
      {"NVIDIA GeForce GTX 1650", 92, SRC_NV_REF, std::nullopt, 95},
      {"NVIDIA GeForce GTX 1660 SUPER", 95, SRC_NV_CAP, std::nullopt, 95},
      {"NVIDIA GeForce GTX 1080", 94, SRC_NV_REF, std::nullopt, 95},
      {"NVIDIA GeForce GTX 980", 95, SRC_NV_CAP, std::nullopt, std::nullopt},
      {"NVIDIA GeForce GTX 760", 95, SRC_NV_CAP, std::nullopt, std::nullopt},
      {"NVIDIA Quadro P4000", 92, SRC_NV_REF, std::nullopt, std::nullopt},
      {"NVIDIA RTX A4000", 92, SRC_NV_REF, std::nullopt, 95},
      {"NVIDIA Tesla T4", 92, SRC_NV_REF, std::nullopt, std::nullopt},
      {"NVIDIA Corporation Unknown Board", 90, SRC_REF, std::nullopt, std::nullopt},
      {"geforce rtx 2080 super", 89, SRC_NV, std::nullopt, 95},
      {"AMD Radeon RX 6700 XT", 95, SRC_AMD, 95, 95},
      {"AMD Radeon RX 580", 95, SRC_AMD, 95, std::nullopt},
      {"AMD Radeon RDNA3 Graphics", 95, SRC_AMD, 95, 95},
      {"Intel(R) Arc(TM) A770 Graphics", 100, SRC_REF, std::nullopt, std::nullopt},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", 90, SRC_REF, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto l = thermal_limits(c.name);
    ASSERT_TRUE(l);
    EXPECT_EQ(lim(*l, "temp").limit, c.core);
    EXPECT_EQ(src(*l, "temp"), c.core_src);
    EXPECT_EQ(lim(*l, "hotspot").limit, c.hotspot);
    EXPECT_EQ(lim(*l, "mtemp").limit, c.memory);
    if (c.memory && c.core_src != SRC_AMD) {
      EXPECT_STREQ(src(*l, "mtemp"), SRC_NV_CAP);
    }
  }
  // A blank name yields no limits at all, unlike an unknown card, which gets the reference value.
  EXPECT_FALSE(thermal_limits(""));
  EXPECT_FALSE(thermal_limits("   "));
}

TEST(ThermalAssess, GpuNameFallsBackToTheSystemMap) {
  Report r = tech_report();
  EXPECT_EQ(detail::report_gpu_name(r), "NVIDIA GeForce RTX 3060");
  r.meta.gpu_nome.reset();
  r.system.gpu = Json::object();
  r.system.gpu["Fabricante (OpenGL)"] = "AMD";
  r.system.gpu["Nome (NVML)"] = "";
  r.system.gpu["VRAM"] = 8192;
  // Without a known name or renderer the values of the map are joined with spaces. The empty NVML
  // name leaves the double space, and the number 8192 is turned into text.
  EXPECT_EQ(detail::report_gpu_name(r), "AMD  8192");
  // Once the renderer is present it is used alone, without the joined values.
  r.system.gpu["Chip gráfico (OpenGL renderer)"] = "Radeon RX 7600";
  EXPECT_EQ(detail::report_gpu_name(r), "Radeon RX 7600");
}

TEST(ThermalAssess, BoundariesOfTheGreenAndOrangeRanges) {
  // RTX 2080: limit 88 -> green up to 80.
  struct Case {
    double max;
    ThermalLevel status;
  };
  // Both edges belong to the milder range: 80 is still green and 88, the limit itself, is still
  // orange. Half a degree more moves the reading to the next level. The single peak between two
  // readings of 60 decides the status.
  for (const Case& c : {Case{80, ThermalLevel::ok}, Case{80.5, ThermalLevel::warn}, Case{88, ThermalLevel::warn},
                        Case{88.5, ThermalLevel::bad}}) {
    Report r = tech_report("NVIDIA GeForce RTX 2080");
    r.samples = {sample(0, 60), sample(1, c.max), sample(2, 60)};
    auto items = thermal_assess(r);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0].status, c.status) << c.max;
    // Green ends 8 degrees below the limit: 88 - 8 = 80.
    EXPECT_EQ((*items)[0].ok_ate, 80);
  }
}

TEST(ThermalAssess, TimeInRangesCountsAtMostFiveSecondsPerGap) {
  Report r = tech_report("NVIDIA GeForce RTX 2080");  // limit 88, green to 80
  // Unsorted on purpose: the assessment sorts by time.
  r.samples = {sample(40, 70), sample(0, 90), sample(30, 85), sample(32, 70)};
  auto items = thermal_assess(r);
  ASSERT_TRUE(items);
  const ThermalItem& it = (*items)[0];
  // Without the cap, a pause in sampling would count as 30 s above the limit.
  EXPECT_DOUBLE_EQ(it.t_bad, 5.0);   // 0 -> 30 s at 90: clamped to 5
  EXPECT_DOUBLE_EQ(it.t_warn, 2.0);  // 30 -> 32 at 85
  EXPECT_EQ(it.status, ThermalLevel::bad);
  EXPECT_DOUBLE_EQ(it.max, 90);
}

TEST(ThermalAssess, ListsEverySegmentAboveTheGreenRangeWhateverItsStatus) {
  Report r = tech_report("NVIDIA GeForce RTX 2080");
  r.results[0].sensors = stats(60, 70, 83);
  r.results[1].status = ST_FALHOU;
  // 80.5 is just above the green end of 80, and the failed segment must be listed like the passed
  // one. Each entry pairs the segment's name with its highest temperature.
  r.results[1].sensors = stats(60, 70, 80.5);
  r.samples.push_back(sample(200, 83));
  auto items = thermal_assess(r);
  ASSERT_TRUE(items);
  ASSERT_EQ((*items)[0].testes.size(), 2u);
  EXPECT_EQ((*items)[0].testes[0].first, "Geometria");
  EXPECT_DOUBLE_EQ((*items)[0].testes[1].second, 80.5);
}

TEST(ThermalAssess, NothingWithoutSamplesReadingsOrName) {
  Report r = tech_report();
  r.samples.clear();
  EXPECT_FALSE(thermal_assess(r));
  // The fixture is rebuilt before each step, so just one thing is missing at a time: samples, then
  // temperature readings, then the card's name.
  r = tech_report();
  for (auto& s : r.samples) s[SensorColumn::temp] = std::nullopt;
  EXPECT_FALSE(thermal_assess(r));
  r = tech_report();
  r.meta.gpu_nome.reset();
  r.system.gpu = Json::object();
  EXPECT_FALSE(thermal_assess(r));
}

TEST(ThermalAssess, SensorsInLabelOrderOnlyWithLimitAndReadings) {
  Report r = tech_report("AMD Radeon RX 6700 XT");
  for (auto& s : r.samples) {
    // Memory is filled before hotspot, yet the items must come out as core, hotspot, memory: the
    // order does not depend on how the samples were filled.
    s[SensorColumn::mtemp] = 80;
    s[SensorColumn::hotspot] = 85;
  }
  auto items = thermal_assess(r);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0].label, "Núcleo / borda");
  EXPECT_EQ((*items)[1].label, "Hotspot / junção");
  EXPECT_EQ((*items)[2].label, "Memória");
  // An NVIDIA card has no hotspot limit even with hotspot readings.
  r.meta.gpu_nome = "NVIDIA GeForce RTX 3060";
  items = thermal_assess(r);
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[1].key, "mtemp");
}

TEST(ThermalExceeded, OnlyReadingsStrictlyAboveTheLimit) {
  SensorSample s = sample(0, 93.5);
  // Memory sits exactly on its limit of 95 and is not reported; the core at 93.5 passes 93 and
  // keeps its decimal.
  s[SensorColumn::mtemp] = 95;
  auto ex = thermal_exceeded("NVIDIA GeForce RTX 3060", s);  // core 93, memory 95
  ASSERT_EQ(ex.size(), 1u);
  EXPECT_EQ(ex[0].label, "Núcleo / borda");
  EXPECT_EQ(ex[0].limite, 93);
  EXPECT_DOUBLE_EQ(ex[0].value, 93.5);
  // The same check accepts a Json reading: 99 and 96 pass their limits of 93 and 95, while the
  // hotspot is ignored because this card has no limit for it. A null reading is ignored too.
  Json j = {{"temp", 99}, {"mtemp", 96}, {"hotspot", 120}};
  EXPECT_EQ(thermal_exceeded("NVIDIA GeForce RTX 3060", j).size(), 2u);
  EXPECT_TRUE(thermal_exceeded("", j).empty());
  EXPECT_TRUE(thermal_exceeded("NVIDIA GeForce RTX 3060", Json{{"temp", nullptr}}).empty());
}

TEST(ApplyThermal, RaisesOnlyAnUnconditionalApproval) {
  struct Case {
    const char* status;
    double mtemp;
    const char* want;
  };
  // Only a plain approval changes, and only to approval with remarks. The skipped row has memory
  // at 99, above the limit of 95, and still stays incomplete.
  const Case cases[] = {
      {ST_PASSOU, 60, V_APROVADO},
      {ST_PASSOU, 90, V_APROVADO_OBS},  // memory in the orange range (limit 95)
      {ST_FALHOU, 90, V_REPROVADO},
      {ST_IGNORADO, 99, V_INCOMPLETO},
  };
  for (const auto& c : cases) {
    Report r = tech_report();
    r.results[1].status = c.status;
    for (auto& s : r.samples) s[SensorColumn::mtemp] = c.mtemp;
    // The summary is rebuilt after the edits because apply_thermal adjusts the verdict already in
    // it; running the two the other way round would lose the thermal part.
    r.summary = summarize(r.results, r.samples);
    apply_thermal(r);
    EXPECT_EQ(r.summary.veredito, c.want) << c.mtemp;
    ASSERT_TRUE(r.summary.termico);
    // One item for the core and one for the memory, the sensors that have both a limit and
    // readings.
    EXPECT_EQ((*r.summary.termico)["itens"].size(), 2u);
    ASSERT_TRUE(r.summary.alertas_gpu);
    EXPECT_TRUE(r.summary.alertas_gpu->is_array());
  }
}

TEST(ApplyThermal, StoresNullWithoutAssessmentAndPairsAsArrays) {
  Report r = tech_report();
  r.samples.clear();
  apply_thermal(r);
  ASSERT_TRUE(r.summary.termico);
  // The field is set but holds JSON null, so a report assessed without a result differs from one
  // that was not assessed.
  EXPECT_TRUE(r.summary.termico->is_null());

  r = tech_report("NVIDIA GeForce RTX 2080");
  r.results[0].sensors = stats(60, 70, 85);
  r.samples.push_back(sample(300, 85));
  apply_thermal(r);
  const Json& it = (*r.summary.termico)["itens"][0];
  EXPECT_EQ((*r.summary.termico)["status"], "warn");
  // The pair of name and peak is written as a two-element array, and 85.0 keeps its decimal.
  EXPECT_EQ(dump_json(it["testes"]), "[[\"Geometria\", 85.0]]");
  ThermalItem back;
  from_json(it, back);
  EXPECT_EQ(back.testes.size(), 1u);
  EXPECT_EQ(back.fonte, SRC_NV);
  EXPECT_EQ(back.status, ThermalLevel::warn);
  // Each stored level reads back and is written again as the same text; a
  // damaged file's level is never read as green.
  for (const char* text : {"ok", "warn", "bad"}) {
    from_json(Json{{"status", text}}, back);
    EXPECT_EQ(Json(back)["status"], text);
  }
  // A missing, an unknown and a wrongly typed status. back still holds bad from the loop above, so
  // warn can only come from from_json itself and not from a leftover value.
  for (const Json& damaged : {Json::object(), Json{{"status", "???"}}, Json{{"status", 3}}}) {
    from_json(damaged, back);
    EXPECT_EQ(back.status, ThermalLevel::warn) << dump_json(damaged);
  }
}

TEST(ThermalLines, TextsPerLevel) {
  ThermalItem bad{"temp", "Núcleo / borda", 91.6, 88, 80, SRC_NV, ThermalLevel::bad, 12, 75, {}};
  ThermalItem warn{"mtemp", "Memória", 90.2, 95, 87, SRC_NV_CAP, ThermalLevel::warn, 30, 0, {}};
  ThermalItem ok{"hotspot", "Hotspot / junção", 60, 95, 87, SRC_AMD, ThermalLevel::ok, 0, 0, {}};
  // The green item in the middle gives no line, and the other two keep their input order.
  auto lines = thermal_lines(std::vector<ThermalItem>{bad, ok, warn});
  ASSERT_EQ(lines.size(), 2u);
  // 91.6 is rounded to 92, the 75 s above the limit become 1min15s, and the label starts in lower
  // case inside the sentence.
  EXPECT_EQ(lines[0],
            "ALERTA TÉRMICO: núcleo / borda chegou a 92 °C, ACIMA do limite do fabricante (88 °C); 1min15s acima do "
            "limite. Verifique refrigeração, pasta térmica e fluxo de ar.");
  EXPECT_EQ(lines[1], "Atenção térmica: memória chegou a 90 °C, perto do limite do fabricante (95 °C).");
  EXPECT_TRUE(thermal_lines(std::nullopt).empty());
  EXPECT_EQ(thermal_worst(std::vector<ThermalItem>{ok, warn}), ThermalLevel::warn);
  EXPECT_EQ(thermal_worst(std::nullopt), ThermalLevel::ok);
}

TEST(ThermalLimits, DriverLimitsComeAheadOfTheTable) {
  const std::vector<DriverThermalLimit> nv = {{"temp", 91, "NVML, temperatura máxima de operação da GPU"},
                                              {"mtemp", 100, "NVML, temperatura máxima da memória"}};
  const std::vector<DriverThermalLimit> amd = {{"hotspot", 110, "hwmon amdgpu, temp2_crit (junction)"}};
  struct Case {
    const char* what;
    const char* name;
    std::vector<DriverThermalLimit> driver;
    std::vector<std::pair<const char*, int>> limits;  // in assessment order
    std::vector<std::pair<const char*, const char*>> sources;
  };
  // Driver limits replace the table sensor by sensor: the AMD row takes hotspot from the driver
  // and keeps 95 for edge and memory. The origin goes in brackets after the fixed text, and an
  // empty origin leaves the brackets out. 104.6 becomes 105.
  const Case cases[] = {
      {"NVML replaces core and memory", "NVIDIA GeForce RTX 3060", nv, {{"temp", 91}, {"mtemp", 100}},
       {{"temp", "informado pelo driver (NVML, temperatura máxima de operação da GPU)"},
        {"mtemp", "informado pelo driver (NVML, temperatura máxima da memória)"}}},
      {"hwmon junction only: the table keeps edge and memory", "AMD Radeon RX 6700 XT", amd,
       {{"temp", 95}, {"hotspot", 110}, {"mtemp", 95}},
       {{"temp", SRC_AMD}, {"hotspot", "informado pelo driver (hwmon amdgpu, temp2_crit (junction))"}}},
      {"no name: the driver's limits alone", "", amd, {{"hotspot", 110}}, {}},
      {"no driver limits: the table as before", "NVIDIA GeForce RTX 3060", {}, {{"temp", 93}, {"mtemp", 95}},
       {{"temp", SRC_NV}}},
      {"a limit rounds to whole degrees", "Intel Arc A770", {{"temp", 104.6, ""}}, {{"temp", 105}},
       {{"temp", "informado pelo driver"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto l = thermal_limits(c.name, c.driver);
    ASSERT_TRUE(l);
    // The sizes must agree before the loop, which indexes both lists with the same i.
    ASSERT_EQ(l->size(), c.limits.size());
    for (std::size_t i = 0; i < c.limits.size(); ++i) {
      EXPECT_EQ((*l)[i].first, c.limits[i].first);
      EXPECT_EQ((*l)[i].second.limite, c.limits[i].second);
    }
    for (const auto& [key, fonte] : c.sources) EXPECT_STREQ(src(*l, key), fonte);
  }
  EXPECT_FALSE(thermal_limits("", {}));
}

TEST(ThermalAssess, ReportUsesTheDriverLimitsItCarries) {
  // RTX 2080: table limit 88 (green to 80); the driver says 84 (green to 76),
  // so 79 turns orange.
  Report r = tech_report("NVIDIA GeForce RTX 2080");
  r.samples = {sample(0, 60), sample(1, 79), sample(2, 60)};
  EXPECT_EQ((*thermal_assess(r))[0].status, ThermalLevel::ok);
  // The green range follows the driver too: 84 - 8 = 76, so 79 leaves it although the table's 80
  // would still cover it.
  r.system.limites_driver = {{"temp", 84, "NVML, temperatura de redução de clock"}};
  auto items = thermal_assess(r);
  ASSERT_TRUE(items);
  EXPECT_EQ((*items)[0].limite, 84);
  EXPECT_EQ((*items)[0].status, ThermalLevel::warn);
  EXPECT_EQ((*items)[0].fonte, "informado pelo driver (NVML, temperatura de redução de clock)");
  // The live check of the window follows the same limits.
  EXPECT_TRUE(thermal_exceeded("NVIDIA GeForce RTX 2080", sample(0, 85)).empty());
  EXPECT_EQ(thermal_exceeded("NVIDIA GeForce RTX 2080", sample(0, 85), r.system.limites_driver).size(), 1u);
  // The limits survive the report file.
  Report back = Json(r).get<Report>();
  ASSERT_EQ(back.system.limites_driver.size(), 1u);
  EXPECT_EQ(back.system.limites_driver[0].origem, "NVML, temperatura de redução de clock");
  // Without driver limits the key is left out of the file instead of being written as an empty
  // list.
  EXPECT_FALSE(Json(tech_report()).at("system").contains("limites_driver"));
}
