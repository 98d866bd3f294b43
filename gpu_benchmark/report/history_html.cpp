// The page's history section: earlier sessions of this card with what
// changed, and the comparison with other cards of its model.
#include "report/html.hpp"
#include "report/html_sections.hpp"
#include "report/report_text.hpp"

namespace orv {
namespace {

constexpr auto E = html_escape;

std::string bullet_list(const std::vector<std::string>& items) {
  std::string o = "<ul style=\"margin:6px 0 0;padding-left:20px\">";
  for (const auto& line : items) o += "<li>" + E(line) + "</li>";
  return o + "</ul>";
}

// The client table has no OS column. The cells dropped here must match the headers that
// make_history_view chose for the same `client` flag, or the columns shift.
std::string history_table(const HistoryView& h, bool client) {
  std::string o = "<div class=\"tw\"><table><thead><tr>";
  for (const auto& head : h.headers) o += "<th>" + E(head) + "</th>";
  o += "</tr></thead><tbody>";
  for (std::size_t i = 0; i < h.rows.size(); ++i) {
    const HistoryRow& r = h.rows[i];
    // This session's own row stands out from the earlier ones.
    auto cell = [&](const std::string& text) { return html_td(i == 0 ? "<b>" + E(text) + "</b>" : E(text)); };
    std::string figures;
    // Each figure is escaped before the line breaks are added. The joined text then goes straight
    // to html_td, because `cell` would escape the `<br>` tags as well.
    for (const auto& f : r.figuras) figures += (figures.empty() ? "" : "<br>") + E(f);
    o += "<tr>" + cell(r.data);
    if (!client) o += cell(r.os);
    o += cell(r.veredito) + cell(r.temp_max) + html_td(figures) + "</tr>";
  }
  return o + html_table_end();
}

}  // namespace

// The two parts are independent: the model comparison can appear for a card with no earlier
// session. When neither has data the result is an empty string, so the page gets no stray heading.
std::string html_history(const ReportView& v) {
  const HistoryView& h = v.history;
  std::string o;
  if (h.has_card()) {
    o += std::string("<h2>") + HISTORY_HEADING + "</h2><p class=\"mut\" style=\"margin:0 0 8px\">" + E(h.lead) +
         "</p>";
    o += history_table(h, v.client);
    o += std::string("<div class=\"concl\"><b>") + (v.client ? "O que mudou desde o último teste" : "Mudanças") +
         "</b>" + bullet_list(h.changes) + "</div>";
  }
  if (!h.model.empty()) {
    o += std::string("<h2>") + MODEL_HEADING + "</h2><ul style=\"padding-left:20px\">";
    for (const auto& [name, line] : h.model) o += "<li><b>" + E(name) + "</b>: " + E(line) + "</li>";
    o += "</ul>";
  }
  return o;
}

}  // namespace orv
