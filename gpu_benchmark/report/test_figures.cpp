/*
 * Folds the rounds of each test into one set of figures and picks the number that represents it in
 * comparisons. A first pass gathers extremes, sums and weighted means per test id; a second turns
 * the means into values and picks the key figure. That pick and key_figure_of both branch on the
 * id, so a new kind of test needs both changed together, or its value would be shown with the
 * wrong unit.
 */
#include "report/test_figures.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "core/util.hpp"
#include "report/summary.hpp"

namespace orv {
namespace {

// The unit carries its own leading space, because key_figure_text joins it directly to the number.
constexpr KeyFigure FPS_FIGURE{"FPS médio", " FPS", 1, true, true};
constexpr KeyFigure COMPUTE_FIGURE{"Desempenho FP32", " GFLOPS", 0, true, true};
constexpr KeyFigure BANDA_FIGURE{"Largura de banda", " GB/s", 1, true, true};
// Errors fail the test on their own; how many other cards had none says
// nothing about this one.
constexpr KeyFigure VRAM_FIGURE{"Erros de verificação", "", 0, false, false};

// The number a metric's text starts with ("1234 GFLOPS (1.23 TFLOPS)").
std::optional<double> leading_number(const LabelMap& metrics, const char* label) {
  if (!metrics.is_object()) return std::nullopt;
  auto it = metrics.find(label);
  if (it == metrics.end()) return std::nullopt;
  // A plain number is returned without a finite check; the mean it feeds drops NaN and infinities.
  if (it->is_number()) return it->get<double>();
  if (!it->is_string()) return std::nullopt;
  const std::string text = trim(it->get<std::string>());
  // Without a space, find gives npos and the whole text is parsed.
  auto v = parse_number(std::string_view(text).substr(0, text.find(' ')));
  if (v && !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::optional<double> finite(double v) { return std::isfinite(v) ? std::optional<double>(v) : std::nullopt; }

// Duration-weighted mean of the values the rounds have.
struct WeightedMean {
  double sum = 0, weight = 0;
  bool any = false;
  void add(std::optional<double> v, double dur) {
    if (!v || !std::isfinite(*v)) return;
    // A negative or non-finite duration weighs nothing, so it cannot distort the mean. Rounds of
    // 60 s at 100 and 20 s at 140 give 8800 / 80 = 110.
    const double w = std::isfinite(dur) ? std::max(dur, 0.0) : 0.0;
    sum += *v * w;
    weight += w;
    any = true;
  }
  // Empty when no round had a usable value, which keeps "not measured" apart from a measured zero.
  std::optional<double> value() const { return any ? finite(sum / std::max(weight, 1e-9)) : std::nullopt; }
};

// The first finite value fills an empty target; missing or non-finite ones leave it as it was.
void keep_max(std::optional<double>& into, std::optional<double> v) {
  if (v && std::isfinite(*v) && (!into || *v > *into)) into = v;
}
void keep_min(std::optional<double>& into, std::optional<double> v) {
  if (v && std::isfinite(*v) && (!into || *v < *into)) into = v;
}

// The member pointer chooses which of the column's figures to read, so one function serves both
// maxima and averages.
std::optional<double> stat_of(const TestResult& r, SensorColumn c, double MinAvgMax::*field) {
  if (!r.sensors) return std::nullopt;
  const auto& m = (*r.sensors)[c];
  if (!m) return std::nullopt;
  return (*m).*field;
}

}  // namespace

const KeyFigure& key_figure_of(std::string_view id) {
  if (id == "compute") return COMPUTE_FIGURE;
  if (id == "banda") return BANDA_FIGURE;
  if (id == "vram") return VRAM_FIGURE;
  // Any other id is treated as a test measured in FPS.
  return FPS_FIGURE;
}

std::string key_figure_text(std::string_view id, double value) {
  const KeyFigure& k = key_figure_of(id);
  return fmt::format("{:.{}f}{}", value, k.casas, k.unidade);
}

std::string signed_change(double delta, int decimals, std::string_view unit) {
  const std::string digits = fmt::format("{:.{}f}", std::fabs(delta), decimals);
  // The sign is chosen after rounding: −0.04 at one decimal becomes "0.0", made only of zeros and
  // the point, and reads "±0.0" instead of "−0.0".
  if (digits.find_first_not_of("0.") == std::string::npos) return "±" + digits + std::string(unit);
  return (delta > 0 ? "+" : "−") + digits + std::string(unit);
}

std::vector<TestFigures> test_figures(const Report& report) {
  struct Acc {
    TestFigures f;
    WeightedMean fps, gflops, gbps, clock, power;
  };
  std::vector<Acc> acc;
  for (const auto& r : report.results) {
    // Skipped before the lookup, so these records open no entry and add to none.
    if (r.id.empty() || r.id == "init" || r.id == "-" || starts_with(r.id, "ext:")) continue;
    auto it = std::find_if(acc.begin(), acc.end(), [&](const Acc& a) { return a.f.id == r.id; });
    if (it == acc.end()) {
      acc.push_back({});
      // push_back may move the elements, so the iterator is taken again.
      it = acc.end() - 1;
      it->f.id = r.id;
      it->f.nome = r.base_nome.empty() ? r.nome : r.base_nome;
      it->f.status = r.status;
    } else if (status_rank(r.status) > status_rank(it->f.status)) {
      it->f.status = r.status;
    }
    TestFigures& f = it->f;
    if (std::isfinite(r.duracao)) f.duracao += std::max(0.0, r.duracao);
    if (r.fps) {
      it->fps.add(r.fps->avg, r.duracao);
      keep_min(f.fps_1pct, r.fps->p1_low);
    }
    it->gflops.add(leading_number(r.metrics, "Desempenho médio (FP32)"), r.duracao);
    it->gbps.add(leading_number(r.metrics, "Largura de banda média"), r.duracao);
    // Stays empty until some round carries a verification, so zero errors differs from never
    // verified.
    if (r.verificacao) f.erros = f.erros.value_or(0) + r.verificacao->erros;
    keep_max(f.temp_max, stat_of(r, SensorColumn::temp, &MinAvgMax::max));
    keep_max(f.hotspot_max, stat_of(r, SensorColumn::hotspot, &MinAvgMax::max));
    it->clock.add(stat_of(r, SensorColumn::clock, &MinAvgMax::avg), r.duracao);
    it->power.add(stat_of(r, SensorColumn::power, &MinAvgMax::avg), r.duracao);
  }
  std::vector<TestFigures> out;
  out.reserve(acc.size());
  for (auto& a : acc) {
    TestFigures f = std::move(a.f);
    f.fps_medio = a.fps.value();
    f.gflops = a.gflops.value();
    f.gbps = a.gbps.value();
    f.clock_medio = a.clock.value();
    f.potencia_media = a.power.value();
    // The key figure stays empty when the test lacks the measurement its id calls for.
    if (f.id == "compute") f.chave = f.gflops;
    else if (f.id == "banda") f.chave = f.gbps;
    else if (f.id == "vram") f.chave = f.erros ? std::optional<double>(static_cast<double>(*f.erros)) : std::nullopt;
    else f.chave = f.fps_medio;
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace orv
