#pragma once
// The game scene's data that needs no OpenGL: quality levels, memory
// budgets, the seeded city, meshes and camera matrices. Kept apart from the
// scene so that the arithmetic can be checked without a window.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// One quality level: what the scene draws and how.
struct GameLevel {
  const char* key;
  int buildings;
  int spheres;
  int shadow;      // shadow map side in pixels
  int lights;      // moving point lights (at most 32)
  int msaa;        // samples of the scene's colour target
  double scale;    // render scale (supersampling)
  int pcf;         // shadow filter radius in texels
  int particles;
  double pool_frac;  // share of the VRAM the texture pool may fill
  int stream_rows;   // texture rows streamed per frame
  double heavy_s;    // seconds of heavy load per cycle
  double light_s;    // seconds of light load per cycle
};

// normal, alta, maxima, extrema.
extern const std::array<GameLevel, 4> GAME_LEVELS;

// The level of an intensity key. An unknown key draws the "alta" scene but
// takes the neutral pool share, stream size and cycle of an unknown level.
GameLevel game_level(std::string_view intensity);

// Display name of an intensity key; an unknown key shows "Alta". (The
// session keeps the same table, but the loads sit below the session.)
std::string game_level_label(std::string_view intensity);

// The shadow map never takes more than a twelfth of the VRAM but is never
// cut below 2048 px.
int shadow_map_cap(int size, double vram_mb);

// Scale and sample count after fitting the multisampled target of a
// w x h window into a quarter of the VRAM (at most 3 GiB), 12 bytes per
// sample. Once the scale is 1 and at most 4 samples are left the fitting
// stops, whether or not the buffer fits.
struct RenderBudget {
  double scale;
  int msaa;
};
RenderBudget fit_render_budget(int w, int h, double scale, int msaa, double vram_mb);

// Triangles of one scene pass: 12 per building, 1024 per sphere, 2 for the
// ground.
std::int64_t scene_triangles(std::int64_t buildings, std::int64_t spheres);

// Deterministic uniform draws on every platform and standard library (the
// distributions of <random> are not portable).
class SceneRng {
 public:
  explicit SceneRng(std::uint64_t seed);
  double uniform(double a, double b);  // [a, b)
  std::uint32_t next_u32();

 private:
  std::uint64_t s_[4];
  std::uint64_t next();
};

// Instance records, 8 floats each: buildings (x, z, width, height, r, g, b,
// seed), spheres (x, 0, z, radius, r, g, b, seed).
struct City {
  std::vector<float> cube_inst;
  std::vector<float> sph_inst;
  double half = 0;  // half the side of the city square
};
City make_city(int buildings, int spheres, std::uint64_t seed = 7);

// Meshes, 6 floats per vertex (position, normal).
std::vector<float> cube_mesh();      // 36 vertices
std::vector<float> sphere_mesh();   // 3072 vertices
std::vector<float> ground_mesh();    // 6 vertices
// Screen quad as a strip, 2 floats per vertex.
std::vector<float> quad_mesh();

// 4 x 4 matrices in row-major order (uploaded transposed).
using Mat4 = std::array<float, 16>;
using Vec3 = std::array<double, 3>;
Mat4 mat_perspective(double fov_deg, double aspect, double near, double far);
Mat4 mat_ortho(double l, double r, double b, double t, double n, double fr);
Mat4 mat_look_at(const Vec3& eye, const Vec3& target, const Vec3& up = {0, 1, 0});
Mat4 mat_mul(const Mat4& a, const Mat4& b);

// Buildings drawn in an ordinary heavy frame at time t: the city breathes
// between 80 % and 100 % of its instances.
int breathing_count(int buildings, double t);

// Camera and sun of the frame at time t for an internal size w x h.
struct FrameView {
  Vec3 eye;
  Vec3 look;
  Vec3 sun;  // normalised direction towards the sun
  Mat4 view;
  Mat4 vp;   // projection x view
  Mat4 lvp;  // the sun's orthographic projection x view
};
FrameView frame_view(double t, double half, int w, int h);

// The load cycle: a frame that starts at tau seconds into the measurement
// belongs to the light phase when tau mod (heavy + light) >= heavy.
bool in_light_phase(double tau, double heavy_s, double light_s);

}  // namespace orv
