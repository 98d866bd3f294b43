// Full-screen fragment-shader loads: fractal, ALU chain, hotspot heater.
#include "loads/fullscreen_pass.hpp"
#include "loads/loads.hpp"
#include "orv_loads_embedded.hpp"
#include "render/frame_loop.hpp"
#include "render/verify.hpp"

namespace orv {

// Common body of the three tests: one draw callback serves both the verifier and the timed run. It
// captures pass and res0 by reference, so both must outlive every call made through it.
TestOutput fullscreen_test(Env& env, double dur, std::string_view frag, std::string_view title) {
  // Declared first, destroyed last: the verifier goes before the pass.
  FullscreenPass pass(frag);
  const Resolution res0{static_cast<double>(env.fw), static_cast<double>(env.fh)};
  DrawFn draw = [&](double t, std::optional<Resolution> res) {
    // A size passed in replaces the window's in the res uniform only; the viewport is left to
    // whoever calls.
    Resolution r = res.value_or(res0);
    pass.draw({{"res", std::array<float, 2>{static_cast<float>(r.w), static_cast<float>(r.h)}},
               {"t", static_cast<float>(t)}});
  };
  std::unique_ptr<FrameVerifier> verifier = make_verifier(env, draw);
  FrameRun run = run_frames(env, dur, draw, title, verifier.get());
  // The statistics can be empty; the metrics are then computed from 0 fps.
  auto fps = run.fs.stats();
  return frame_output(run.fs, std::move(run.series),
                      fullscreen_metrics(fps ? fps->avg : 0.0, env.fw, env.fh), {}, verifier.get());
}

TestOutput test_fractal(Env& env, double dur) {
  // A string returned by with_iter lives until this whole expression ends, so the string_view
  // parameter stays valid for the entire run.
  return fullscreen_test(env, dur,
                         with_iter(loads_glsl::fractal_fs_glsl, iterations(600, load_factor(env))),
                         "Fractal");
}

TestOutput test_alu(Env& env, double dur) {
  return fullscreen_test(env, dur,
                         with_iter(loads_glsl::alu_fs_glsl, iterations(300, load_factor(env))), "ALU");
}

TestOutput test_hotspot(Env& env, double dur) {
  return fullscreen_test(env, dur,
                         with_iter(loads_glsl::hot_fs_glsl, iterations(250, load_factor(env))),
                         "Hotspot");
}

}  // namespace orv
