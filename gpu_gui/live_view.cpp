/*
 * Shows the latest sensor readings in the window and warns when the card runs too hot during a
 * run. A timer drives it: each tick reads the monitor's last sample, fills the five fields and
 * hands the sample to the thermal watch, which may ask for an alert. The alert window sends back
 * one answer, which is passed to the watch before the owner is told through signals. Selecting
 * another card swaps the monitor underneath while the timer keeps going.
 */
#include "gpu_gui/live_view.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "gpu_gui/style.hpp"
#include "sensors/monitor.hpp"

namespace orv {

// A missing reading shows a dash, which keeps it apart from a real 0; 71.6 with the unit "W" shows
// as "72 W".
QString live_text(const std::optional<double>& v, const char* unit) {
  if (!v) return "—";
  return QString::fromStdString(fmt::format("{:.0f} {}", *v, unit));
}

ThermalAlert::ThermalAlert(const std::vector<std::string>& lines, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
  setWindowTitle("Temperatura acima do limite");
  setObjectName("thermalAlert");
  // The window is created with new and frees itself once closed, so nobody else has to delete it
  // after an answer.
  setAttribute(Qt::WA_DeleteOnClose);
  setStyleSheet(QString("QWidget#thermalAlert { background: #fdecec; } QLabel { background: transparent; color: %1; }")
                    .arg(ui::FG));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(22, 18, 22, 18);
  v->setSpacing(0);
  auto* head = new QLabel("⚠  Temperatura acima do limite do fabricante");
  head->setStyleSheet(QString("color: %1; font-size: 13pt; font-weight: bold;").arg(ui::BAD));
  v->addWidget(head);
  v->addSpacing(6);
  QStringList ls;
  for (const auto& l : lines) ls << QString::fromStdString(l);
  auto* body = new QLabel(ls.join("\n"));
  body->setObjectName("alertLines");
  body->setStyleSheet("font-size: 11pt; font-weight: bold;");
  v->addWidget(body);
  v->addSpacing(8);
  auto* advice = new QLabel(
      "Recomendamos SUSPENDER os testes agora para evitar danos à placa de vídeo.\n"
      "Verifique ventoinhas, poeira, fluxo de ar e pasta térmica antes de testar novamente.");
  advice->setAlignment(Qt::AlignCenter);
  advice->setStyleSheet("font-size: 10pt;");
  v->addWidget(advice);
  v->addSpacing(12);
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  row->addStretch();
  stop_ = new QPushButton("■  Parar os testes agora");
  stop_->setFlat(true);
  stop_->setStyleSheet(QString("QPushButton { background: %1; color: white; border: none; font-size: 11pt; "
                               "font-weight: bold; padding: 8px 16px; }")
                           .arg(ui::BAD));
  continue_ = new QPushButton("Continuar mesmo assim");
  continue_->setStyleSheet(QString("QPushButton { background: white; color: %1; border: 1px solid %1; "
                                   "font-size: 10pt; padding: 8px 14px; }")
                               .arg(ui::FG));
  row->addWidget(stop_);
  row->addWidget(continue_);
  row->addStretch();
  v->addLayout(row);
  connect(stop_, &QPushButton::clicked, this, [this] {
    // Set before close(), because closeEvent would otherwise also emit `dismissed` and the watch
    // would get two answers for one alert.
    answered_ = true;
    emit chosen(true);
    close();
  });
  connect(continue_, &QPushButton::clicked, this, [this] {
    answered_ = true;
    emit chosen(false);
    close();
  });
  adjustSize();
  // Fixed only after the layout is filled, so the size fits the alert lines and the user cannot
  // resize it.
  setFixedSize(sizeHint());
}

void ThermalAlert::closeEvent(QCloseEvent* e) {
  // Closed without an answer (its close button, the main window going away)
  // is no consent to go on hot.
  if (!answered_) {
    answered_ = true;
    emit dismissed();
  }
  e->accept();
}

LiveView::LiveView(const GuiOptions& options, std::array<QLabel*, 5> fields, std::function<bool()> run_active,
                   QObject* parent)
    : QObject(parent), opts_(options), fields_(fields), run_active_(std::move(run_active)) {
  connect(&timer_, &QTimer::timeout, this, &LiveView::update_live);
  // The first readings appear one interval after construction, not at once.
  timer_.start(opts_.live_ms);
}

LiveView::~LiveView() {
  if (alert_) alert_->deleteLater();
  stop_monitor();
}

void LiveView::select(const std::optional<GpuEntry>& gpu) {
  std::unique_ptr<Monitor> next;
  try {
    // The new monitor is created and started before the current one is touched, so a null result
    // or an exception leaves the current one running.
    next = opts_.make_monitor(gpu);
    if (next) next->start();
  } catch (...) {
    next.reset();
  }
  gpu_ = gpu;
  if (!next) return;
  // After the swap `next` holds the previous monitor, which is stopped here and destroyed on
  // return.
  std::swap(mon_, next);
  if (next) next->stop();
}

void LiveView::stop_monitor() {
  // The timer goes first so that no later tick reads a monitor that has been stopped.
  timer_.stop();
  if (mon_) mon_->stop();
}

void LiveView::update_live() {
  std::optional<SensorSample> s = mon_ ? mon_->last() : std::nullopt;
  // With no sample, an empty one takes its place, so the fields go through the same formatting as
  // usual.
  SensorSample sample = s.value_or(SensorSample{});
  // The five fields, in their order on the window.
  constexpr std::array<SensorColumn, 5> shown = {SensorColumn::temp, SensorColumn::hotspot, SensorColumn::util,
                                                 SensorColumn::clock, SensorColumn::power};
  for (std::size_t i = 0; i < shown.size(); ++i)
    if (fields_[i]) fields_[i]->setText(live_text(sample[shown[i]], column_unit(shown[i]).data()));
  if (mon_) mon_->trim(400);
  try {
    // Passes the optional itself, not the filled-in copy, so the watch can tell that there was no
    // sample at all.
    check_thermal(s);
  } catch (...) {
    // A failed lookup only skips this second's check.
  }
}

void LiveView::check_thermal(const std::optional<SensorSample>& sample) {
  static const std::vector<DriverThermalLimit> none;
  // The watch is consulted on every tick, even with no run active or an alert already open; only
  // its result is dropped while an alert is showing.
  auto alert = watch_.check(run_active_(), gpu_ ? gpu_->name : std::string(), sample,
                            mon_ ? mon_->driver_limits() : none);
  if (!alert || alert_) return;
  emit log_line(QString::fromStdString(thermal_alert_log_line(alert->lines)), "bad");
  show_alert(*alert);
}

void LiveView::show_alert(const ThermalWatch::Alert& alert) {
  // Each opening is paired with one alert_closed call, made by whichever of the two handlers below
  // runs.
  watch_.alert_opened();
  auto* w = new ThermalAlert(alert.lines);
  alert_ = w;
  // Copied by value because the handlers run after this function has returned, when `alert` may no
  // longer exist.
  const double worst = alert.worst;
  connect(w, &ThermalAlert::chosen, this, [this, worst](bool stop) {
    // The button reports true for stopping while the watch expects true for continuing, hence the
    // negation.
    watch_.alert_closed(!stop, worst);
    if (stop) {
      emit stop_requested();
    } else {
      emit log_line("Você optou por continuar o teste com a temperatura acima do limite.", "warn");
      emit continued_hot(worst);
    }
  });
  // Nobody chose: while the card stays hot the alert comes back.
  connect(w, &ThermalAlert::dismissed, this, [this, worst] { watch_.alert_closed(false, worst); });
  if (QScreen* scr = QGuiApplication::primaryScreen()) {
    const QRect g = scr->geometry();
    // Centred across and a third of the free height down: a 600x300 alert on a 1920x1080 screen
    // lands at 660, 260. The lower bound of 0 keeps the top left corner visible when the alert is
    // larger than the screen.
    w->move(std::max(0, (g.width() - w->width()) / 2), std::max(0, (g.height() - w->height()) / 3));
  }
  w->show();
  w->raise();
  QApplication::beep();
}

}  // namespace orv
