/*
 * Grades graphics card temperatures against limits chosen from the card's name, with limits stated
 * by the driver taking precedence. Both uses start at thermal_limits: thermal_assess walks a whole
 * session and builds graded items, while thermal_exceeded checks one live reading. The items then
 * feed thermal_worst, thermal_lines and the JSON conversions. Sensors are matched between tables,
 * readings and limits by their column key, and THERMAL_LABELS fixes the order of the results. A
 * value equal to a limit is still within it; only a higher one counts as above.
 */
#include "report/thermal.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <functional>

#include "core/format.hpp"
#include "core/json_fields.hpp"
#include "core/regex.hpp"
#include "core/util.hpp"
#include "report/detail.hpp"
#include "report/report_text.hpp"

namespace orv {
namespace {

// A regular expression for model names and the core limit in °C that goes with it. The longer name
// has to stand before the shorter one it contains: "RTX 5070 Ti" also matches the plain 5070
// pattern, and would get 85 instead of 88 if the rows were swapped.
struct ModelRow {
  const char* pattern;
  int limit;
};

// Core limits the card maker publishes for these models; first match wins.
constexpr ModelRow NV_OFFICIAL[] = {
    {R"(RTX\s*5090)", 90},        {R"(RTX\s*5080)", 88},        {R"(RTX\s*5070\s*Ti)", 88},
    {R"(RTX\s*5070)", 85},        {R"(RTX\s*5060\s*Ti)", 87},   {R"(RTX\s*5060)", 89},
    {R"(RTX\s*5050)", 87},        {R"(RTX\s*40\d0)", 90},       {R"(RTX\s*3090\s*Ti)", 92},
    {R"(RTX\s*30\d0)", 93},       {R"(RTX\s*2080\s*Ti)", 89},   {R"(RTX\s*2080\s*Super)", 89},
    {R"(RTX\s*2080)", 88},        {R"(RTX\s*2070\s*Super)", 88}, {R"(RTX\s*2070)", 89},
    {R"(RTX\s*2060\s*Super)", 89}, {R"(RTX\s*2060)", 88},
};

// Family values, consulted only when no published model matched.
constexpr ModelRow NV_REFERENCE[] = {
    {R"(GTX\s*1650)", 92},    {R"(GTX\s*16[56]0)", 95}, {R"(GTX\s*10\d0)", 94},
    {R"(GTX\s*9\d0)", 98},    {R"(GTX\s*[67]\d0)", 98}, {R"((Quadro|RTX\s*A\d|Tesla|Titan))", 92},
};

// Compiled once: the desktop window asks for every live reading.
struct Patterns {
  // Same order and length as NV_OFFICIAL and NV_REFERENCE, because thermal_limits uses a match's
  // position here to read the limit from those tables.
  std::vector<Regex> official, reference;
  Regex nvidia{"NVIDIA|GeForce|GTX|RTX|Quadro|Titan"};
  Regex nv_memory{R"(RTX|GTX\s*16|GTX\s*10)"};
  Regex amd{R"(AMD|Radeon|\bRX\s*\d|Vega|\bRDNA)"};
  // Decides whether an AMD card gets a memory limit as well. The pattern wants four digits after
  // RX, so "RX 6800" matches and "RX 580" does not.
  Regex amd_memory{R"(\bRX\s*[5679]\d{3}|RDNA)"};
  Regex intel{R"(Intel|Arc\b)"};
  Patterns() {
    for (const auto& r : NV_OFFICIAL) official.emplace_back(r.pattern);
    for (const auto& r : NV_REFERENCE) reference.emplace_back(r.pattern);
  }
};

// The static local is built on the first call, and the language guarantees a single construction
// even when several threads arrive together. Later calls only return the reference.
const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// Turns NaN and infinity into "no reading", so that they never reach a comparison or a message.
std::optional<double> finite(const std::optional<double>& v) {
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

// The limit of one assessed sensor, or nullptr.
const ThermalLimit* limit_of(const ThermalLimits& limits, SensorColumn column) {
  const ThermalLimit* found = nullptr;
  for (const auto& [key, lim] : limits)
    if (key == column_key(column)) found = &lim;
  return found;
}

// Shared core of both thermal_exceeded overloads; `value` hides whether the reading is a sample or
// JSON. The limits are worked out again on each call. A sensor without a limit or without a value
// adds nothing, so an empty result can also mean that nothing could be checked.
std::vector<ThermalExcess> exceeded(std::string_view name, const std::vector<DriverThermalLimit>& driver,
                                    const std::function<std::optional<double>(SensorColumn)>& value) {
  std::vector<ThermalExcess> out;
  auto limits = thermal_limits(name, driver);
  if (!limits) return out;
  for (const auto& tl : THERMAL_LABELS) {
    for (const auto& [key, lim] : *limits) {
      if (key != column_key(tl.column)) continue;
      auto v = value(tl.column);
      if (v && *v > lim.limite) out.push_back({tl.label, *v, lim.limite});
    }
  }
  return out;
}

// Ties a level to its two spellings: `text` is the stored form, read back by
// thermal_level_from_text, and `name` is the wording shown to people. Changing a `text` would make
// reports already stored fall to the unknown case.
struct ThermalLevelRow {
  ThermalLevel level;
  std::string_view text;
  std::string_view name;
};
constexpr std::array<ThermalLevelRow, 3> THERMAL_LEVELS = {{
    {ThermalLevel::ok, "ok", "OK"},
    {ThermalLevel::warn, "warn", "ATENÇÃO"},
    {ThermalLevel::bad, "bad", "ACIMA DO LIMITE"},
}};

const ThermalLevelRow& thermal_level_row(ThermalLevel level) {
  for (const auto& row : THERMAL_LEVELS)
    if (row.level == level) return row;
  // Reached only by a value outside the enum, since the three levels each have a row.
  return THERMAL_LEVELS[0];
}

}  // namespace

std::string_view thermal_level_text(ThermalLevel level) { return thermal_level_row(level).text; }

ThermalLevel thermal_level_from_text(std::string_view text) {
  for (const auto& row : THERMAL_LEVELS)
    if (row.text == text) return row.level;
  // Every file this program writes names its level; one that does not
  // (damaged, or edited) is never shown as green.
  return ThermalLevel::warn;
}

std::string status_name(ThermalLevel level) { return std::string(thermal_level_row(level).name); }

// Picks the maker by pattern in a fixed order: NVIDIA, AMD, Intel, then a generic fallback. The
// first match decides, so a name that mentions two makers takes the earlier one. A name that is
// not blank always yields at least a core limit.
std::optional<ThermalLimits> thermal_limits(std::string_view name) {
  if (trim(name).empty()) return std::nullopt;
  const Patterns& p = patterns();
  ThermalLimits out;
  auto add = [&](SensorColumn c, ThermalLimit lim) { out.emplace_back(column_key(c), std::move(lim)); };
  if (p.nvidia.search(name)) {
    // Starting value for an NVIDIA name that neither table knows; it keeps the estimated source
    // label unless a row replaces it.
    ThermalLimit core{90, SRC_REF};
    bool found = false;
    // `found` stops the search at the first match and also keeps the family table from overriding
    // a published limit.
    for (std::size_t i = 0; i < p.official.size() && !found; ++i)
      if (p.official[i].search(name)) core = {NV_OFFICIAL[i].limit, SRC_NV}, found = true;
    for (std::size_t i = 0; i < p.reference.size() && !found; ++i)
      if (p.reference[i].search(name)) core = {NV_REFERENCE[i].limit, SRC_NV_REF}, found = true;
    // Applies to family values too: "GTX 980" matches 98 and comes out as 95. A row of exactly 95
    // keeps its number but takes the cap's source label.
    if (core.limite >= NV_CAP) core = {NV_CAP, SRC_NV_CAP};
    add(SensorColumn::temp, core);
    // Memory gets the cap itself as its limit, whatever the core row said. Names outside the
    // pattern have no memory limit, so that sensor is not graded from the table.
    if (p.nv_memory.search(name)) add(SensorColumn::mtemp, ThermalLimit{NV_CAP, SRC_NV_CAP});
    return out;
  }
  if (p.amd.search(name)) {
    add(SensorColumn::temp, ThermalLimit{95, SRC_AMD});
    add(SensorColumn::hotspot, ThermalLimit{95, SRC_AMD});
    if (p.amd_memory.search(name)) add(SensorColumn::mtemp, ThermalLimit{95, SRC_AMD});
    return out;
  }
  if (p.intel.search(name)) {
    add(SensorColumn::temp, ThermalLimit{100, SRC_REF});
    return out;
  }
  // A name of no known maker is still graded, on the core sensor alone.
  add(SensorColumn::temp, ThermalLimit{90, SRC_REF});
  return out;
}

// Merges sensor by sensor: a usable driver limit replaces the table's, and the table fills the
// remaining sensors. Driver limits are taken as stated, without the NV_CAP ceiling. With a blank
// name the driver's limits stand alone.
std::optional<ThermalLimits> thermal_limits(std::string_view name, const std::vector<DriverThermalLimit>& driver) {
  auto table = thermal_limits(name);
  if (driver.empty()) return table;
  ThermalLimits out;
  for (const auto& tl : THERMAL_LABELS) {
    const std::string_view key = column_key(tl.column);
    const DriverThermalLimit* own = nullptr;
    // The first usable entry for a sensor wins. Zero, negative and non-finite values are passed
    // over, so they fall back to the table instead of marking any reading as too hot.
    for (const auto& d : driver)
      if (!own && d.key == key && std::isfinite(d.limite) && d.limite > 0) own = &d;
    if (own) {
      std::string fonte = std::string(SRC_DRIVER) + (own->origem.empty() ? "" : " (" + own->origem + ")");
      // Limits are whole degrees here, so a driver value of 92.5 is stored as 93.
      out.emplace_back(key, ThermalLimit{static_cast<int>(std::lround(own->limite)), std::move(fonte)});
      continue;
    }
    if (table)
      for (const auto& [k, lim] : *table)
        if (k == key) out.emplace_back(k, lim);
  }
  // No sensor got a limit from either side, so the answer is the table's own, which keeps nullopt
  // for a blank name.
  if (out.empty()) return table;
  return out;
}

// The key names are the stored format and have to match those in from_json. The status is written
// as text rather than as the enum's number, so reordering the enum does not change what old
// reports mean.
void to_json(Json& j, const ThermalItem& it) {
  j = Json::object();
  j["key"] = it.key;
  j["label"] = it.label;
  j["max"] = it.max;
  j["limite"] = it.limite;
  j["ok_ate"] = it.ok_ate;
  j["fonte"] = it.fonte;
  j["status"] = std::string(thermal_level_text(it.status));
  j["t_warn"] = it.t_warn;
  j["t_bad"] = it.t_bad;
  Json testes = Json::array();
  for (const auto& [nome, mx] : it.testes) testes.push_back(Json::array({nome, mx}));
  j["testes"] = std::move(testes);
}

// Tolerant reader: the item is reset first, and a value that is not an object leaves it at its
// defaults. Nothing is recomputed, so limit, status and times stay as they were when the report
// was written.
void from_json(const Json& j, ThermalItem& it) {
  it = ThermalItem{};
  if (!j.is_object()) return;
  it.key = json_string_or_empty(j, "key");
  it.label = json_string_or_empty(j, "label");
  it.max = json_number_or(j, "max");
  it.limite = json_int_or(j, "limite", 0);
  it.ok_ate = json_int_or(j, "ok_ate", 0);
  it.fonte = json_string_or_empty(j, "fonte");
  it.status = thermal_level_from_text(json_string_or_empty(j, "status"));
  it.t_warn = json_number_or(j, "t_warn");
  it.t_bad = json_number_or(j, "t_bad");
  // Entries need a name and a numeric maximum; others are dropped one by one without losing the
  // rest of the list.
  if (j.contains("testes") && j["testes"].is_array())
    for (const auto& p : j["testes"])
      if (p.is_array() && p.size() >= 2 && p[1].is_number()) it.testes.emplace_back(json_text(p[0]), p[1].get<double>());
}

namespace detail {

// Finds the text that thermal_limits will search, from the most to the least specific source: the
// name in the report's metadata, the NVML name, the OpenGL renderer, then all GPU values joined.
// An empty result means no limits can come from the name.
std::string report_gpu_name(const Report& report) {
  if (report.meta.gpu_nome && !trim(*report.meta.gpu_nome).empty()) return *report.meta.gpu_nome;
  const Json& gpu = report.system.gpu;
  if (!gpu.is_object()) return {};
  for (const char* key : {"Nome (NVML)", "Chip gráfico (OpenGL renderer)"}) {
    auto it = gpu.find(key);
    if (it != gpu.end() && !it->is_null()) {
      std::string v = it->is_string() ? it->get<std::string>() : json_text(*it);
      if (!v.empty()) return v;
    }
  }
  // Last resort: every value, so a vendor field (the OpenGL maker) still
  // selects the family.
  std::vector<std::string> parts;
  for (const auto& v : gpu) parts.push_back(v.is_null() ? std::string() : json_text(v));
  // The cut bounds the text handed to the regular expressions, and a maker's name beyond it would
  // not be seen.
  return cut_chars(join(parts, " "), 200);
}

}  // namespace detail

// For callers without a SessionSamples at hand; one is built from the report's samples for this
// call only.
std::optional<std::vector<ThermalItem>> thermal_assess(const Report& report) {
  return thermal_assess(report, SessionSamples(report.samples));
}

// Joins limits and readings per sensor into graded items. `samples` must have been made from this
// same report, because the emptiness check looks at report.samples while the points come from
// `samples`.
std::optional<std::vector<ThermalItem>> thermal_assess(const Report& report, const SessionSamples& samples) {
  auto limits = thermal_limits(detail::report_gpu_name(report), report.system.limites_driver);
  if (!limits || report.samples.empty()) return std::nullopt;

  // Every assessed sensor's (time, value) points, in time order, from one
  // walk over the samples.
  std::array<const ThermalLimit*, THERMAL_LABELS.size()> lims{};
  std::array<std::vector<std::pair<double, double>>, THERMAL_LABELS.size()> points;
  // These point into `limits`, which lives until the function returns. A null entry marks a sensor
  // without a limit, and its readings are not collected.
  for (std::size_t k = 0; k < THERMAL_LABELS.size(); ++k) lims[k] = limit_of(*limits, THERMAL_LABELS[k].column);
  for (const SensorSample* s : samples.in_time_order())
    for (std::size_t k = 0; k < THERMAL_LABELS.size(); ++k)
      if (lims[k])
        if (auto v = s->finite(THERMAL_LABELS[k].column)) points[k].emplace_back(sort_time(*s), *v);

  std::vector<ThermalItem> items;
  for (std::size_t k = 0; k < THERMAL_LABELS.size(); ++k) {
    const ThermalLabel& tl = THERMAL_LABELS[k];
    const ThermalLimit* lim = lims[k];
    const auto& pts = points[k];
    if (!lim || pts.empty()) continue;

    ThermalItem it;
    it.key = column_key(tl.column);
    it.label = tl.label;
    it.limite = lim->limite;
    // Top of the green range: with a limit of 90 it is 82, so 82 is ok, 82.5 to 90 is warn and
    // 90.5 is bad.
    it.ok_ate = lim->limite - THERMAL_MARGIN;
    it.fonte = lim->fonte;
    it.max = pts.front().second;
    for (const auto& p : pts) it.max = std::max(it.max, p.second);
    // A long gap between samples (a pause, a lost sensor) counts at most 5 s.
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
      double gap = std::clamp(pts[i + 1].first - pts[i].first, 0.0, 5.0);
      if (pts[i].second > it.limite) it.t_bad += gap;
      else if (pts[i].second > it.ok_ate) it.t_warn += gap;
    }
    // Graded on the single highest reading, not on time: one sample above the limit is enough for
    // bad, even if t_bad stays 0.
    it.status = it.max > it.limite ? ThermalLevel::bad : it.max > it.ok_ate ? ThermalLevel::warn : ThermalLevel::ok;
    for (const auto& r : report.results) {
      if (!r.sensors) continue;
      const auto& mm = (*r.sensors)[tl.column];
      // Lists the tests whose own recorded maximum left the green range, so tests in the orange
      // range appear here as well as those above the limit.
      if (mm && mm->max > it.ok_ate) it.testes.emplace_back(r.nome, mm->max);
    }
    items.push_back(std::move(it));
  }
  if (items.empty()) return std::nullopt;
  return items;
}

std::vector<ThermalExcess> thermal_exceeded(std::string_view name, const SensorSample& reading,
                                            const std::vector<DriverThermalLimit>& driver) {
  return exceeded(name, driver, [&](SensorColumn c) { return reading.finite(c); });
}

std::vector<ThermalExcess> thermal_exceeded(std::string_view name, const Json& reading,
                                            const std::vector<DriverThermalLimit>& driver) {
  // A missing key, a null or any other non-number counts as no reading for that sensor, not as
  // zero.
  return exceeded(name, driver, [&](SensorColumn c) -> std::optional<double> {
    if (!reading.is_object()) return std::nullopt;
    auto it = reading.find(column_key(c).data());
    if (it == reading.end() || !it->is_number()) return std::nullopt;
    return finite(it->get<double>());
  });
}

// Relies on the enum being declared in rising severity, since std::max compares the underlying
// numbers. Nullopt gives ok too, so a caller that must tell "not assessed" from "fine" has to look
// at `items` itself.
ThermalLevel thermal_worst(const std::optional<std::vector<ThermalItem>>& items) {
  ThermalLevel worst = ThermalLevel::ok;
  if (!items) return worst;
  for (const auto& it : *items) worst = std::max(worst, it.status);
  return worst;
}

// Keeps the order of the items and gives one line for each that is warn or bad. Only the bad line
// states a duration, the time spent above the limit.
std::vector<std::string> thermal_lines(const std::optional<std::vector<ThermalItem>>& items) {
  std::vector<std::string> out;
  if (!items) return out;
  for (const auto& it : *items) {
    // Our labels have no accented capitals, so ASCII lower-casing is enough.
    std::string label = lower_ascii(it.label);
    if (it.status == ThermalLevel::bad) {
      out.push_back(fmt::format(
          "ALERTA TÉRMICO: {} chegou a {:.0f} °C, ACIMA do limite do fabricante ({} °C); {} acima do limite. "
          "Verifique refrigeração, pasta térmica e fluxo de ar.",
          label, it.max, it.limite, format_duration(it.t_bad)));
    } else if (it.status == ThermalLevel::warn) {
      out.push_back(fmt::format("Atenção térmica: {} chegou a {:.0f} °C, perto do limite do fabricante ({} °C).",
                                label, it.max, it.limite));
    }
  }
  return out;
}

}  // namespace orv
