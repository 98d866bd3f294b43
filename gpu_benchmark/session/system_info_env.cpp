// The system description from the live test environment and monitor
// (kept apart so the description itself builds without the window layer).
#include <epoxy/gl.h>

#include "render/env.hpp"
#include "sensors/monitor.hpp"
#include "session/system_info.hpp"

namespace orv {

SystemInfo collect_system_info(const Env* env, const Monitor& mon) {
  std::optional<GlFacts> gl;
  if (env && env->ctx) {
    GlFacts f;
    f.renderer = env->ctx->renderer;
    f.vendor = env->ctx->vendor;
    f.version = env->ctx->version;
    f.gl43 = env->gl43;
    GLint max_tex = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_tex);
    while (glGetError() != GL_NO_ERROR) {
    }
    if (max_tex > 0) f.max_texture = max_tex;
    f.fw = env->fw;
    f.fh = env->fh;
    f.refresh_hz = env->refresh_hz;
    gl = f;
  }
  const SessionConfig& cfg = env ? env->cfg : SessionConfig{};
  SystemInfo info = collect_system_info(cfg, gl, mon.static_info(), mon.provider());
  info.limites_driver = mon.driver_limits();
  return info;
}

}  // namespace orv
