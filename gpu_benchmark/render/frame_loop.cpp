/*
 * Times rendered frames and turns the measurements into a test's result. run_frames warms up, then
 * loops until the time is spent, feeding end-to-end frame times to FrameStats::add and counting
 * the same frames into coarser series bins. FrameStats keeps running totals beside a histogram,
 * from which stats derives averages, extremes and the 99th percentile. frame_output packs those
 * figures with the series, metrics and verifier report.
 */
#include "render/frame_loop.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/app.hpp"
#include "core/format.hpp"
#include "render/env.hpp"

namespace orv {

FrameStats::FrameStats() : k(std::log(HI / LO)) {}

void FrameStats::add(double dt) {
  n += 1;
  total += dt;
  mn = std::min(mn, dt);
  mx = std::max(mx, dt);
  // Bins have equal width in log space. A 10 ms frame gives ln(10000) / ln(2000000) * 600 = 380.9,
  // so bin 380; times below LO land in bin 0 and times from HI up in the last bin.
  double pos = std::log(std::max(dt, LO) / LO) / k * BINS;
  int i = pos >= BINS ? BINS - 1 : static_cast<int>(pos);
  hist[static_cast<std::size_t>(i)] += 1;
}

double FrameStats::pct(double p) const {
  double target = p * static_cast<double>(n);
  std::int64_t sum = 0;
  for (int i = 0; i < BINS; ++i) {
    sum += hist[static_cast<std::size_t>(i)];
    if (static_cast<double>(sum) >= target) return LO * std::exp((i + 1.0) / BINS * k);
  }
  return mx;
}

std::optional<FrameRate> FrameStats::stats() const {
  if (n == 0) return std::nullopt;
  // pct returns a bin's upper edge, which can lie above the longest frame: a lone 10 ms frame
  // yields about 10.03 ms, cut back to 10 here.
  double p99 = std::min(pct(0.99), mx);
  FrameRate r;
  r.frames = n;
  r.avg = static_cast<double>(n) / total;
  r.min = 1.0 / std::max(mx, 1e-9);
  r.max = 1.0 / std::max(mn, 1e-9);
  r.p1_low = 1.0 / std::max(p99, 1e-9);
  r.frametime_avg_ms = total / static_cast<double>(n) * 1000.0;
  r.frametime_p99_ms = p99 * 1000.0;
  return r;
}

FrameRun run_frames(Env& env, double duration, const DrawFn& draw, std::string_view title,
                    FrameVerifier* verifier, const std::function<bool(double)>& exclude) {
  if (env.win) glfwSetWindowTitle(env.win, (std::string(APP_NAME) + " - " + std::string(title)).c_str());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, env.fw, env.fh);

  for (int i = 0; i < 3; ++i) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw(0.0, std::nullopt);
    if (env.win) glfwSwapBuffers(env.win);
    glfwPollEvents();
  }
  glFinish();
  if (verifier) verifier->init_reference();
  // Warm-up and reference frames came out of the segment's budget.
  duration = env.measure_seconds(duration);

  FrameRun run;
  // Tests of up to 300 s use 0.5 s bins; a 600 s test uses 1 s bins.
  const double bin_len = std::max(0.5, duration / 600.0);
  const double start = mono();
  double last_end = start, bin_start = start;
  double next_verify = start + std::min(3.0, env.verify_every);
  std::int64_t in_bin = 0;
  for (;;) {
    double t = mono();
    if (t - start >= duration) break;
    glfwPollEvents();
    env.check_abort();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw(t - start, std::nullopt);
    env.draw_hud();
    if (env.win) glfwSwapBuffers(env.win);
    // Waits for the GPU, so the time read next covers the finished frame and not just its
    // submission.
    glFinish();
    double e = mono();
    if (!(exclude && exclude(t - start))) run.fs.add(e - last_end);
    // Advances for excluded frames too, otherwise their time would be charged to the next counted
    // frame.
    last_end = e;
    in_bin += 1;
    env.tick(e - start, duration, 1);
    if (e - bin_start >= bin_len) {
      run.series.emplace_back(e - start, static_cast<double>(in_bin) / (e - bin_start));
      bin_start = e;
      in_bin = 0;
    }
    if (verifier && e >= next_verify) {
      verifier->check();
      // Restarting the frame clock after the check keeps its cost out of the next frame time.
      last_end = next_verify = mono();
      next_verify += env.verify_every;
    }
  }
  return run;
}

TestOutput frame_output(const FrameStats& fs, Series series, LabelMap metrics,
                        const std::vector<std::string>& warnings, const VerifyLog* verifier,
                        const std::vector<std::string>& info) {
  TestOutput out;
  out.fps = fs.stats();
  out.series = std::move(series);
  out.series_label = "FPS";
  out.metrics = metrics.is_object() ? std::move(metrics) : empty_map();
  out.warnings = warnings;
  out.info = info;
  if (verifier) {
    VerifyReport r = verifier->report();
    out.verificacao = std::move(r.verificacao);
    out.errors = r.errors;
    if (verifier->note) out.warnings.push_back(*verifier->note);
  }
  return out;
}

double round_to(double x, int decimals) {
  // With 2 decimals, 0.125 becomes 12.5, rounds to 13 and returns 0.13.
  double m = std::pow(10.0, decimals);
  return std::round(x * m) / m;
}

Series bin_series(const Series& series, std::size_t maxn) {
  Series out = series.size() <= maxn ? series : downsample(series, maxn);
  for (auto& p : out) p.first = round_to(p.first, 2);
  return out;
}

}  // namespace orv
