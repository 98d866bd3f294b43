#pragma once
// The self-contained HTML report (inline stylesheet, embedded logo, inline
// SVG charts) in technician mode or client mode ("cliente").
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/records.hpp"

namespace orv {

// The report's stylesheet (screen and A4 print rules).
std::string_view report_css();

struct ReportView;

// The whole page. Expects the summary to be filled; derives the report
// view (identity, logo, conclusions, thermal items, GPU alerts) itself.
std::string build_html(const Report& report);
// The page of a view already made.
std::string build_html(const ReportView& view);

// Two-column table without header, one row per entry in map order: the
// key in a muted 46% cell, the value beside it; both escaped. Rows that
// `screen_only` picks carry the class "scr": the printed page leaves them
// out.
std::string kv_table(const LabelMap& map,
                     const std::function<bool(const std::string& key, const Json& value)>& screen_only = {});

}  // namespace orv
