/*
 * Builds the page as one string by appending section fragments in reading order. The Report
 * overload only derives a ReportView and passes it on, so the sections called here draw on one
 * view. The wrap div opened by html_head stays open through the whole sequence and is closed at
 * the end of build_html, so the head must come first and the closing tags last.
 */
#include "report/html.hpp"

#include "report/html_sections.hpp"
#include "report/report_text.hpp"
#include "report/software_notice.hpp"
#include "report/report_view.hpp"
#include "orv_report_embedded.hpp"

namespace orv {

std::string_view report_css() { return report_assets::report_css; }

std::string kv_table(const LabelMap& map,
                     const std::function<bool(const std::string& key, const Json& value)>& screen_only) {
  std::string o = "<table>";
  // A map that is not an object still gives a well-formed table, just without rows.
  if (map.is_object())
    for (auto it = map.begin(); it != map.end(); ++it)
      o += std::string(screen_only && screen_only(it.key(), it.value()) ? "<tr class=\"scr\">" : "<tr>") +
           "<td class=\"mut\" style=\"width:46%\">" + html_escape(it.key()) + "</td><td>" +
           html_escape(json_text(it.value())) + "</td></tr>";
  o += "</table>";
  return o;
}

std::string build_html(const Report& report) { return build_html(make_report_view(report)); }

std::string build_html(const ReportView& v) {
  std::string o;
  // Only a starting capacity, to spare repeated regrowth; a longer page still grows past it.
  o.reserve(256 * 1024);
  o += html_head(v);
  o += html_header(v);
  o += html_title();
  o += html_service_data(v);
  o += html_verdict(v);
  if (v.report) o += software_renderer_section(v.report->meta);
  o += html_conclusion(v);
  o += html_remarks(v);
  o += html_notice(v);
  o += html_cards(v);
  o += html_history(v);
  o += html_thermal(v);
  o += html_alerts(v);
  o += html_thermal_note(v);
  o += html_configuration(v);
  o += html_system(v);
  o += html_aggregate(v);
  o += html_segment_table(v);
  o += html_session_charts(v);
  o += html_details(v);
  // Printed, the signatures or the contact line and the footer keep to the
  // last note, so the last page never holds the footer alone.
  o += "<div class=\"fim\">";
  o += html_notes(v);
  o += html_signatures(v);
  o += html_contact(v);
  o += html_footer(v);
  o += "</div>";
  // The page column, the body and the document.
  o += "</div></body></html>";
  return o;
}

}  // namespace orv
