/*
 * Draws one frame of the city for a given time and builds the GL objects it needs. The constructor
 * turns the quality level into members, then creates the programs, vertex arrays, shadow map and
 * pool-check target, while colour targets are made on demand for each internal size. A frame runs
 * in a fixed order: shadow map, multisampled scene, particles, resolve, bloom, then composition
 * into the framebuffer the caller had bound. The passes share GL state, such as the depth test and
 * the bound framebuffer, so they cannot be reordered freely. Budget fitting and calibration lower
 * the scale or the sample count that later frames read.
 */
#include "loads/game/game_scene.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "orv_loads_game_embedded.hpp"
#include "render/env.hpp"

namespace orv {

namespace sh = orv_game_glsl;

// Attachments are deleted ahead of their framebuffer. GL keeps an image alive while a framebuffer
// that is not bound still refers to it, so the memory can come back only once both are gone.
void GameTargets::release() noexcept {
  msaa_color.release();
  msaa_depth.release();
  msaa.release();
  hdr.release();
  hdr_fb.release();
  a1.release();
  a1_fb.release();
  a2.release();
  a2_fb.release();
  b1.release();
  b1_fb.release();
  b2.release();
  b2_fb.release();
}

namespace {

// Serves both as the clear colour of the scene and as the fog_col uniform, so the background and
// the fog stay equal when these numbers change.
constexpr float FOG[4] = {0.42f, 0.5f, 0.62f, 1.0f};

// Discards errors left by earlier calls so that the next check reports only its own. The limit of
// 16 ends the loop even if glGetError keeps returning an error, as it can after a context loss.
void drain_gl_errors() {
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// A vertex attribute of 4 floats taken once per instance from an 8-float
// record.
void instance_attr(GLuint index, GLuint buffer, int offset_floats) {
  // The attribute pointer captures the buffer bound at this moment and is stored in the bound
  // vertex array, so the caller must bind that array first.
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glEnableVertexAttribArray(index);
  // The stride is a whole record, 32 bytes. Offset 0 yields its first four floats and offset 4,
  // that is byte 16, the last four: for a building x, z, width, height and then r, g, b, seed.
  glVertexAttribPointer(index, 4, GL_FLOAT, GL_FALSE, 8 * sizeof(float),
                        reinterpret_cast<const void*>(offset_floats * sizeof(float)));
  glVertexAttribDivisor(index, 1);
}

// Position (and normal) of a 6-float mesh vertex.
void mesh_attrs(GLuint buffer, bool with_normal) {
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glEnableVertexAttribArray(0);
  // The stride stays 24 bytes even when the normals are left out, because the depth-only arrays
  // read the same mesh buffers. The normal starts at byte 12.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
  if (with_normal) {
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                          reinterpret_cast<const void*>(3 * sizeof(float)));
  }
}

// A half-float RGBA texture with linear filtering and clamped edges, and a
// framebuffer around it.
void color_target(int w, int h, Texture& tex, Framebuffer& fb) {
  tex = Texture::create();
  glBindTexture(GL_TEXTURE_2D, tex.id());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  fb = Framebuffer::create();
  glBindFramebuffer(GL_FRAMEBUFFER, fb.id());
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex.id(), 0);
  // The status is read while the framebuffer is still bound, and the binding is cleared before any
  // throw, so a failure does not leave the broken framebuffer current.
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE)
    throw std::runtime_error(fmt::format("framebuffer HDR incompleto ({:#x})", status));
  throw_on_gl_error("alocação do alvo HDR");
}

