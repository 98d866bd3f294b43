/*
 * Derives findings about the graphics card from a test report and its sensor samples, and converts
 * them to and from JSON and into text lines. gpu_alerts runs the rules in a fixed order, each
 * appending to one shared AlertList. Some rules read the test results; the sensor rules read the
 * groups that sample_groups picks beforehand, and those that need a condition to last pass their
 * group to detail::sensor_runs. Repeated findings are dropped at the end and the first is kept, so
 * the order of the rules is the order of the output.
 */
#include "report/alerts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <fmt/format.h>

#include "core/format.hpp"
#include "core/regex.hpp"
#include "core/util.hpp"
#include "report/detail.hpp"
#include "report/report_text.hpp"

namespace orv {
namespace {

const char* const T_HANG = "Travamento ou reinício do driver de vídeo";
const char* const T_EVENT = "Evento do driver de vídeo registrado pelo sistema";
const char* const T_VERIFY = "Erros de verificação (dados ou imagem incorretos)";
const char* const T_FAIL = "Falha do teste relacionada à GPU";
const char* const T_HW = "Aviso de hardware da GPU";
const char* const T_CLOCK = "Queda sustentada de clock sob carga";
const char* const T_FAN_STOP = "Ventoinha parada com a GPU quente";
const char* const T_FAN_MAX = "Ventoinha no máximo por longo período";
const char* const T_HOTSPOT = "Diferença grande entre núcleo e hotspot";
const char* const T_PERF = "Queda de desempenho ao longo do tempo";
const char* const T_STUTTER = "Instabilidade de quadros (engasgos)";

struct AlertPatterns {
  Regex hang{"deixou de responder|parou de responder|DEVICE_(HUNG|LOST|REMOVED)|TDR|reset"};
  Regex gpu_err{"verifica|DEVICE_(HUNG|LOST|REMOVED)|reset|TDR|responder|ECC|artefat|corromp|integridade|VRAM|PCIe|"
                "barramento"};
  // Warnings about the computer, not the card.
  Regex pc_warn{"pr[óo]xima de 0%|VRAM total desconhecida|processo de teste morreu|N[ãa]o executado|"
                "sensor sem leitura|V-Sync"};
  Regex driver_event{"nvlddmkm|amdkmdag|Xid"};
  Regex hw_warn{"PCIe|ECC|perdeu contato|Temperatura m[áa]xima muito alta|Hotspot"};
};

// The patterns are constructed on the first call and shared by the rules from then on.
const AlertPatterns& rx() {
  static const AlertPatterns p;
  return p;
}

// A reading as the rules take it: a missing or non-finite one counts 0.
double val0(const SensorSample& s, SensorColumn c) { return s.finite(c).value_or(0.0); }

double run_total(const std::vector<std::pair<double, double>>& runs) {
  double total = 0;
  for (const auto& [a, b] : runs) total += b - a;
  return total;
}

struct AlertList {
  std::vector<GpuAlert> list;
  void add(AlertLevel nivel, const char* titulo, std::string detalhe) {
    list.push_back({nivel, titulo, std::move(detalhe)});
  }
};

using SampleRefs = std::vector<const SensorSample*>;

// Hangs in the error or the warnings, and driver events the system logged.
void hang_and_event_alerts(const Report& report, AlertList& alerts) {
  const AlertPatterns& p = rx();
  for (const auto& r : report.results) {
    std::vector<std::string> parts{r.erro.value_or("")};
    parts.insert(parts.end(), r.warnings.begin(), r.warnings.end());
    // The error and the warnings are searched as one text, so a result gives at most one hang
    // alert however many of them match.
    if (p.hang.search(join(parts, " ")))
      alerts.add(AlertLevel::bad, T_HANG, r.nome + ": a GPU/driver parou de responder durante o teste.");
    if (!r.eventos) continue;
    for (const auto& ev : *r.eventos) {
      // WHEA events are skipped before severity is looked at, so even a grave one raises nothing
      // here.
      if (ev.tipo.find("WHEA") != std::string::npos) continue;
      // A grave event is reported whatever its type; a milder one only when its type names a
      // graphics driver or Xid, and then as a warning.
      if (ev.grave || p.driver_event.search(ev.tipo))
        alerts.add(ev.grave ? AlertLevel::bad : AlertLevel::warn, T_EVENT, r.nome + ": " + ev.tipo + ".");
    }
  }
}

// Verification errors, else a failure that points at the card.
void verification_alerts(const Report& report, AlertList& alerts) {
  const AlertPatterns& p = rx();
  for (const auto& r : report.results) {
    if (r.verificacao && r.verificacao->erros > 0) {
      alerts.add(AlertLevel::bad, T_VERIFY,
                 fmt::format("{}: {} erro(s) em {} verificações; indica instabilidade da GPU ou da memória de vídeo.",
                             r.nome, r.verificacao->erros, r.verificacao->checks));
    } else if (r.status == ST_FALHOU && r.erro && p.gpu_err.search(*r.erro) && !p.hang.search(*r.erro)) {
      // Reached only when no verification errors were counted. Text that matches the hang pattern
      // is excluded because hang_and_event_alerts already reports it: "DEVICE_LOST", for example,
      // matches both patterns.
      alerts.add(AlertLevel::bad, T_FAIL, r.nome + ": " + cut_chars(last_line(*r.erro), 160));
    }
  }
}

// Hardware warnings (those about the computer are not the card's).
void hardware_warning_alerts(const Report& report, AlertList& alerts) {
  const AlertPatterns& p = rx();
  for (const auto& r : report.results)
    for (const auto& w : r.warnings) {
      // The exclusions come first and win: a warning holding both "sensor sem leitura" and
      // "Hotspot" is dropped although hw_warn matches it. "deixou de responder" is left to the
      // hang rule, which searches the warnings as well.
      if (p.pc_warn.search(w) || w.find("deixou de responder") != std::string::npos) continue;
      if (p.hw_warn.search(w)) alerts.add(AlertLevel::warn, T_HW, r.nome + ": " + w);
    }
}

// The samples the sensor rules look at, in time order, picked in one walk.
struct SampleGroups {
  SampleRefs loaded;  // a clock reading, and the GPU at 90 % or more
  SampleRefs hot;     // a fan reading, and the core at 70 °C or more
  std::optional<double> hotspot_gap;  // largest hotspot - core under load
};

SampleGroups sample_groups(const SessionSamples& samples) {
  SampleGroups g;
  for (const SensorSample* s : samples.in_time_order()) {
    // A missing load reading counts as 0, so such a sample is never treated as under load.
    const bool under_load = val0(*s, SensorColumn::util) >= 90;
    if (val0(*s, SensorColumn::clock) != 0 && under_load) g.loaded.push_back(s);
    // Presence of the fan reading is tested with finite, not val0, because 0 % is a real reading
    // here and the one the stopped-fan rule looks for.
    if (s->finite(SensorColumn::fan) && val0(*s, SensorColumn::temp) >= 70) g.hot.push_back(s);
    auto hs = s->finite(SensorColumn::hotspot), t = s->finite(SensorColumn::temp);
    // The first gap seeds the maximum, so a negative one is kept until a larger one comes: gaps of
    // -5 and then 12 give -5, then 12. Seeding with 0 would hide that the hotspot stayed below the
    // core.
    if (hs && t && under_load) g.hotspot_gap = std::max(g.hotspot_gap.value_or(*hs - *t), *hs - *t);
  }
  return g;
}

// Sustained clock drop under full load.
void clock_drop_alert(const SampleRefs& loaded, AlertList& alerts) {
  if (loaded.size() < 20) return;
  std::vector<double> clocks;
  for (const SensorSample* s : loaded) clocks.push_back(val0(*s, SensorColumn::clock));
  std::sort(clocks.begin(), clocks.end());
  // The typical clock is the value 90 % of the way up the sorted list, so a few brief peaks don't
  // set the bar. With 20 samples the index is 18, the second highest; the index stays below the
  // size for any non-empty list. A typical 2000 MHz puts the limit of the next step at 1500 MHz.
  double typical = clocks[static_cast<std::size_t>(std::floor(0.9 * static_cast<double>(clocks.size())))];
  auto runs = detail::sensor_runs(
      loaded, [&](const SensorSample& s) { return val0(s, SensorColumn::clock) < 0.75 * typical; }, 15);
  if (runs.empty()) return;
  alerts.add(AlertLevel::warn, T_CLOCK,
             fmt::format("O clock do núcleo ficou {} abaixo de 75% do clock típico ({:.0f} MHz), chegando a {:.0f} "
                         "MHz, com a GPU em carga total.",
                         format_duration(run_total(runs)), typical, clocks.front()));
}

// A stopped fan on a hot card, else a fan pinned at maximum.
void cooling_alerts(const SampleRefs& hot, AlertList& alerts) {
  if (hot.empty()) return;
  // Samples in this group all carry a fan reading, so a 0 from val0 means a reading of 0 and not a
  // missing sensor. Readings up to 1 % count as stopped, and the stretch must last 20 seconds.
  auto stopped = detail::sensor_runs(hot, [](const SensorSample& s) { return val0(s, SensorColumn::fan) <= 1; }, 20);
  if (!stopped.empty()) {
    alerts.add(AlertLevel::bad, T_FAN_STOP,
               fmt::format("Leitura de ventoinha em 0% por {} com o núcleo acima de 70 °C.",
                           format_duration(run_total(stopped))));
    // A stopped fan is the graver finding and replaces the check for a fan pinned at maximum.
    return;
  }
  auto pinned = detail::sensor_runs(
      hot, [](const SensorSample& s) { return val0(s, SensorColumn::fan) >= 98 && val0(s, SensorColumn::temp) >= 85; },
      60);
  if (!pinned.empty())
    alerts.add(AlertLevel::warn, T_FAN_MAX,
               fmt::format("Ventoinha a 98% ou mais por {} com o núcleo acima de 85 °C; refrigeração no limite.",
                           format_duration(run_total(pinned))));
}

// Hotspot far above the core under load.
void hotspot_alert(const std::optional<double>& diff, AlertList& alerts) {
  // The limit itself is allowed: a gap of exactly 30 °C raises nothing, and neither does a session
  // without both readings under load.
  if (diff && *diff > 30)
    alerts.add(AlertLevel::warn, T_HOTSPOT,
               fmt::format("O hotspot ficou até {:.0f} °C acima do núcleo; pode indicar pasta térmica ou contato do "
                           "dissipador ruins.",
                           *diff));
}

// Performance lost between the first and the last round.
void round_drop_alerts(const Report& report, AlertList& alerts) {
  // A list of pairs, not a map, keeps the tests in the order they first appear in the report,
  // which becomes the order of their alerts. The pointers refer into report.results, so the report
  // must outlive the groups.
  std::vector<std::pair<std::string, std::vector<const TestResult*>>> groups;
  for (const auto& r : report.results) {
    if (!r.fps || r.status != ST_PASSOU) continue;
    auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& e) { return e.first == r.id; });
    if (g == groups.end()) groups.push_back({r.id, {&r}});
    else g->second.push_back(&r);
  }
  for (const auto& [id, rs] : groups) {
    if (rs.size() < 2) continue;
    double a = rs.front()->fps->avg, b = rs.back()->fps->avg;
    // Written as negated comparisons so that a NaN average is skipped as well; a > 0 also protects
    // the division below. From 100 FPS, 84 raises an alert with 16 % lost, while 90 does not.
    if (!(a > 0) || !(b < 0.85 * a)) continue;
    const TestResult& first = *rs.front();
    alerts.add(AlertLevel::warn, T_PERF,
               fmt::format("{}: FPS de {:.0f} para {:.0f} ({:.0f}% menor) entre a primeira e a última rodada.",
                           first.base_nome.empty() ? first.nome : first.base_nome, a, b, (1 - b / a) * 100));
  }
}

