/*
 * Reduces a session's results to totals with one verdict, and to one row per test id when a test
 * ran in several segments. The status rank orders outcomes by severity, which lets the rows keep
 * the worst one. Results are taken in the order given and are left unchanged.
 */
#include "report/summary.hpp"

#include <algorithm>
#include <cmath>

#include "core/sensor_stats.hpp"

namespace orv {

int status_rank(std::string_view s) {
  if (s == ST_FALHOU) return 4;
  if (s == ST_INTERROMPIDO) return 3;
  if (s == ST_IGNORADO) return 2;
  if (s == ST_PASSOU) return 1;
  return 0;
}

Summary summarize(const std::vector<TestResult>& results, const std::vector<SensorSample>& samples, bool partial) {
  Summary s;
  s.total = static_cast<int>(results.size());
  bool warned = false;
  for (const auto& r : results) {
    if (r.status == ST_PASSOU) {
      ++s.passou;
      if (!r.warnings.empty()) warned = true;
    } else if (r.status == ST_FALHOU) {
      ++s.falhou;
    }
    if (r.verificacao) {
      s.checks += r.verificacao->checks;
      s.erros_verif += r.verificacao->erros;
    }
  }
  // Whatever neither passed nor failed lands here, interrupted and unrecognised statuses included.
  s.ignorado = s.total - s.passou - s.falhou;
  // The order sets the precedence: a failure outweighs an incomplete run, which outweighs
  // warnings.
  if (s.falhou > 0) s.veredito = V_REPROVADO;
  else if (partial || s.ignorado > 0) s.veredito = V_INCOMPLETO;
  else if (warned) s.veredito = V_APROVADO_OBS;
  else s.veredito = V_APROVADO;

  // Spans from the first start to the last end, so pauses between tests count: a last test
  // starting at 70 and lasting 30, after a first start at 0, gives 100. This relies on results
  // being in run order.
  if (!results.empty()) s.duracao = results.back().inicio + results.back().duracao - results.front().inicio;
  // Over the finite readings: a value read back from the file may be NaN
  // or infinite, and has no place in a maximum.
  if (auto temp = column_stats(samples, SensorColumn::temp)) s.temp_max = temp->max;
  return s;
}

std::vector<AggregateRow> aggregate(const std::vector<TestResult>& results) {
  // A vector instead of a map keeps the ids in order of first appearance.
  std::vector<std::pair<std::string, std::vector<const TestResult*>>> groups;
  for (const auto& r : results) {
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == r.id; });
    if (it == groups.end()) groups.push_back({r.id, {&r}});
    else it->second.push_back(&r);
  }
  bool any_multi = std::any_of(groups.begin(), groups.end(), [](const auto& g) { return g.second.size() > 1; });
  if (!any_multi) return {};

  std::vector<AggregateRow> rows;
  for (const auto& [id, rs] : groups) {
    AggregateRow row;
    row.nome = !rs.front()->base_nome.empty() ? rs.front()->base_nome : rs.front()->nome;
    row.segmentos = static_cast<int>(rs.size());
    row.status = rs.front()->status;
    double fps_w = 0, fps_dur = 0;
    bool any_fps = false;
    for (const TestResult* r : rs) {
      if (std::isfinite(r->duracao)) row.duracao += r->duracao;
      if (status_rank(r->status) > status_rank(row.status)) row.status = r->status;
      // Weighted by time: 100 FPS for 10 s and 50 FPS for 30 s give 2500 / 40 = 62.5, not 75.
      if (r->fps && std::isfinite(r->fps->avg) && std::isfinite(r->duracao)) {
        any_fps = true;
        fps_w += r->fps->avg * r->duracao;
        fps_dur += r->duracao;
      }
      if (r->fps && std::isfinite(r->fps->min) && (!row.fps_min || r->fps->min < *row.fps_min))
        row.fps_min = r->fps->min;
      if (r->sensors) {
        const auto& t = (*r->sensors)[SensorColumn::temp];
        if (t && std::isfinite(t->max) && (!row.temp_max || t->max > *row.temp_max)) row.temp_max = t->max;
      }
      if (r->verificacao) {
        row.checks += r->verificacao->checks;
        row.erros += r->verificacao->erros;
      }
    }
    // The floor keeps the division defined when the durations add up to zero.
    if (any_fps) row.fps_avg = fps_w / std::max(fps_dur, 1e-9);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace orv
