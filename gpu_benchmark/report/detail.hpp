#pragma once
// Helpers private to the report library, declared here only because its
// own units share them and the tests check them. Nothing outside
// report/ calls these.
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/records.hpp"
#include "report/pdf.hpp"

namespace orv::detail {

// (start t, end t) of the runs of consecutive samples meeting `cond` that
// last at least `min_seconds` (first to last meeting sample). The list is
// taken as given: samples a caller filtered out do not break a run.
std::vector<std::pair<double, double>> sensor_runs(const std::vector<const SensorSample*>& samples,
                                                   const std::function<bool(const SensorSample&)>& cond,
                                                   double min_seconds);

// The card name the report's limits are looked up by.
std::string report_gpu_name(const Report& report);

// The simplified landscape A4 PDF laid out by the built-in writer from a
// report's view.
PdfOutcome pdf_via_qt(const ReportView& view, const std::filesystem::path& pdf);
// The same from a record, its view made here (with the code of the
// "resultados.json" beside the PDF, when there is one).
PdfOutcome pdf_via_qt(const Report& report, const std::filesystem::path& pdf);

}  // namespace orv::detail
