#pragma once
// The live thermal rule of the window: a temperature above the card maker's
// limit at three checks in a row raises one alert; after "continue" only a
// further climb of 5 °C raises it again. Qt-free, one check per second.
#include <optional>
#include <string>
#include <vector>

#include "core/records.hpp"

namespace orv {

class ThermalWatch {
 public:
  struct Alert {
    std::vector<std::string> lines;  // "{label}: {value} °C (limite do fabricante: {limit} °C)"
    double worst = 0;                // the largest excess in °C
  };
  // One check. `active`: a run is going and no stop was requested. The
  // limits the card's driver states come first, as in the report. An alert
  // comes back only when the window is allowed to open one (none is open
  // now); the caller then opens it and calls alert_opened.
  std::optional<Alert> check(bool active, const std::string& gpu_name, const std::optional<SensorSample>& sample,
                             const std::vector<DriverThermalLimit>& driver = {});
  void alert_opened() { open_ = true; }
  // The alert window closed: with "continue" the current worst is remembered.
  void alert_closed(bool continued, double worst);
  // A new run starts: counters back to zero.
  void reset();

  int hot_count() const { return hot_n_; }

 private:
  int hot_n_ = 0;
  std::optional<double> hot_ack_;
  bool open_ = false;
};

// "ALERTA DE TEMPERATURA: {lines joined by '; '}. Recomendado suspender os testes."
std::string thermal_alert_log_line(const std::vector<std::string>& lines);

}  // namespace orv
