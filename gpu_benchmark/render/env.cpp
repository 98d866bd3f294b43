/*
 * Keeps the state a running load test shares with its session: settings, window, heartbeat, time
 * budget and frame-rate figures. attach binds the window and builds the overlay, and begin_test
 * then resets the figures before each test. During the test, check_abort and tick refresh the
 * heartbeat, draw_hud counts and paints drawn frames, and idle_hud repaints the window for tests
 * without any. A failing overlay is dropped and the test goes on without it.
 */
#include "render/env.hpp"
#include "core/checked_int.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/errors.hpp"
#include "render/hud.hpp"

namespace orv {

double mono() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t triangle_count(std::int64_t base, const std::string& intensity) {
  double f = 1.5;
  if (intensity == "normal") f = 1.0;
  else if (intensity == "alta") f = 1.5;
  else if (intensity == "maxima") f = 3.0;
  else if (intensity == "extrema") f = 5.0;
  // `base` comes from the session configuration: a huge one saturates.
  return clamped_int<std::int64_t>(static_cast<double>(base) * f);
}

std::optional<int> primary_refresh_hz() {
  GLFWmonitor* mon = glfwGetPrimaryMonitor();
  if (!mon) return std::nullopt;
  const GLFWvidmode* mode = glfwGetVideoMode(mon);
  // Virtual displays (Xvfb, some remote sessions) report 0 Hz: unknown.
  if (!mode || mode->refreshRate <= 0) return std::nullopt;
  return mode->refreshRate;
}

// The settings are read from cfg, not cfg_in, which has been moved from by then. That works
// because cfg is declared, and so initialised, before them.
Env::Env(SessionConfig cfg_in, Emit emit_in, Control& control_in, const SensorFeed* monitor_in,
         Logger* log_in)
    : cfg(std::move(cfg_in)),
      emit(std::move(emit_in)),
      control(control_in),
      monitor(monitor_in),
      logger(log_in),
      verify(cfg.verify),
      verify_every(cfg.verify_every.value_or(4.0)),
      triangles(triangle_count(cfg.triangles, cfg.intensity)),
      vram_limit_mb(cfg.vram_limit_mb),
      vram_total_mb(monitor_in ? monitor_in->vram_total_mb() : std::nullopt),
      hud_on(cfg.hud),
      beat(mono()) {
  double t = mono();
  tick_start_ = hud_start_ = test_start_ = t;
}

Env::~Env() { detach(); }

void Env::log(const std::string& message) const {
  if (logger) (*logger)(message);
}

void Env::attach(GLFWwindow* window, GlContext context) {
  win = window;
  ctx = std::move(context);
  fw = fh = 0;
  if (win) glfwGetFramebufferSize(win, &fw, &fh);
  gl43 = ctx->version_code() >= 43;
  refresh_hz = primary_refresh_hz();
  hud.reset();
  if (hud_on) {
    try {
      // Built last, since the overlay receives this object and should find the window, context and
      // size already set.
      hud = std::make_unique<Hud>(*this);
    } catch (const std::exception& ex) {
      log(std::string("Legenda de telemetria indisponível: ") + ex.what());
      hud.reset();
    }
  }
}

// Safe to repeat, as the destructor does: the second time there is no overlay left to release.
void Env::detach() noexcept {
  if (hud) {
    hud->release();
    hud.reset();
  }
  win = nullptr;
}

void Env::begin_test(std::optional<double> planned) {
  double t = mono();
  segment_end.reset();
  // A missing, infinite, NaN or non-positive plan leaves segment_end empty, and measure_seconds
  // then returns the requested duration as it is.
  if (planned && std::isfinite(*planned) && *planned > 0) segment_end = t + *planned;
  budget_overrun = 0.0;
  setup_seconds = 0.0;
  beat = t;
  tick_start_ = hud_start_ = test_start_ = t;
  tick_frames_ = hud_frames_ = hud_frames_total_ = 0;
  fps_now.reset();
  fps_min_.reset();
  fps_max_.reset();
  elapsed = 0.0;
  // Zero marks the poll as due, so the test's first check_abort sees pending events.
  events_polled_at_ = 0.0;
  control.finish_ext = false;
}

// Gives the measurement what the setup left of the planned time, but at least floor, or dur if
// that is shorter. With 60 s planned, dur 60 and floor 10, a setup of 15 s leaves 45; one of 56 s
// leaves 4, so the result is 10 and budget_overrun 6.
double Env::measure_seconds(double dur, double floor) {
  const double t = mono();
  setup_seconds = t - test_start_;
  if (!segment_end) return dur;
  const double least = std::max(0.0, std::min(floor, dur));
  const double left = *segment_end - t;
  budget_overrun = std::max(0.0, least - left);
  return std::max(left, least);
}

void Env::check_abort() {
  const double t = mono();
  beat = t;
  // Often enough for a key press, seldom enough to cost nothing in loops
  // that check thousands of times a second.
  if (win && (events_polled_at_ == 0.0 || t - events_polled_at_ >= 0.004)) {
    events_polled_at_ = t;
    glfwPollEvents();
  }
  // Without a text the driver names Ctrl+C as the cause.
  if (control.stop) throw UserInterrupt(control.ctrl_c ? "" : "Interrompido pelo usuário");
  if (win && cfg.fullscreen && glfwGetKey(win, GLFW_KEY_ESCAPE) == GLFW_PRESS)
    throw UserInterrupt("Interrompido pelo usuário (tecla Esc)");
  if (win && glfwWindowShouldClose(win)) throw UserInterrupt("Janela de teste fechada pelo usuário");
}

void Env::tick(double elapsed_s, double dur_s, std::int64_t frames) {
  double t = mono();
  beat = t;
  tick_frames_ += frames;
  elapsed = elapsed_s;
  dur = dur_s;
  // Must follow the two assignments above, because idle_hud draws its bar from elapsed and dur.
  if (frames == 0) idle_hud();
  // Read again because repainting and swapping may have taken a while.
  t = mono();
  if (t - tick_start_ >= 1.0) {
    Json ev = Json::object();
    ev["type"] = "tick";
    ev["elapsed"] = elapsed_s;
    ev["dur"] = dur_s;
    ev["t"] = now();
    // Divides by the window's real length, which can exceed a second: 150 frames in 1.25 s are 120
    // fps.
    if (tick_frames_ > 0) ev["fps"] = static_cast<double>(tick_frames_) / (t - tick_start_);
    // Optional: the newest card temperature, for the console's progress line.
    if (monitor)
      if (auto smp = monitor->last(); smp && smp->temp() && std::isfinite(*smp->temp())) ev["temp"] = *smp->temp();
    tick_start_ = t;
    tick_frames_ = 0;
    if (emit) emit(ev);
  }
}

void Env::draw_hud() {
  if (!hud) return;
  hud_frames_ += 1;
  double t = mono();
  // The rate is renewed only when a window of at least a second closes, so the extremes compare
  // whole windows and not single frames. Frames of an unfinished window are missing from
  // hud_frames_total_.
  if (t - hud_start_ >= 1.0) {
    double f = static_cast<double>(hud_frames_) / (t - hud_start_);
    fps_now = f;
    fps_min_ = fps_min_ ? std::min(*fps_min_, f) : f;
    fps_max_ = fps_max_ ? std::max(*fps_max_, f) : f;
    hud_frames_total_ += hud_frames_;
    hud_frames_ = 0;
    hud_start_ = t;
  }
  try {
    hud->draw();
  } catch (const std::exception& ex) {
    log(std::string("Legenda de telemetria desativada: ") + ex.what());
    hud->release();
    hud.reset();
  }
}

void Env::idle_hud() {
  if (!hud) return;
  double t = mono();
  if (t - idle_hud_at_ < 0.25) return;
  idle_hud_at_ = t;
  try {
    // A test may have its own framebuffer bound, so drawing is directed back to the window first.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, fw, fh);
    glClearColor(0.02f, 0.04f, 0.03f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Without a known duration the bar stays at zero instead of dividing by it.
    hud->draw_progress(dur > 0 ? elapsed / dur : 0.0);
    hud->draw();
    if (win) glfwSwapBuffers(win);
  } catch (...) {
    hud->release();
    hud.reset();
  }
}

}  // namespace orv
