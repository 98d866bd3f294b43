/*
 * Builds the text of the history section from the record's stored history: a table of sessions,
 * the changes since the latest earlier one, and the card's place among others of its model. Client
 * and shop wording are chosen here, so the renderer only lays out finished strings. Values are
 * rounded to their displayed precision before they are compared, which keeps differences and words
 * in agreement with the printed numbers.
 */
#include "report/history_view.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "core/util.hpp"
#include "report/test_figures.hpp"

namespace orv {
namespace {

// Keeps what precedes the first space; a text without a space is kept whole.
std::string date_part(const std::string& data) { return data.substr(0, data.find(' ')); }

std::string temp_text(std::optional<double> t) {
  return t && std::isfinite(*t) ? fmt::format("{:.0f} °C", *t) : std::string("—");
}

// Rounds to the decimals that will be printed. For example 70.4 and 71.6 with 0 decimals become 70
// and 72, so the change reads 2, as a reader would work it out, and not 1.2.
double shown(double v, int decimals) {
  const double k = std::pow(10.0, decimals);
  return std::round(v * k) / k;
}

std::string figure_line(const std::string& nome, const std::string& id, std::optional<double> v) {
  return nome + ": " + (v && std::isfinite(*v) ? key_figure_text(id, *v) : std::string("—"));
}

// Better, worse or the same, for a figure where `higher_better` says which
// way is better.
const char* direction_word(double delta, bool higher_better) {
  // Exact comparison with zero works because callers pass the difference of two values rounded by
  // `shown`: equal displayed numbers give exactly 0.
  if (delta == 0) return "sem mudança";
  return (delta > 0) == higher_better ? "melhorou" : "piorou";
}

// Needs at least one earlier session, since it takes the front one as "the last test";
// make_history_view checks this before calling.
void fill_card_part(HistoryView& v, const Report& report, const CardHistory& h, bool client,
                    const std::vector<TestFigures>& current) {
  const EarlierSession& last = h.anteriores.front();
  const std::string last_date = date_part(last.data);
  const std::string last_os = last.os ? trim(*last.os) : std::string();
  const std::string since = "desde " + last_date + (last_os.empty() ? std::string() : " (OS " + last_os + ")");

  if (client) {
    v.lead = "Esta placa já foi testada nesta loja antes. Veja o que mudou desde o último teste, de " + last_date + ".";
    v.headers = {"Data do teste", "Resultado", "Temperatura máxima", "Desempenho por teste"};
  } else {
    v.lead = "Sessões anteriores desta placa registradas nesta loja (até cinco, a mais recente primeiro) e o que "
             "mudou desde a última.";
    v.headers = {"Data", "OS", "Veredito", "Temp. máx.", "Resultados por teste"};
  }

  // This session's row must go in first: the HTML table prints row 0 in bold as the current one.
  HistoryRow now;
  now.data = date_part(report.meta.data) + " (este teste)";
  now.os = report.meta.os.numero ? trim(*report.meta.os.numero) : std::string();
  now.veredito = report.summary.veredito;
  now.temp_max = temp_text(report.summary.temp_max);
  for (const auto& f : current) now.figuras.push_back(figure_line(f.nome, f.id, f.chave));
  v.rows.push_back(std::move(now));
  for (const auto& e : h.anteriores) {
    HistoryRow row;
    row.data = date_part(e.data);
    row.os = e.os ? trim(*e.os) : std::string();
    row.veredito = e.veredito;
    row.temp_max = temp_text(e.temp_max);
    for (const auto& f : e.figuras) row.figuras.push_back(figure_line(f.nome, f.id, f.valor));
    v.rows.push_back(std::move(row));
  }

  const std::string& verdict = report.summary.veredito;
  if (client) v.changes.push_back("Resultado: antes " + last.veredito + ", agora " + verdict + ".");
  else v.changes.push_back("Veredito: " + last.veredito + " → " + verdict + " " + since);

  const auto before_t = last.temp_max, now_t = report.summary.temp_max;
  // A temperature missing or not finite on either side drops the line, because no difference can
  // be given.
  if (before_t && now_t && std::isfinite(*before_t) && std::isfinite(*now_t)) {
    const double a = shown(*before_t, 0), b = shown(*now_t, 0);
    const std::string change = signed_change(b - a, 0, " °C");
    if (!client)
      v.changes.push_back(fmt::format("Temperatura máxima: {:.0f} °C → {:.0f} °C ({}) {}", a, b, change, since));
    else if (a == b)
      v.changes.push_back(fmt::format("Temperatura máxima: ficou em {:.0f} °C, como no teste anterior.", b));
    else
      v.changes.push_back(fmt::format("Temperatura máxima: {} de {:.0f} °C para {:.0f} °C ({}).",
                                      b < a ? "caiu" : "subiu", a, b, change));
  }

  for (const auto& f : current) {
    if (!f.chave || !std::isfinite(*f.chave)) continue;
    // Only the latest earlier session is searched. A test it lacks, or holds without a usable
    // value, gets no change line even if an older session has one.
    auto it = std::find_if(last.figuras.begin(), last.figuras.end(), [&](const HistoryFigure& e) {
      return e.id == f.id && e.valor && std::isfinite(*e.valor);
    });
    if (it == last.figuras.end()) continue;
    const KeyFigure& k = key_figure_of(f.id);
    const double a = shown(*it->valor, k.casas), b = shown(*f.chave, k.casas);
    const std::string change = signed_change(b - a, k.casas, k.unidade);
    const std::string from = key_figure_text(f.id, a), to = key_figure_text(f.id, b);
    // Only the client wording says better or worse. It depends on the figure: a rise counts as
    // "melhorou" when `maior_melhor` is set and as "piorou" when it is not.
    if (client)
      v.changes.push_back(fmt::format("{}: {} de {} para {} ({}) — {}.", f.nome, k.rotulo, from, to, change,
                                      direction_word(b - a, k.maior_melhor)));
    else
      v.changes.push_back(fmt::format("{} — {}: {} → {} ({}) {}", f.nome, k.rotulo, from, to, change, since));
  }
}

std::string model_line(const ModelComparison& m, bool client) {
  const std::string lead = fmt::format("Comparado a {} placas do mesmo modelo testadas nesta loja: ", m.placas);
  const KeyFigure& k = key_figure_of(m.id);
  const std::string value = key_figure_text(m.id, m.valor), median = key_figure_text(m.id, m.mediana);
  // `placas` counts the other cards, so this one is added to the total: with 7 others the line
  // says "entre 8".
  const std::string place = fmt::format("{}º lugar entre {}", m.posicao, m.placas + 1);
  if (!client) return lead + k.rotulo + " " + value + " (mediana " + median + "); " + place + ".";
  // Rounded values decide the wording. With one decimal, 60.04 against 59.96 both show as 60.0 and
  // the card is "na mediana", not above it.
  const double a = shown(m.valor, k.casas), b = shown(m.mediana, k.casas);
  const char* where = a > b ? "acima da" : a < b ? "abaixo da" : "na";
  return lead + "esta placa ficou " + where + " mediana (" + value + " contra " + median + "), em " + place + ".";
}

}  // namespace

// A record without history gives an empty view. Otherwise the card part and the model part are
// filled separately, each only when it has data.
HistoryView make_history_view(const Report& report, bool client) {
  HistoryView v;
  if (!report.historico) return v;
  const CardHistory& h = *report.historico;
  const std::vector<TestFigures> current = test_figures(report);
  if (!h.anteriores.empty()) fill_card_part(v, report, h, client, current);
  // Models with fewer than MIN_MODEL_PEERS other cards are left out, as are comparisons whose
  // value or median is not finite.
  for (const auto& m : h.modelo)
    if (m.placas >= MIN_MODEL_PEERS && std::isfinite(m.valor) && std::isfinite(m.mediana))
      v.model.emplace_back(m.nome, model_line(m, client));
  return v;
}

}  // namespace orv