// The multisampled colour and depth renderbuffers and their framebuffer;
// throws when the driver refuses the sample count or the memory.
void msaa_target(int w, int h, int samples, GameTargets& t) {
  // A stale error would otherwise be taken for a refusal of this allocation and cost samples for
  // no reason.
  drain_gl_errors();
  Renderbuffer color = Renderbuffer::create();
  glBindRenderbuffer(GL_RENDERBUFFER, color.id());
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA16F, w, h);
  Renderbuffer depth = Renderbuffer::create();
  glBindRenderbuffer(GL_RENDERBUFFER, depth.id());
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, w, h);
  throw_on_gl_error(fmt::format("alvo com {} amostras", samples));
  Framebuffer fb = Framebuffer::create();
  glBindFramebuffer(GL_FRAMEBUFFER, fb.id());
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color.id());
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth.id());
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE)
    throw std::runtime_error(
        fmt::format("framebuffer com {} amostras incompleto ({:#x})", samples, status));
  // Ownership moves to the target set only after the last check. A failed attempt leaves `t` as it
  // was, and its partial objects go with the locals, so targets() can try again with fewer
  // samples.
  t.msaa_color = std::move(color);
  t.msaa_depth = std::move(depth);
  t.msaa = std::move(fb);
  t.samples = samples;
}

// The steady clock does not jump when the system time is adjusted. Its starting point is
// arbitrary, so only differences between two calls mean anything.
double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Returns just the GL name; the object itself is handed to keep, so callers must not delete the
// name. make_buffer works the same way.
GLuint GameScene::make_program(std::string_view vs, std::string_view fs) {
  return keep(Program::build(vs, fs));
}

GLuint GameScene::make_buffer(const void* data, std::size_t bytes) {
  return keep(Buffer::create(GL_ARRAY_BUFFER, bytes, data, GL_STATIC_DRAW));
}

