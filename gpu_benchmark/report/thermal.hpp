#pragma once
// Card temperatures against the maker's limits: the grading of a session
// (green, orange, red) and the live check of the desktop window.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_io.hpp"
#include "core/records.hpp"
#include "core/sensor_stats.hpp"

namespace orv {

// The orange (attention) range is this many degrees just below a limit.
inline constexpr int THERMAL_MARGIN = 8;
// No NVIDIA limit is ever taken above this.
inline constexpr int NV_CAP = 95;

// Source labels printed under each limit.
inline constexpr const char* SRC_NV = "NVIDIA (especificação oficial, nvidia.com)";
inline constexpr const char* SRC_NV_REF = "NVIDIA (valor de referência da família)";
inline constexpr const char* SRC_NV_CAP = "limite definido pela Orvalen para placas NVIDIA (95 °C)";
inline constexpr const char* SRC_AMD = "limite definido pela Orvalen para placas AMD (95 °C)";
inline constexpr const char* SRC_REF = "valor de referência do setor (estimado)";
// A limit the card's driver stated; where it was read follows in brackets.
inline constexpr const char* SRC_DRIVER = "informado pelo driver";

struct ThermalLabel {
  SensorColumn column;
  const char* label;
};
// Sensors assessed, in this order.
inline constexpr std::array<ThermalLabel, 3> THERMAL_LABELS = {{
    {SensorColumn::temp, "Núcleo / borda"},
    {SensorColumn::hotspot, "Hotspot / junção"},
    {SensorColumn::mtemp, "Memória"},
}};

// Green, orange and red, in rising severity.
enum class ThermalLevel { ok, warn, bad };
// "ok", "warn", "bad": the level as stored reports and the page's styles name it.
std::string_view thermal_level_text(ThermalLevel level);
// The level a stored text names; ok for an empty or unknown text.
ThermalLevel thermal_level_from_text(std::string_view text);
// "OK", "ATENÇÃO", "ACIMA DO LIMITE".
std::string status_name(ThermalLevel level);

struct ThermalLimit {
  int limite = 0;
  std::string fonte;
};
// Sensor key ("temp", as the driver's limits name it) -> limit, in
// THERMAL_LABELS order; only sensors with a limit.
using ThermalLimits = std::vector<std::pair<std::string, ThermalLimit>>;

// The limits of a card by its name; nullopt for an empty or blank name.
std::optional<ThermalLimits> thermal_limits(std::string_view name);
// Same, with the limits the card's driver stated taking the place of the
// table's (and standing alone when the name gives none).
std::optional<ThermalLimits> thermal_limits(std::string_view name, const std::vector<DriverThermalLimit>& driver);

struct ThermalItem {
  std::string key;
  std::string label;
  double max = 0;
  int limite = 0;
  int ok_ate = 0;
  std::string fonte;
  ThermalLevel status = ThermalLevel::ok;
  double t_warn = 0;
  double t_bad = 0;
  std::vector<std::pair<std::string, double>> testes;  // segment name, its maximum
};
void to_json(Json& j, const ThermalItem& item);
void from_json(const Json& j, ThermalItem& item);

// One item per sensor that has a limit and readings; nullopt when nothing
// could be assessed (no limits, no samples, no readings).
std::optional<std::vector<ThermalItem>> thermal_assess(const Report& report);
// The same over the report's samples as already worked out.
std::optional<std::vector<ThermalItem>> thermal_assess(const Report& report, const SessionSamples& samples);

struct ThermalExcess {
  std::string label;
  double value = 0;
  int limite = 0;
};
// Sensors of one live reading strictly above the card's limit (the
// driver's own limits first, when the monitor has them).
std::vector<ThermalExcess> thermal_exceeded(std::string_view name, const SensorSample& reading,
                                            const std::vector<DriverThermalLimit>& driver = {});
// Same, the reading as a JSON object sensor key -> number (or null).
std::vector<ThermalExcess> thermal_exceeded(std::string_view name, const Json& reading,
                                            const std::vector<DriverThermalLimit>& driver = {});

// The most severe status of the items; ok for none.
ThermalLevel thermal_worst(const std::optional<std::vector<ThermalItem>>& items);

// Conclusion lines for the items that are not ok.
std::vector<std::string> thermal_lines(const std::optional<std::vector<ThermalItem>>& items);

}  // namespace orv