// Frame-time stutter in the game scene.
void stutter_alerts(const Report& report, AlertList& alerts) {
  for (const auto& r : report.results) {
    if (!r.fps || r.status != ST_PASSOU || !starts_with(r.id, "jogo")) continue;
    // A zero in either figure counts as not measured. With an average of 100 FPS, a 1% low of 39
    // raises the alert and 45 does not.
    if (r.fps->p1_low != 0 && r.fps->avg != 0 && r.fps->p1_low < 0.4 * r.fps->avg)
      alerts.add(AlertLevel::warn, T_STUTTER,
                 fmt::format("{}: 1% low de {:.0f} FPS contra média de {:.0f} FPS.", r.nome, r.fps->p1_low,
                             r.fps->avg));
  }
}

}  // namespace

namespace detail {

// Walks samples that must already be in time order and returns the start and end of each stretch
// where cond holds. A stretch runs from its first matching sample to its last, so a lone match has
// length 0. With matches at 0, 10 and 20 s and a miss at 30 s, the result is (0, 20), which meets
// a minimum of 20.
std::vector<std::pair<double, double>> sensor_runs(const std::vector<const SensorSample*>& samples,
                                                   const std::function<bool(const SensorSample&)>& cond,
                                                   double min_seconds) {
  std::vector<std::pair<double, double>> out;
  bool open = false;
  double start = 0, end = 0;
  auto close = [&] {
    if (open && end - start >= min_seconds) out.emplace_back(start, end);
    open = false;
  };
  for (const SensorSample* s : samples) {
    if (cond(*s)) {
      if (!open) {
        open = true;
        start = s->t;
      }
      end = s->t;
    } else {
      close();
    }
  }
  // Ends a stretch that still holds at the last sample; without this call a condition lasting to
  // the end of the session would be lost.
  close();
  return out;
}

}  // namespace detail

