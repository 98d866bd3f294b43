#pragma once
// One frame of a game-like 3D scene with a modern game's pipeline: a city of
// box buildings with lit windows and bouncing metal spheres, a sun with a
// filtered shadow map, up to 32 moving point lights, fog, thousands of
// additive particles, a multisampled half-float HDR target at a
// supersampling scale, two-level bloom, ACES tone mapping, vignette and
// gamma. It also keeps a large pool of texture arrays resident in VRAM,
// samples it every frame and streams new texture rows (texture_pool.cpp).
//
// Everything belongs to the session thread that owns the context.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "loads/game/game_data.hpp"
#include "platform/memory.hpp"
#include "loads/game/texture_pool.hpp"
#include "render/gl_objects.hpp"

namespace orv {

class Env;

// The render targets of one internal size: the multisampled scene target,
// its resolved copy and the half- and quarter-size bloom textures.
struct GameTargets {
  int w = 0, h = 0;    // full internal size
  int w2 = 1, h2 = 1;  // half size (at least 1 x 1)
  int w4 = 1, h4 = 1;  // quarter size
  int samples = 0;     // samples that worked (0: no multisampling)
  Renderbuffer msaa_color, msaa_depth;
  Framebuffer msaa;
  Texture hdr, a1, a2, b1, b2;
  Framebuffer hdr_fb, a1_fb, a2_fb, b1_fb, b2_fb;

  // Releases everything in creation order.
  void release() noexcept;
};

// Any GPU object the scene owns.
using GameObject = std::variant<Program, Buffer, Texture, Framebuffer, Renderbuffer, VertexArray>;

// Identifies one pool sample: array, layer, sample set.
struct PoolKey {
  int ai = 0;
  int layer = 0;
  int set = 0;
  bool operator==(const PoolKey&) const = default;
};

struct PoolCheck {
  std::vector<std::string> failures;
  int checks = 0;
};

class GameScene {
 public:
  // Builds everything but the texture pool and the render targets. The
  // free-RAM function stands in for the machine in tests.
  explicit GameScene(Env& env, FreeRamFn free_ram = free_phys_memory_mb);
  ~GameScene();
  GameScene(const GameScene&) = delete;
  GameScene& operator=(const GameScene&) = delete;

  // Lowers scale and MSAA so that the scene target fits into VRAM.
  void fit_budget();
  // Seconds of the last timed frame; lowers the scale until a frame takes
  // at most `limit` seconds (a longer frame risks a driver reset).
  double calibrate(double limit = 0.35);
  // The targets of an internal size, created on first use, then cached.
  GameTargets& targets(int w, int h);
  void drop_targets() noexcept;
  // One frame at animation time t into the framebuffer bound now. With
  // `res` the verification frame at that size (scale 1, everything drawn,
  // no per-frame state); with `light` the light-load frame.
  void render(double t, std::optional<std::pair<int, int>> res = std::nullopt, bool light = false);
  // Target sets, pool arrays, then every object in creation order.
  void release() noexcept;

  // ---- texture pool (texture_pool.cpp) ----
  void build_pool();
  // The check render of one sample read back, and its digest. `hook`, when
  // set, sees the pixels before they are digested (FrameVerifier's test seam).
  using PixelHook = std::function<void(std::vector<std::uint8_t>& pixels)>;
  std::vector<std::uint8_t> pool_check_pixels(int ai, int layer, int set);
  Digest8 pool_check_digest(int ai, int layer, int set, const PixelHook& hook = {});
  void pool_reference(const PixelHook& hook = {});
  PoolCheck pool_check(int count = 24, const PixelHook& hook = {});

  // Uniform setters that skip names the compiler removed.
  static void set_uniform(GLuint program, const char* name, int v);
  static void set_uniform(GLuint program, const char* name, float v);
  static void set_uniform(GLuint program, const char* name, float x, float y);
  static void set_uniform(GLuint program, const char* name, const Vec3& v);
  static void set_uniform(GLuint program, const char* name, const Mat4& raw);

  Env& env;
  std::string level;  // the intensity key as configured
  int n_cubes, n_spheres, shadow_size, nlights, msaa;
  double scale;
  int pcf, n_particles;
  double vram;
  double pool_frac;
  int stream_rows;
  std::pair<double, double> cycle;  // heavy, light seconds
  std::vector<float> cube_inst, sph_inst;
  double half = 0;
  std::int64_t triangles = 0;
  std::int64_t frame_i = 0;
  std::map<std::pair<int, int>, std::unique_ptr<GameTargets>> sizes;
  std::vector<GameObject> objs;

  // Pool state.
  std::vector<Texture> pool;
  int pool_mb = 0;
  std::vector<std::pair<PoolKey, Digest8>> pool_ref;  // insertion order
  std::size_t pool_cursor = 0;
  GLuint stream = 0;  // 0: no streaming
  GLuint stream_ref = 0;
  std::vector<std::vector<std::uint8_t>> stream_blocks;
  int stream_y = 0;

  // Draw calls of the last render (one per object kind per pass).
  int draw_calls = 0;

 private:
  template <class T>
  GLuint keep(T&& obj) {
    const GLuint id = obj.id();
    objs.emplace_back(std::forward<T>(obj));
    return id;
  }
  GLuint make_program(std::string_view vs, std::string_view fs);
  GLuint make_buffer(const void* data, std::size_t bytes);
  void bind_pool_units(bool verification, bool stream_rows_now);
  void draw_quad(GLuint program, GLuint target_fb, int w, int h);
  // The passes of render(), in their order.
  void shadow_pass(const FrameView& fv, float ft, int nb, int ns);
  void scene_pass(GameTargets& tg, const FrameView& fv, float ft, int w, int h, int nb, int ns, bool verification,
                  bool light);
  void particle_pass(const FrameView& fv, float ft, int np);
  void bloom_passes(GameTargets& tg, int w, int h);
  void compose(GameTargets& tg, float ft, int w, int h, GLuint out_fb, int ow, int oh);

  FreeRamFn free_ram_;
  // Programs.
  GLuint p_cube_ = 0, p_sphere_ = 0, p_ground_ = 0, p_depth_cube_ = 0, p_depth_sphere_ = 0,
         p_part_ = 0, p_check_ = 0, p_bright_ = 0, p_down_ = 0, p_blur_ = 0, p_final_ = 0;
  // Vertex arrays.
  GLuint v_cube_ = 0, v_sphere_ = 0, v_ground_ = 0, v_depth_cube_ = 0, v_depth_sphere_ = 0,
         v_quad_ = 0;
  GLuint shadow_tex_ = 0, shadow_fb_ = 0;
  GLuint check_fb_ = 0;
};

}  // namespace orv