GameScene::GameScene(Env& e, FreeRamFn free_ram) : env(e), free_ram_(std::move(free_ram)) {
  level = env.cfg.intensity;
  const GameLevel lv = game_level(level);
  // When the VRAM size is unknown, 8000 MB is assumed. This must be set before shadow_map_cap
  // below, and fit_budget uses it again later.
  vram = env.vram_total_mb ? static_cast<double>(*env.vram_total_mb) : 8000.0;
  n_cubes = lv.buildings;
  n_spheres = lv.spheres;
  shadow_size = shadow_map_cap(lv.shadow, vram);
  nlights = std::min(lv.lights, 32);
  msaa = lv.msaa;
  scale = lv.scale;
  pcf = lv.pcf;
  n_particles = lv.particles;
  pool_frac = lv.pool_frac;
  stream_rows = lv.stream_rows;
  cycle = {lv.heavy_s, lv.light_s};

  City city = make_city(n_cubes, n_spheres);
  cube_inst = std::move(city.cube_inst);
  sph_inst = std::move(city.sph_inst);
  half = city.half;
  triangles = scene_triangles(n_cubes, n_spheres);

  // A constructor that throws does not get its destructor run, so the handler at the end releases
  // what was built up to that point and passes the error on.
  try {
    // Ground, cubes and spheres share one fragment shader, which is why scene_pass can upload the
    // same list of uniforms to all three programs.
    p_cube_ = make_program(sh::game_vs_cube_glsl, sh::game_fs_glsl);
    p_sphere_ = make_program(sh::game_vs_sphere_glsl, sh::game_fs_glsl);
    p_ground_ = make_program(sh::game_vs_ground_glsl, sh::game_fs_glsl);
    p_depth_cube_ = make_program(sh::game_vs_shadow_cube_glsl, sh::game_fs_shadow_glsl);
    p_depth_sphere_ = make_program(sh::game_vs_shadow_sphere_glsl, sh::game_fs_shadow_glsl);
    p_part_ = make_program(sh::game_vs_part_glsl, sh::game_fs_part_glsl);

    const auto cube = cube_mesh();
    const auto sphere = sphere_mesh();
    const auto ground = ground_mesh();
    const auto quad = quad_mesh();
    const GLuint b_cube = make_buffer(cube.data(), cube.size() * sizeof(float));
    const GLuint b_sphere = make_buffer(sphere.data(), sphere.size() * sizeof(float));
    // Zero-sized buffers are legal but some drivers dislike a null store.
    const float none[8] = {};
    const GLuint b_cinst = cube_inst.empty()
                               ? make_buffer(none, sizeof(none))
                               : make_buffer(cube_inst.data(), cube_inst.size() * sizeof(float));
    const GLuint b_sinst = sph_inst.empty()
                               ? make_buffer(none, sizeof(none))
                               : make_buffer(sph_inst.data(), sph_inst.size() * sizeof(float));
    const GLuint b_ground = make_buffer(ground.data(), ground.size() * sizeof(float));
    const GLuint b_quad = make_buffer(quad.data(), quad.size() * sizeof(float));

    v_cube_ = keep(VertexArray::create());
    glBindVertexArray(v_cube_);
    mesh_attrs(b_cube, true);
    instance_attr(2, b_cinst, 0);
    instance_attr(3, b_cinst, 4);
    v_sphere_ = keep(VertexArray::create());
    glBindVertexArray(v_sphere_);
    mesh_attrs(b_sphere, true);
    instance_attr(2, b_sinst, 0);
    instance_attr(3, b_sinst, 4);
    v_ground_ = keep(VertexArray::create());
    glBindVertexArray(v_ground_);
    mesh_attrs(b_ground, true);
    v_depth_cube_ = keep(VertexArray::create());
    glBindVertexArray(v_depth_cube_);
    mesh_attrs(b_cube, false);
    // Cube shadows need only position and size, the first half of the record. The sphere shadows
    // below take the second half too, and shadow_pass also gives their program the time.
    instance_attr(2, b_cinst, 0);
    v_depth_sphere_ = keep(VertexArray::create());
    glBindVertexArray(v_depth_sphere_);
    mesh_attrs(b_sphere, false);
    instance_attr(2, b_sinst, 0);
    instance_attr(3, b_sinst, 4);
    v_quad_ = keep(VertexArray::create());
    glBindVertexArray(v_quad_);
    glBindBuffer(GL_ARRAY_BUFFER, b_quad);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    // The shader compares depths itself: comparison mode off, nearest.
    shadow_tex_ = keep(Texture::create());
    glBindTexture(GL_TEXTURE_2D, shadow_tex_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, shadow_size, shadow_size, 0,
                 GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    shadow_fb_ = keep(Framebuffer::create());
    glBindFramebuffer(GL_FRAMEBUFFER, shadow_fb_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadow_tex_, 0);
    // This framebuffer has depth only. Older desktop GL reports it as incomplete if a draw or read
    // buffer still names a colour attachment that does not exist.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE)
      throw std::runtime_error(fmt::format("framebuffer do mapa de sombras incompleto ({:#x})", status));

    // Pool check: its program and a 128 x 128 target.
    p_check_ = make_program(sh::vs_full_uv_glsl, sh::game_fs_check_glsl);
    const GLuint check_color = keep(Renderbuffer::create(GL_RGBA8, POOL_CHECK_SIZE, POOL_CHECK_SIZE));
    const GLuint check_depth =
        keep(Renderbuffer::create(GL_DEPTH_COMPONENT24, POOL_CHECK_SIZE, POOL_CHECK_SIZE));
    check_fb_ = keep(Framebuffer::create());
    glBindFramebuffer(GL_FRAMEBUFFER, check_fb_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, check_color);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, check_depth);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    p_bright_ = make_program(sh::vs_full_uv_glsl, sh::game_fs_bright_glsl);
    p_down_ = make_program(sh::vs_full_uv_glsl, sh::game_fs_down_glsl);
    p_blur_ = make_program(sh::vs_full_uv_glsl, sh::game_fs_blur_glsl);
    p_final_ = make_program(sh::vs_full_uv_glsl, sh::game_fs_final_glsl);
    throw_on_gl_error("criação da cena do jogo");
  } catch (...) {
    release();
    throw;
  }
}

GameScene::~GameScene() { release(); }

