#pragma once
// Abnormal card behaviour that the pass/fail status alone does not show
// (hangs, driver events, verification errors, clock drops, cooling,
// performance loss, stutter).
#include <string>
#include <string_view>
#include <vector>

#include "core/json_io.hpp"
#include "core/records.hpp"
#include "core/sensor_stats.hpp"

namespace orv {

enum class AlertLevel { warn, bad };  // orange, red
// "warn", "bad": the level as stored reports name it.
std::string_view alert_level_text(AlertLevel level);
// The level a stored text names; orange for anything but "bad".
AlertLevel alert_level_from_text(std::string_view text);

struct GpuAlert {
  AlertLevel nivel = AlertLevel::warn;
  std::string titulo;
  std::string detalhe;
  bool operator==(const GpuAlert&) const = default;
};
void to_json(Json& j, const GpuAlert& a);
void from_json(const Json& j, GpuAlert& a);

// The alerts of a report, in rule order, each (title, detail) once.
std::vector<GpuAlert> gpu_alerts(const Report& report);
// The same over the report's samples as already worked out.
std::vector<GpuAlert> gpu_alerts(const Report& report, const SessionSamples& samples);

// "ALERTA: {titulo} — {detalhe}" (red) or "Atenção: ..." (orange).
std::vector<std::string> gpu_alert_lines(const std::vector<GpuAlert>& alerts);

}  // namespace orv
