#pragma once
// Abnormal card behaviour that the pass/fail status alone does not show
// (hangs, driver events, verification errors, clock drops, cooling,
// performance loss, stutter), and the conclusion lines of the report.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json_io.hpp"
#include "core/records.hpp"
#include "gpu_report/thermal.hpp"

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

// The alerts of a report, in rule order, each (title, detail) once.
std::vector<GpuAlert> gpu_alerts(const Report& report);

// "ALERTA: {titulo} — {detalhe}" (red) or "Atenção: ..." (orange).
std::vector<std::string> gpu_alert_lines(const std::vector<GpuAlert>& alerts);

// The conclusion sentences at the top of the report; reads the summary's
// verdict as it stands.
std::vector<std::string> conclusao_linhas(const Report& report);
// The same with the thermal items and the alerts already found.
std::vector<std::string> conclusao_linhas(const Report& report, const std::optional<std::vector<ThermalItem>>& thermal,
                                          const std::vector<GpuAlert>& alerts);
std::string conclusao(const Report& report);

}  // namespace orv