// glUniform calls write to the program in use, not to the one passed here, so `program` must
// already be current. A location of -1 means the linked program has no such active uniform, and
// the value is skipped; this lets callers send one list to several programs.
void GameScene::set_uniform(GLuint program, const char* name, int v) {
  const GLint loc = glGetUniformLocation(program, name);
  if (loc >= 0) glUniform1i(loc, v);
}
void GameScene::set_uniform(GLuint program, const char* name, float v) {
  const GLint loc = glGetUniformLocation(program, name);
  if (loc >= 0) glUniform1f(loc, v);
}
void GameScene::set_uniform(GLuint program, const char* name, float x, float y) {
  const GLint loc = glGetUniformLocation(program, name);
  if (loc >= 0) glUniform2f(loc, x, y);
}
void GameScene::set_uniform(GLuint program, const char* name, const Vec3& v) {
  const GLint loc = glGetUniformLocation(program, name);
  if (loc >= 0)
    glUniform3f(loc, static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
}
void GameScene::set_uniform(GLuint program, const char* name, const Mat4& raw) {
  const GLint loc = glGetUniformLocation(program, name);
  // Row-major on the host, so the driver transposes it to column-major.
  if (loc >= 0) glUniformMatrix4fv(loc, 1, GL_TRUE, raw.data());
}

// Works from the window size and overwrites scale and msaa. Target sets already held in `sizes`
// keep their old sample count, so this belongs before the first frame. For example, 1920 x 1080 at
// scale 2 with 8 samples takes 3840 x 2160 x 8 x 12 bytes, about 759 MiB, which fits a quarter of
// 8000 MB.
void GameScene::fit_budget() {
  const RenderBudget b = fit_render_budget(env.fw, env.fh, scale, msaa, vram);
  scale = b.scale;
  msaa = b.msaa;
}

// Target sets are cached by internal size, so heavy, light and verification frames of different
// sizes each keep their own and switching phase allocates nothing after the first use. The
// returned reference is valid until drop_targets().
GameTargets& GameScene::targets(int w, int h) {
  const auto key = std::make_pair(w, h);
  if (auto it = sizes.find(key); it != sizes.end()) return *it->second;
  auto t = std::make_unique<GameTargets>();
  t->w = w;
  t->h = h;
  // Bloom works at half and quarter size: 1920 x 1080 gives 960 x 540 and 480 x 270. The lower
  // bound of 1 keeps a tiny window from asking for a texture of size zero.
  t->w2 = std::max(1, w / 2);
  t->h2 = std::max(1, h / 2);
  t->w4 = std::max(1, w / 4);
  t->h4 = std::max(1, h / 4);
  // Too many samples for this driver or this memory: 4, then none; only a
  // failure without multisampling passes on.
  int samples = std::max(msaa, 0);
  // Starting from 8 samples the attempts are 8, 4, 0; starting from 4 or 2 the next attempt is
  // already 0. The count that worked is stored in msaa for sizes other than 256 x 256, so later
  // sizes start from it instead of failing again.
  for (;;) {
    try {
      msaa_target(w, h, samples, *t);
      break;
    } catch (const std::exception&) {
      drain_gl_errors();
      if (samples == 0) throw;
      samples = samples > 4 ? 4 : 0;
    }
  }
  // The verification size keeps the window's sample count untouched.
  if (!(w == 256 && h == 256)) msaa = samples;
  color_target(w, h, t->hdr, t->hdr_fb);
  color_target(t->w2, t->h2, t->a1, t->a1_fb);
  color_target(t->w2, t->h2, t->a2, t->a2_fb);
  color_target(t->w4, t->h4, t->b1, t->b1_fb);
  color_target(t->w4, t->h4, t->b2, t->b2_fb);
  // The reference is taken before the pointer is moved into the map; the move changes the owner,
  // not the address of the object.
  auto& ref = *t;
  sizes.emplace(key, std::move(t));
  return ref;
}

void GameScene::drop_targets() noexcept {
  for (auto& [key, t] : sizes) t->release();
  sizes.clear();
}

// Lowers the render scale until one finished frame takes at most `limit` seconds, and returns the
// time of the last measured frame. That time can still exceed the limit once the scale has reached
// 1.
double GameScene::calibrate(double limit) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, env.fw, env.fh);
  // Two untimed frames get target allocation and other first-use work done before the first
  // measurement.
  for (int i = 0; i < 2; ++i) {
    render(0.0);
    glFinish();
    env.check_abort();
  }
  for (;;) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, env.fw, env.fh);
    const double t0 = seconds_now();
    render(0.5);
    // Without glFinish the clock would cover only the queueing of the commands, not the work of
    // the card.
    glFinish();
    const double dt = seconds_now() - t0;
    env.check_abort();
    if (dt <= limit || scale <= 1.0) return dt;
    // Steps of 0.25 with a floor of 1 guarantee an end: from 2.0 the scale goes through 1.75, 1.5
    // and 1.25 to 1.0, at most four reductions.
    scale = std::max(1.0, scale - 0.25);
    env.log(fmt::format(
        "Simulação de jogo: quadro de {:.0f} ms; escala de renderização reduzida para {:.2f}x.",
        dt * 1000.0, scale));
    // The old sets no longer match the new size. Dropping them here returns their memory before
    // the next render() allocates smaller ones.
    drop_targets();
  }
}

