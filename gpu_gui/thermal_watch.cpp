/*
 * Decides at each check whether a temperature above the limit deserves an alert. check counts hot
 * checks in a row and reads the open and accepted state that alert_opened, alert_closed and reset
 * leave behind.
 */
#include "gpu_gui/thermal_watch.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/util.hpp"
#include "report/thermal.hpp"

namespace orv {

std::optional<ThermalWatch::Alert> ThermalWatch::check(bool active, const std::string& gpu_name,
                                                       const std::optional<SensorSample>& sample,
                                                       const std::vector<DriverThermalLimit>& driver) {
  if (!active) {
    hot_n_ = 0;
    return std::nullopt;
  }
  std::vector<ThermalExcess> excess = thermal_exceeded(gpu_name, sample.value_or(SensorSample{}), driver);
  if (excess.empty()) {
    hot_n_ = 0;
    return std::nullopt;
  }
  ++hot_n_;
  double worst = excess.front().value - excess.front().limite;
  for (const auto& e : excess) worst = std::max(worst, e.value - e.limite);
  // An accepted excess must grow by 5 °C: after "continue" at 4 °C over, 8.9 stays quiet and 9
  // alerts. The count keeps rising meanwhile.
  if (hot_n_ < 3 || open_ || (hot_ack_ && worst < *hot_ack_ + 5)) return std::nullopt;
  Alert a;
  a.worst = worst;
  for (const auto& e : excess)
    a.lines.push_back(fmt::format("{}: {:.0f} °C (limite do fabricante: {} °C)", e.label, e.value, e.limite));
  return a;
}

void ThermalWatch::alert_closed(bool continued, double worst) {
  open_ = false;
  if (continued) hot_ack_ = worst;
}

void ThermalWatch::reset() {
  // open_ is left alone, so an alert window still on screen keeps blocking a second one in the new
  // run.
  hot_n_ = 0;
  hot_ack_.reset();
}

std::string thermal_alert_log_line(const std::vector<std::string>& lines) {
  return "ALERTA DE TEMPERATURA: " + join(lines, "; ") + ". Recomendado suspender os testes.";
}

}  // namespace orv
