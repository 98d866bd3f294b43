#pragma once
// What a report finds in a session, and the verdict that follows from it.
// The findings (the samples' statistics, the thermal items, the GPU
// alerts) are worked out once per report from its results and samples,
// never from the summary; the verdict is decided from them before anything
// of the report is written or shown, and every renderer reads the same
// findings.
#include <optional>
#include <string>
#include <vector>

#include "core/records.hpp"
#include "core/sensor_stats.hpp"
#include "report/alerts.hpp"
#include "report/thermal.hpp"

namespace orv {

// They point into the record they were found in, which must stay where it
// is while they are used.
struct ReportFindings {
  SessionSamples samples;
  std::optional<std::vector<ThermalItem>> thermal;
  std::vector<GpuAlert> alerts;
};
ReportFindings report_findings(const Report& report);

// The thermal step: stores the thermal summary (`termico`) and the GPU
// alerts (`alertas_gpu`) in the summary, and lowers an unconditional
// "APROVADO" to "APROVADO COM OBSERVAÇÕES" when the card ran hot or
// misbehaved. No other verdict is touched; a second run changes nothing.
void apply_thermal(Report& report);
void apply_thermal(Report& report, const ReportFindings& findings);

// Finishes a session's record: its verdict, thermal step included, decided
// before any of its files is written. A failure inside the thermal step
// leaves the summary as it was (the files are then written without its
// additions) and gives no findings.
std::optional<ReportFindings> finish_report(Report& report);

// The conclusion sentences at the top of the report; reads the summary's
// verdict as it stands.
std::vector<std::string> conclusao_linhas(const Report& report);
std::vector<std::string> conclusao_linhas(const Report& report, const ReportFindings& findings);
std::string conclusao(const Report& report);

}  // namespace orv