namespace {

// Both conversions read this table, so a level added here works in each direction. The first entry
// is also the text returned for a level the table lacks.
constexpr std::array<std::pair<AlertLevel, std::string_view>, 2> ALERT_LEVELS = {{
    {AlertLevel::warn, "warn"},
    {AlertLevel::bad, "bad"},
}};

}  // namespace

std::string_view alert_level_text(AlertLevel level) {
  for (const auto& [l, text] : ALERT_LEVELS)
    if (l == level) return text;
  return ALERT_LEVELS[0].second;
}

AlertLevel alert_level_from_text(std::string_view text) {
  for (const auto& [l, t] : ALERT_LEVELS)
    if (t == text) return l;
  // Unknown text becomes a warning instead of an error, so one unfamiliar level does not stop a
  // report from loading.
  return AlertLevel::warn;
}

void to_json(Json& j, const GpuAlert& a) {
  j = Json{{"nivel", std::string(alert_level_text(a.nivel))}, {"titulo", a.titulo}, {"detalhe", a.detalhe}};
}

void from_json(const Json& j, GpuAlert& a) {
  // Resetting first means a reused target keeps no old values; input that is not an object leaves
  // the default alert, and an absent or null key leaves its text empty.
  a = GpuAlert{};
  if (!j.is_object()) return;
  std::string nivel;
  for (auto [k, dst] : {std::pair{"nivel", &nivel}, {"titulo", &a.titulo}, {"detalhe", &a.detalhe}}) {
    auto it = j.find(k);
    if (it != j.end() && !it->is_null()) *dst = json_text(*it);
  }
  // The level is gathered as text like the other fields and converted last; when the key was
  // absent, the lookup finds no match and gives a warning.
  a.nivel = alert_level_from_text(nivel);
}