// Uniforms and source textures must be set beforehand. The target framebuffer and its viewport
// remain in force afterwards, which after compose() leaves the caller's framebuffer bound.
void GameScene::draw_quad(GLuint program, GLuint target_fb, int w, int h) {
  glBindFramebuffer(GL_FRAMEBUFFER, target_fb);
  glViewport(0, 0, w, h);
  glUseProgram(program);
  glBindVertexArray(v_quad_);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  ++draw_calls;
}

// Passing `res` makes a verification frame: scale 1, full instance counts, no change to frame_i,
// and `light` has no effect on size or counts. Otherwise a light frame uses half scale, an eighth
// of the instances and no particles, while a heavy one uses the calibrated scale and the breathing
// building count.
void GameScene::render(double t, std::optional<std::pair<int, int>> res, bool light) {
  draw_calls = 0;
  GLint bound = 0;
  // The caller's framebuffer has to be read before targets() and the passes replace the binding;
  // compose() draws into it at the end.
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  const GLuint out_fb = static_cast<GLuint>(bound);
  const bool verification = res.has_value();
  const int ow = verification ? res->first : env.fw;
  const int oh = verification ? res->second : env.fh;
  const double sc = verification ? 1.0 : (light ? 0.5 : scale);

  int nb = n_cubes, ns = n_spheres, np = n_particles;
  if (light && !verification) {
    nb = n_cubes / 8;
    ns = n_spheres / 8;
    np = 0;
  } else if (!verification) {
    nb = breathing_count(n_cubes, t);
  }
  if (!verification) ++frame_i;

  // Sizes are rounded down, so 1366 at scale 1.25 gives 1707. The same w and h form the cache key,
  // the camera's aspect and the viewport, so they have to come from one place.
  const int w = std::max(1, static_cast<int>(std::floor(ow * sc)));
  const int h = std::max(1, static_cast<int>(std::floor(oh * sc)));
  GameTargets& tg = targets(w, h);
  const FrameView fv = frame_view(t, half, w, h);
  const float ft = static_cast<float>(t);

  shadow_pass(fv, ft, nb, ns);
  scene_pass(tg, fv, ft, w, h, nb, ns, verification, light);
  particle_pass(fv, ft, np);
  // Resolve the samples into the HDR texture.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, tg.msaa.id());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, tg.hdr_fb.id());
  // Resolving samples requires source and destination rectangles of equal size, so scaling to the
  // window is left to compose(). Only colour is copied, as the later passes do not read scene
  // depth.
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  bloom_passes(tg, w, h);
  // Final composition into the framebuffer that was bound at the call.
  compose(tg, ft, w, h, out_fb, ow, oh);
  glBindVertexArray(0);
}

void GameScene::shadow_pass(const FrameView& fv, float ft, int nb, int ns) {
  // These three settings also hold for scene_pass, which does not set them itself. The depth mask
  // must be on before the clear, since glClear leaves depth untouched when depth writes are off,
  // and blending may still be on from whatever was drawn after the last frame.
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glBindFramebuffer(GL_FRAMEBUFFER, shadow_fb_);
  glViewport(0, 0, shadow_size, shadow_size);
  glClearDepth(1.0);
  glClear(GL_DEPTH_BUFFER_BIT);
  glUseProgram(p_depth_cube_);
  set_uniform(p_depth_cube_, "lvp", fv.lvp);
  glBindVertexArray(v_depth_cube_);
  // The check keeps draw_calls to draws that really produce something. With few buildings or
  // spheres the division by 8 in a light frame can give zero.
  if (nb > 0) {
    glDrawArraysInstanced(GL_TRIANGLES, 0, 36, nb);
    ++draw_calls;
  }
  glUseProgram(p_depth_sphere_);
  set_uniform(p_depth_sphere_, "lvp", fv.lvp);
  set_uniform(p_depth_sphere_, "t", ft);
  glBindVertexArray(v_depth_sphere_);
  if (ns > 0) {
    glDrawArraysInstanced(GL_TRIANGLES, 0, 3072, ns);
    ++draw_calls;
  }
}

