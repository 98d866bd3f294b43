// Texture fill rate: sixteen full-window layers of a large random texture
// per frame, no mipmaps, so neighbouring pixels read texels far apart.
#include "loads/loads.hpp"
#include "loads/texture_pass.hpp"
#include "render/frame_loop.hpp"
#include "render/verify.hpp"

namespace orv {

TestOutput test_textura(Env& env, double dur) {
  // Destroyed in reverse: verifier first, then the pass's objects.
  TexturePass pass;
  DrawFn draw = [&](double t, std::optional<Resolution>) { pass.draw(t); };
  std::unique_ptr<FrameVerifier> verifier = make_verifier(env, draw);
  FrameRun run = run_frames(env, dur, draw, "Textura", verifier.get());
  auto fps = run.fs.stats();
  return frame_output(run.fs, std::move(run.series),
                      textura_metrics(fps ? fps->avg : 0.0, env.fw, env.fh), {}, verifier.get());
}

}  // namespace orv