std::vector<GpuAlert> gpu_alerts(const Report& report) { return gpu_alerts(report, SessionSamples(report.samples)); }

std::vector<GpuAlert> gpu_alerts(const Report& report, const SessionSamples& samples) {
  AlertList alerts;
  const SampleGroups groups = sample_groups(samples);

  hang_and_event_alerts(report, alerts);
  verification_alerts(report, alerts);
  hardware_warning_alerts(report, alerts);
  clock_drop_alert(groups.loaded, alerts);
  cooling_alerts(groups.hot, alerts);
  hotspot_alert(groups.hotspot_gap, alerts);
  round_drop_alerts(report, alerts);
  stutter_alerts(report, alerts);

  std::vector<GpuAlert> unique;
  for (auto& a : alerts.list) {
    // The level takes no part in the comparison, so of two alerts with the same title and detail
    // the earlier one stays, with its level. This folds a driver event logged several times during
    // one test into a single alert.
    bool seen = std::any_of(unique.begin(), unique.end(),
                            [&](const GpuAlert& u) { return u.titulo == a.titulo && u.detalhe == a.detalhe; });
    if (!seen) unique.push_back(std::move(a));
  }
  return unique;
}

std::vector<std::string> gpu_alert_lines(const std::vector<GpuAlert>& alerts) {
  std::vector<std::string> out;
  for (const auto& a : alerts)
    out.push_back(std::string(a.nivel == AlertLevel::bad ? "ALERTA: " : "Atenção: ") + a.titulo + " — " + a.detalhe);
  return out;
}

}  // namespace orv