void GameScene::scene_pass(GameTargets& tg, const FrameView& fv, float ft, int w, int h, int nb, int ns,
                           bool verification, bool light) {
  glBindFramebuffer(GL_FRAMEBUFFER, tg.msaa.id());
  glViewport(0, 0, w, h);
  glClearColor(FOG[0], FOG[1], FOG[2], FOG[3]);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Unit 3 holds the shadow map, and the samplers below point to units 4 to 8 for the pool and the
  // stream. Units 0 to 2 are left to bloom and composition, which rebind them every frame.
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, shadow_tex_);
  bind_pool_units(verification, !verification && !light);
  // With an empty pool the shader is told not to use it, so the scene can be drawn before the pool
  // is filled or after it is released.
  const int use_pool = pool.empty() ? 0 : 1;
  // Uniform values are stored per program, so all three can be prepared here and drawn afterwards.
  // The second number of each pair is the `kind` the shared fragment shader receives: 0 cubes, 1
  // spheres, 2 ground.
  for (const auto& [prog, kind] : {std::pair{p_ground_, 2}, {p_cube_, 0}, {p_sphere_, 1}}) {
    glUseProgram(prog);
    set_uniform(prog, "vp", fv.vp);
    set_uniform(prog, "lvp", fv.lvp);
    set_uniform(prog, "kind", kind);
    set_uniform(prog, "use_pool", use_pool);
    set_uniform(prog, "nlayers", static_cast<float>(POOL_LAYERS));
    set_uniform(prog, "a0", 4);
    set_uniform(prog, "a1", 5);
    set_uniform(prog, "a2", 6);
    set_uniform(prog, "a3", 7);
    set_uniform(prog, "stream", 8);
    set_uniform(prog, "sun_dir", fv.sun);
    set_uniform(prog, "cam", fv.eye);
    set_uniform(prog, "t", ft);
    set_uniform(prog, "fog_col", Vec3{FOG[0], FOG[1], FOG[2]});
    set_uniform(prog, "shadow_texel", 1.0f / static_cast<float>(shadow_size));
    set_uniform(prog, "nlights", nlights);
    set_uniform(prog, "pcf", pcf);
    set_uniform(prog, "shadow", 3);
  }
  glUseProgram(p_ground_);
  glBindVertexArray(v_ground_);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  ++draw_calls;
  if (nb > 0) {
    glUseProgram(p_cube_);
    glBindVertexArray(v_cube_);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 36, nb);
    ++draw_calls;
  }
  if (ns > 0) {
    glUseProgram(p_sphere_);
    glBindVertexArray(v_sphere_);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 3072, ns);
    ++draw_calls;
  }
}

// Additive, depth-tested but not depth-writing. The blend function stays
// additive afterwards; the overlay is drawn with it.
void GameScene::particle_pass(const FrameView& fv, float ft, int np) {
  // No framebuffer is bound here: the particles go into the multisampled target that scene_pass
  // left bound and are tested against its depth, so this pass must run between the scene and the
  // resolve.
  glUseProgram(p_part_);
  set_uniform(p_part_, "vp", fv.vp);
  // The view matrix is row-major, so elements 0 to 2 of its first row are the camera's right axis
  // in world space and 4 to 6 its up axis, from which quads can be turned to the viewer.
  set_uniform(p_part_, "cam_right", Vec3{fv.view[0], fv.view[1], fv.view[2]});
  set_uniform(p_part_, "cam_up", Vec3{fv.view[4], fv.view[5], fv.view[6]});
  set_uniform(p_part_, "t", ft);
  glEnable(GL_BLEND);
  // Adding colours gives the same sum in any order, so the particles need no sorting. With depth
  // writes off they also do not hide one another.
  glBlendFunc(GL_ONE, GL_ONE);
  glDepthMask(GL_FALSE);
  if (np > 0) {
    glBindVertexArray(v_quad_);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, np);
    ++draw_calls;
  }
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  // Bloom and composition draw plain quads and rely on the depth test and blending being off from
  // here on.
  glDisable(GL_DEPTH_TEST);
}

