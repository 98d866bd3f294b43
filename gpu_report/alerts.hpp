#pragma once
// Abnormal card behaviour that the pass/fail status alone does not show
// (hangs, driver events, verification errors, clock drops, cooling,
// performance loss, stutter), and the conclusion lines of the report.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json_io.hpp"
#include "core/records.hpp"

namespace orv {

inline constexpr const char* AL_WARN = "warn";  // orange
inline constexpr const char* AL_BAD = "bad";    // red

struct GpuAlert {
  std::string nivel;  // "warn" or "bad"
  std::string titulo;
  std::string detalhe;
  bool operator==(const GpuAlert&) const = default;
};
void to_json(Json& j, const GpuAlert& a);
void from_json(const Json& j, GpuAlert& a);

// (start t, end t) of the runs of consecutive samples meeting `cond` that
// last at least `min_seconds` (first to last meeting sample). The list is
// taken as given: samples a caller filtered out do not break a run.
std::vector<std::pair<double, double>> sensor_runs(const std::vector<const SensorSample*>& samples,
                                             const std::function<bool(const SensorSample&)>& cond,
                                             double min_seconds);

// The alerts of a report, in rule order, each (title, detail) once.
std::vector<GpuAlert> gpu_alerts(const Report& report);

// "ALERTA: {titulo} — {detalhe}" (red) or "Atenção: ..." (orange).
std::vector<std::string> gpu_alert_lines(const std::vector<GpuAlert>& alerts);

// Minimum, mean and maximum of a sensor over the samples that have it.
std::optional<MinAvgMax> min_avg_max(const std::vector<SensorSample>& samples, std::string_view key);

// The conclusion sentences at the top of the report; reads the summary's
// verdict as it stands.
std::vector<std::string> conclusao_linhas(const Report& report);
std::string conclusao(const Report& report);

}  // namespace orv
