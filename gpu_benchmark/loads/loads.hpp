#pragma once
// The internal load tests. Each takes the test environment and the
// segment's seconds and returns the test's output; GPU objects are created
// at the start and released on every exit path (UserInterrupt included).
#include <cstdint>
#include <string>
#include <string_view>

#include "core/records.hpp"
#include "render/env.hpp"

namespace orv {

// ---- geometry and full-screen shader tests ----
TestOutput test_geometria(Env& env, double dur);
TestOutput test_fractal(Env& env, double dur);
TestOutput test_alu(Env& env, double dur);
TestOutput test_hotspot(Env& env, double dur);

// ---- texture fill rate ----
TestOutput test_textura(Env& env, double dur);

// ---- compute, memory bandwidth, VRAM integrity, maximum stress ----
TestOutput test_compute(Env& env, double dur);
TestOutput test_banda(Env& env, double dur);
TestOutput test_vram(Env& env, double dur);
TestOutput test_estresse(Env& env, double dur);

// ---- helpers shared by the loads ----

// Load factor of the full-screen shaders by the configured intensity:
// normal 1.0, alta 1.5, maxima 2.5, extrema 4.0, anything else 1.5.
double load_factor(const Env& env);
double load_factor(const std::string& intensity);
// The integer part of base x factor.
int iterations(int base, double factor);
// The shader source with every "%ITER%" replaced by n.
std::string with_iter(std::string_view src, int n);

// The common body of the fractal, ALU and hotspot tests.
TestOutput fullscreen_test(Env& env, double dur, std::string_view frag, std::string_view title);

// Metrics, in their report order, from the average frame rate (0 when no
// frame was counted) and the framebuffer size.
LabelMap geometria_metrics(std::int64_t triangles, double avg_fps, int fw, int fh);
LabelMap fullscreen_metrics(double avg_fps, int fw, int fh);
LabelMap textura_metrics(double avg_fps, int fw, int fh);

}  // namespace orv
