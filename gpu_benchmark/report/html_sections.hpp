#pragma once
// The HTML report's sections, each rendered from the report view. A new
// block of the page is a function of its own returning an HTML fragment,
// called with one line from `build_html` (whole page) or from
// `html_segment_box` (one segment's box).
#include <initializer_list>
#include <string>
#include <string_view>

#include "report/report_view.hpp"

namespace orv {

// Small pieces shared by the sections.
std::string html_badge(const std::string& status);                  // status pill
std::string html_chip(std::string_view level, std::string_view text);  // level chip: ok, warn, bad
// A scrollable table's opening with its header row (a thead, repeated on
// every printed page); close it with html_table_end().
std::string html_table_head(std::initializer_list<const char*> cells);
std::string html_table_end();
std::string html_td(std::string_view html);

// The page, top to bottom.
std::string html_head(const ReportView& v);
std::string html_header(const ReportView& v);
std::string html_title();
std::string html_service_data(const ReportView& v);
std::string html_verdict(const ReportView& v);
std::string html_conclusion(const ReportView& v);
std::string html_remarks(const ReportView& v);
std::string html_notice(const ReportView& v);
std::string html_cards(const ReportView& v);
std::string html_history(const ReportView& v);
std::string html_thermal(const ReportView& v);
std::string html_alerts(const ReportView& v);
std::string html_thermal_note(const ReportView& v);
std::string html_configuration(const ReportView& v);
std::string html_system(const ReportView& v);
std::string html_aggregate(const ReportView& v);
std::string html_segment_table(const ReportView& v);
std::string html_session_charts(const ReportView& v);
std::string html_details(const ReportView& v);
std::string html_segment_box(const ReportView& v, const SegmentView& s);
std::string html_notes(const ReportView& v);
std::string html_signatures(const ReportView& v);
std::string html_contact(const ReportView& v);
std::string html_footer(const ReportView& v);

}  // namespace orv
