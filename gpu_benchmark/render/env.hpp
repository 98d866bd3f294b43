#pragma once
// The test environment: what every load test gets as its first argument.
// It carries the session settings the tests read, the window and context,
// the heartbeat the watchdog watches, the abort check, the once-a-second
// progress event and the frame-rate bookkeeping of the telemetry overlay.
//
// Ownership: everything here belongs to the session thread except `beat`,
// which the watchdog thread reads (an atomic), and the control flags, which
// the control object guards itself.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/control.hpp"
#include "core/records.hpp"
#include "core/sensor_feed.hpp"
#include "core/util.hpp"
#include "render/gl_objects.hpp"
#include "render/glfw.hpp"

namespace orv {

class Hud;
class FrameVerifier;

// Seconds on the monotonic high-resolution clock (the heartbeat's clock;
// the watchdog compares mono() with Env::beat).
double mono();

// The configured triangle count times the intensity factor (normal 1.0,
// alta 1.5, maxima 3.0, extrema 5.0, anything else 1.5), truncated.
std::int64_t triangle_count(std::int64_t base, const std::string& intensity);

// Refresh rate of the primary monitor's current video mode; nullopt when
// there is no monitor or mode (or GLFW is not running).
std::optional<int> primary_refresh_hz();

class Env {
 public:
  // `monitor` and `log` may be null (no sensors, no event log).
  Env(SessionConfig cfg, Emit emit, Control& control, const SensorFeed* monitor, Logger* log);
  ~Env();
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

  // ---- collaborators ----
  const SessionConfig cfg;
  Emit emit;
  Control& control;
  const SensorFeed* monitor;
  Logger* logger;

  // ---- window and context (set by attach) ----
  GLFWwindow* win = nullptr;
  std::optional<GlContext> ctx;
  int fw = 0, fh = 0;
  bool gl43 = false;
  std::optional<int> refresh_hz;

  // ---- settings read by the tests ----
  bool verify;
  double verify_every;
  std::int64_t triangles;
  std::int64_t vram_limit_mb;
  // Total VRAM as the sensor monitor knew it at construction. A plain
  // field on purpose: tests of the VRAM-sized loads set it to the size
  // they want to simulate.
  std::optional<std::int64_t> vram_total_mb;

  // Test seam: called with every verifier make_verifier creates, before the
  // test uses it (tests install a read-back hook through it).
  std::function<void(FrameVerifier&)> on_verifier;

  // ---- overlay ----
  std::unique_ptr<Hud> hud;  // null when off or broken
  bool hud_on;
  std::optional<double> fps_now;
  std::string test_label;

  // ---- progress of the running test, as last given to tick ----
  double elapsed = 0.0;
  double dur = 0.0;

  // The heartbeat: monotonic time of the running test's last sign of life.
  // Written by the session thread, read by the watchdog thread.
  std::atomic<double> beat;

  // ---- bookkeeping (monotonic times) ----
  double tick_start_;             // start of the current tick window
  std::int64_t tick_frames_ = 0;   // frames counted in it
  double idle_hud_at_ = 0.0; // last idle-overlay refresh
  double events_polled_at_ = 0.0;  // last event poll by check_abort (0: due)
  std::int64_t hud_frames_ = 0;   // frames in the current overlay window
  double hud_start_;             // its start
  std::optional<double> fps_min_, fps_max_;  // per-second frame-rate extremes of this test
  std::int64_t hud_frames_total_ = 0;  // frames of completed overlay windows of this test
  double test_start_;              // start of this test

  // Binds the environment to the window and context, reads the
  // framebuffer size, version and refresh rate, and builds the overlay when
  // wanted (a failure is logged and the run goes on without it).
  void attach(GLFWwindow* window, GlContext context);
  // Releases the overlay's GL objects and forgets the window; called by the
  // session before the window is closed.
  void detach() noexcept;

  // Resets the per-test state; the session sets test_label afterwards.
  void begin_test();
  // Refreshes the heartbeat; throws UserInterrupt when the user asked to
  // stop (stop flag, Esc in full screen, window closed). Polls the window's
  // events first (the first call of a test always, then at most every few
  // milliseconds), so loops that draw no frames still see Esc and the close
  // button, and the system never takes the window for hung.
  void check_abort();
  // Refreshes the heartbeat and the progress; emits a "tick" event about
  // once a second. frames = 0 also refreshes the idle overlay.
  void tick(double elapsed, double dur, std::int64_t frames = 0);
  // Draws the overlay into the current frame (before the buffer swap).
  void draw_hud();
  // For tests that draw no frames: repaints the window with the progress
  // bar and the overlay, at most four times a second.
  void idle_hud();

  // Appends a line to the session's event log (nothing without one).
  void log(const std::string& message) const;
};

}  // namespace orv
