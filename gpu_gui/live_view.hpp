#pragma once
// The window's live readings: once a second the newest sample of the
// window's own sensor monitor (watching the selected card) goes into the
// five fields, and while a test runs the temperatures are held against the
// card maker's limits, with the always-on-top alert.
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "core/records.hpp"
#include "gpu_gui/gui_options.hpp"
#include "gpu_gui/thermal_watch.hpp"

namespace orv {

class Monitor;

// "{v:.0f} °C"-style text of a reading, "—" without one.
QString live_text(const std::optional<double>& v, const char* unit);

// The alert window: heading, the exceeded limits, the advice and two
// choices. Its own close button is no choice: the alert returns while
// the card stays hot.
class ThermalAlert : public QWidget {
  Q_OBJECT
 public:
  ThermalAlert(const std::vector<std::string>& lines, QWidget* parent = nullptr);
  QPushButton* stop_button() const { return stop_; }
  QPushButton* continue_button() const { return continue_; }
 signals:
  void chosen(bool stop);
  // Closed without either choice: no consent to go on.
  void dismissed();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  QPushButton* stop_ = nullptr;
  QPushButton* continue_ = nullptr;
  bool answered_ = false;
};

class LiveView : public QObject {
  Q_OBJECT
 public:
  // `fields`: Temperatura, Hotspot, Uso, Clock, Consumo. `run_active`: a
  // run is going and no stop was asked.
  LiveView(const GuiOptions& options, std::array<QLabel*, 5> fields, std::function<bool()> run_active,
           QObject* parent = nullptr);
  ~LiveView() override;

  // Watches another card: the new monitor starts before the old one stops;
  // one that cannot be made leaves the old one running.
  void select(const std::optional<GpuEntry>& gpu);
  // One pass of the one-second timer.
  void update_live();
  void stop_monitor();
  // A new run: the thermal counters start again.
  void reset_alerts() { watch_.reset(); }

  Monitor* monitor() const { return mon_.get(); }
  ThermalAlert* alert_window() const { return alert_; }
  const ThermalWatch& watch() const { return watch_; }

 signals:
  void log_line(const QString& text, const QString& tag);
  void stop_requested();
  // The customer chose to go on above the limit (worst excess in °C).
  void continued_hot(double worst);

 private:
  void check_thermal(const std::optional<SensorSample>& sample);
  void show_alert(const ThermalWatch::Alert& alert);

  GuiOptions opts_;
  std::array<QLabel*, 5> fields_;
  std::function<bool()> run_active_;
  std::unique_ptr<Monitor> mon_;
  std::optional<GpuEntry> gpu_;
  ThermalWatch watch_;
  QPointer<ThermalAlert> alert_;
  QTimer timer_;
};

}  // namespace orv