// Bloom at half and quarter size.
void GameScene::bloom_passes(GameTargets& tg, int w, int h) {
  glActiveTexture(GL_TEXTURE0);
  // `uname` is "texel" or "dir", whichever two-component uniform the program takes. The sizes sent
  // describe the texture being read, while dw and dh describe the one being written.
  auto pass = [&](GLuint prog, GLuint src, GLuint dst_fb, int dw, int dh, const char* uname,
                  float ux, float uy) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, src);
    glUseProgram(prog);
    set_uniform(prog, "src", 0);
    set_uniform(prog, uname, ux, uy);
    draw_quad(prog, dst_fb, dw, dh);
  };
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  const float fw2 = static_cast<float>(tg.w2), fh2 = static_cast<float>(tg.h2);
  const float fw4 = static_cast<float>(tg.w4), fh4 = static_cast<float>(tg.h4);
  // A texture must not be read while it is attached to the framebuffer being drawn, so each blur
  // goes across from a1 to a2 and then down from a2 back to a1. At 1920 x 1080 this first step
  // reads with texels of 1/1920 and 1/1080 and writes 960 x 540.
  pass(p_bright_, tg.hdr.id(), tg.a1_fb.id(), tg.w2, tg.h2, "texel", 1.0f / fw, 1.0f / fh);
  pass(p_blur_, tg.a1.id(), tg.a2_fb.id(), tg.w2, tg.h2, "dir", 1.0f / fw2, 0.0f);
  pass(p_blur_, tg.a2.id(), tg.a1_fb.id(), tg.w2, tg.h2, "dir", 0.0f, 1.0f / fh2);
  // The quarter level starts from the already blurred half level, so its glow spreads wider. The
  // results end up in a1 and b1, the two textures compose() reads; a2 and b2 are only scratch.
  pass(p_down_, tg.a1.id(), tg.b1_fb.id(), tg.w4, tg.h4, "texel", 1.0f / fw2, 1.0f / fh2);
  pass(p_blur_, tg.b1.id(), tg.b2_fb.id(), tg.w4, tg.h4, "dir", 1.0f / fw4, 0.0f);
  pass(p_blur_, tg.b2.id(), tg.b1_fb.id(), tg.w4, tg.h4, "dir", 0.0f, 1.0f / fh4);
}

void GameScene::compose(GameTargets& tg, float ft, int w, int h, GLuint out_fb, int ow, int oh) {
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, tg.hdr.id());
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, tg.a1.id());
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, tg.b1.id());
  // Unit 0 is made active again so that texture binds made after the frame do not replace the
  // bloom textures on units 1 and 2.
  glActiveTexture(GL_TEXTURE0);
  glUseProgram(p_final_);
  set_uniform(p_final_, "hdr", 0);
  set_uniform(p_final_, "bloom1", 1);
  set_uniform(p_final_, "bloom2", 2);
  set_uniform(p_final_, "t", ft);
  set_uniform(p_final_, "htexel", 1.0f / fw, 1.0f / fh);
  // The viewport is the output size, not the internal one, so this draw also scales the picture:
  // down when the scale is above 1, up in a light frame at 0.5. Linear filtering of the HDR
  // texture smooths the change.
  draw_quad(p_final_, out_fb, ow, oh);
}

// Emptying the containers lets a second call, such as the destructor's after an early release,
// find nothing left to free there. The GL context must still be current. The program and vertex
// array names in the members are not reset, so nothing may be rendered afterwards.
void GameScene::release() noexcept {
  drop_targets();
  for (auto& a : pool) a.release();
  pool.clear();
  for (auto& o : objs) std::visit([](auto& h) { h.release(); }, o);
  objs.clear();
  stream = 0;
  stream_ref = 0;
}

}  // namespace orv
