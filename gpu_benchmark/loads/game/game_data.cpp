/*
 * Computes the game scene's settings, memory limits, geometry and camera without calling OpenGL. A
 * level's building and sphere counts feed make_city, and the half side it returns sets the camera
 * orbit in frame_view. The functions keep nothing between calls; SceneRng alone carries state, so
 * the order of draws decides the city. Matrices act on column vectors, with the translation in
 * elements 3, 7 and 11.
 */
#include "loads/game/game_data.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orv {

const std::array<GameLevel, 4> GAME_LEVELS = {{
    {"normal", 3000, 150, 2048, 6, 4, 1.0, 2, 6000, 0.3, 128, 10, 2},
    {"alta", 6000, 300, 3072, 12, 4, 1.0, 2, 15000, 0.45, 256, 8, 2},
    {"maxima", 12000, 700, 4096, 24, 8, 1.5, 3, 40000, 0.65, 512, 6, 2},
    {"extrema", 20000, 1200, 8192, 32, 8, 2.0, 4, 90000, 0.78, 1024, 5, 2},
}};

GameLevel game_level(std::string_view intensity) {
  for (const auto& lv : GAME_LEVELS)
    if (intensity == lv.key) return lv;
  // Index 1 must stay the "alta" row. Of the four values set below only pool_frac differs from
  // that row, 0.5 against 0.45.
  GameLevel lv = GAME_LEVELS[1];
  lv.pool_frac = 0.5;
  lv.stream_rows = 256;
  lv.heavy_s = 8;
  lv.light_s = 2;
  return lv;
}

std::string game_level_label(std::string_view intensity) {
  if (intensity == "normal") return "Normal";
  if (intensity == "maxima") return "Máxima";
  if (intensity == "extrema") return "Extrema";
  return "Alta";
}

int shadow_map_cap(int size, double vram_mb) {
  // Four bytes per depth texel. With 2048 MB the limit is about 170.7 MiB: a side of 8192 needs
  // 256 MiB and is halved to 4096, which needs 64 MiB. A side of 3072 would halve to 1536, so the
  // max lifts it back to 2048.
  const double limit = vram_mb * 1048576.0 / 12.0;
  while (size > 2048 && static_cast<double>(size) * size * 4.0 > limit)
    size = std::max(2048, size / 2);
  return size;
}

RenderBudget fit_render_budget(int w, int h, double scale, int msaa, double vram_mb) {
  const double budget = std::min(0.25 * vram_mb * 1048576.0, 3.0 * 1073741824.0);
  // The scale gives way before the samples. For 3840 x 2160 at scale 2 with 8 samples and 8000 MB,
  // the budget is 2097 MB: scale 2 needs 3185 MB, 1.75 needs 2439 MB and 1.5 needs 1792 MB, so the
  // result is 1.5 with 8 samples.
  for (;;) {
    // A sample count of 0 still needs one value per pixel, hence the max with 1.
    const double bytes =
        static_cast<double>(w) * h * scale * scale * std::max(msaa, 1) * 12.0;
    if (bytes <= budget || (scale <= 1.0 && msaa <= 4)) break;
    if (scale > 1.0)
      scale = std::max(1.0, scale - 0.25);
    else
      msaa = 4;
  }
  return {scale, msaa};
}

std::int64_t scene_triangles(std::int64_t buildings, std::int64_t spheres) {
  // These factors follow the meshes: 6 faces x 2 triangles, and 16 x 32 patches x 2. Change them
  // together with cube_mesh and sphere_mesh.
  return 12 * buildings + 1024 * spheres + 2;
}

// xoshiro256** seeded through splitmix64: small, fast and the same bits on
// every compiler.
SceneRng::SceneRng(std::uint64_t seed) {
  // The generator can't leave an all-zero state. The mixing below is one-to-one and its four
  // inputs differ, so at most one word can be zero, even for seed 0.
  for (auto& s : s_) {
    seed += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = seed;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    s = z ^ (z >> 31);
  }
}

std::uint64_t SceneRng::next() {
  auto rotl = [](std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
  const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
  const std::uint64_t t = s_[1] << 17;
  // The order matters: each step uses words already changed above it, while the result and t were
  // taken from the old s_[1].
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

// Uses up one full 64-bit step, as uniform does, so either call moves the sequence on equally.
std::uint32_t SceneRng::next_u32() { return static_cast<std::uint32_t>(next() >> 32); }

double SceneRng::uniform(double a, double b) {
  // The top 53 bits fit a double exactly, giving u from 0 to 1 - 2^-53.
  const double u = static_cast<double>(next() >> 11) * 0x1.0p-53;
  return a + (b - a) * u;
}

City make_city(int buildings, int spheres, std::uint64_t seed) {
  SceneRng rng(seed);
  City c;
  const int nb = std::max(buildings, 0);
  const int ns = std::max(spheres, 0);
  // Smallest square grid that holds the buildings: 3000 give a side of 55, with 25 of the 3025
  // cells left empty. For 0 buildings the side is 0, but the loop that divides by it does not run.
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(nb))));
  // Each column is drawn for every instance before the next column, so a
  // level's city is the same whatever order the fields are stored in.
  auto column = [&](int n, double a, double b) {
    std::vector<double> v(static_cast<std::size_t>(n));
    for (auto& x : v) x = rng.uniform(a, b);
    return v;
  };
  const auto jx = column(nb, -1.5, 1.5);
  const auto jz = column(nb, -1.5, 1.5);
  const auto width = column(nb, 3.0, 6.5);
  auto height = column(nb, 3.0, 18.0);
  const auto tall = column(nb, 0.0, 1.0);
  const auto r = column(nb, 0.35, 0.85);
  const auto g = column(nb, 0.35, 0.85);
  const auto b = column(nb, 0.35, 0.85);
  const auto sd = column(nb, 0.0, 1.0);
  c.cube_inst.reserve(static_cast<std::size_t>(nb) * 8);
  for (int i = 0; i < nb; ++i) {
    const int col = i % side;
    const int row = i / side;
    // Cells are 9 units apart and centred on the origin; the jitter of up to 1.5 leaves neighbours
    // in a row at least 6 units apart in x.
    const double x = (col - side / 2.0) * 9.0 + jx[i];
    const double z = (row - side / 2.0) * 9.0 + jz[i];
    // About 8 % of the buildings become towers, 7.5 to 45 units high instead of 3 to 18.
    const double hgt = tall[i] > 0.92 ? height[i] * 2.5 : height[i];
    // The field order is a contract with the instance attributes, which read each record as two
    // groups of four floats.
    for (double v : {x, z, width[i], hgt, r[i], g[i], b[i], sd[i]})
      c.cube_inst.push_back(static_cast<float>(v));
  }
  c.half = side * 9.0 / 2.0;
  // Spheres continue the same random sequence, so changing the number of buildings also moves and
  // recolours them.
  const auto sx = column(ns, -c.half, c.half);
  const auto sz = column(ns, -c.half, c.half);
  const auto rad = column(ns, 0.8, 2.2);
  const auto sr = column(ns, 0.3, 1.0);
  const auto sg = column(ns, 0.3, 1.0);
  const auto sb = column(ns, 0.3, 1.0);
  const auto ss = column(ns, 0.0, 1.0);
  c.sph_inst.reserve(static_cast<std::size_t>(ns) * 8);
  for (int i = 0; i < ns; ++i)
    for (double v : {sx[i], 0.0, sz[i], rad[i], sr[i], sg[i], sb[i], ss[i]})
      c.sph_inst.push_back(static_cast<float>(v));
  return c;
}

std::vector<float> cube_mesh() {
  struct Face {
    float n[3];
    float p[4][3];
  };
  // The cube stands on y = 0 and reaches y = 1, centred in x and z. Corners run counter-clockwise
  // seen from outside.
  static const Face faces[6] = {
      {{0, 0, 1}, {{-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 1, 0.5f}, {-0.5f, 1, 0.5f}}},
      {{0, 0, -1}, {{0.5f, 0, -0.5f}, {-0.5f, 0, -0.5f}, {-0.5f, 1, -0.5f}, {0.5f, 1, -0.5f}}},
      {{1, 0, 0}, {{0.5f, 0, 0.5f}, {0.5f, 0, -0.5f}, {0.5f, 1, -0.5f}, {0.5f, 1, 0.5f}}},
      {{-1, 0, 0}, {{-0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {-0.5f, 1, 0.5f}, {-0.5f, 1, -0.5f}}},
      {{0, 1, 0}, {{-0.5f, 1, 0.5f}, {0.5f, 1, 0.5f}, {0.5f, 1, -0.5f}, {-0.5f, 1, -0.5f}}},
      {{0, -1, 0}, {{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f}}},
  };
  std::vector<float> v;
  v.reserve(36 * 6);
  for (const auto& f : faces)
    for (int k : {0, 1, 2, 0, 2, 3}) {
      v.insert(v.end(), f.p[k], f.p[k] + 3);
      v.insert(v.end(), f.n, f.n + 3);
    }
  return v;
}

std::vector<float> sphere_mesh() {
  // 16 x 32 patches x 6 vertices make 3072, the count written out in the sphere draw calls.
  constexpr int LAT = 16, LON = 32;
  auto point = [](int i, int j) {
    const double th = std::numbers::pi * i / LAT;
    const double ph = 2.0 * std::numbers::pi * j / LON;
    return std::array<float, 3>{static_cast<float>(std::sin(th) * std::cos(ph)),
                                static_cast<float>(std::cos(th)),
                                static_cast<float>(std::sin(th) * std::sin(ph))};
  };
  std::vector<float> v;
  v.reserve(LAT * LON * 6 * 6);
  for (int i = 0; i < LAT; ++i)
    for (int j = 0; j < LON; ++j) {
      // Corners of one patch. At the poles two of them coincide, so one of its two triangles
      // collapses; it is still emitted to keep the count uniform.
      const auto a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1),
                 d = point(i, j + 1);
      for (const auto* p : {&a, &b, &c, &a, &c, &d}) {
        v.insert(v.end(), p->begin(), p->end());
        v.insert(v.end(), p->begin(), p->end());  // unit sphere: normal = position
      }
    }
  return v;
}

std::vector<float> ground_mesh() {
  const float xz[6][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, -1}, {1, 1}, {-1, 1}};
  std::vector<float> v;
  for (const auto& p : xz) v.insert(v.end(), {p[0], 0.0f, p[1], 0.0f, 1.0f, 0.0f});
  return v;
}

std::vector<float> quad_mesh() { return {-1, -1, 1, -1, -1, 1, 1, 1}; }

Mat4 mat_perspective(double fov_deg, double aspect, double near, double far) {
  // Dividing by 360 instead of 180 takes half the vertical angle: 70 degrees give 1 / tan(35°),
  // about 1.428.
  const double f = 1.0 / std::tan(fov_deg * std::numbers::pi / 360.0);
  Mat4 m{};
  m[0] = static_cast<float>(f / aspect);
  m[5] = static_cast<float>(f);
  // With w = -z from m[14], z = -near ends at -1 and z = -far at 1 after the division.
  m[10] = static_cast<float>((far + near) / (near - far));
  m[11] = static_cast<float>(2.0 * far * near / (near - far));
  m[14] = -1.0f;
  return m;
}

Mat4 mat_ortho(double l, double r, double b, double t, double n, double fr) {
  Mat4 m{};
  m[0] = static_cast<float>(2.0 / (r - l));
  m[3] = static_cast<float>(-(r + l) / (r - l));
  m[5] = static_cast<float>(2.0 / (t - b));
  m[7] = static_cast<float>(-(t + b) / (t - b));
  // Maps z = -n to -1 and z = -fr to 1; w stays 1, so depth is linear.
  m[10] = static_cast<float>(-2.0 / (fr - n));
  m[11] = static_cast<float>(-(fr + n) / (fr - n));
  m[15] = 1.0f;
  return m;
}

namespace {
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 normalise(const Vec3& a) {
  const double l = std::sqrt(dot(a, a));
  // A zero vector comes back unchanged, which avoids dividing by zero.
  return l > 0 ? Vec3{a[0] / l, a[1] / l, a[2] / l} : a;
}
}  // namespace

Mat4 mat_look_at(const Vec3& eye, const Vec3& target, const Vec3& up) {
  const Vec3 f = normalise(sub(target, eye));
  // The view direction must not be parallel to up: the cross product would be zero and the matrix
  // would lose an axis.
  const Vec3 s = normalise(cross(f, up));
  const Vec3 u = cross(s, f);
  Mat4 m{};
  for (int i = 0; i < 3; ++i) {
    m[i] = static_cast<float>(s[i]);
    m[4 + i] = static_cast<float>(u[i]);
    m[8 + i] = static_cast<float>(-f[i]);
  }
  // Projects the eye on each axis so that the eye itself lands on the origin.
  m[3] = static_cast<float>(-dot(s, eye));
  m[7] = static_cast<float>(-dot(u, eye));
  m[11] = static_cast<float>(dot(f, eye));
  m[15] = 1.0f;
  return m;
}

Mat4 mat_mul(const Mat4& a, const Mat4& b) {
  Mat4 m{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double acc = 0;
      // The product applies b first, then a, which is why callers pass the projection on the left.
      for (int k = 0; k < 4; ++k) acc += static_cast<double>(a[r * 4 + k]) * b[k * 4 + c];
      m[r * 4 + c] = static_cast<float>(acc);
    }
  return m;
}

int breathing_count(int buildings, double t) {
  const double s = std::sin(0.9 * t);
  // Squaring the sine gives a period of about 3.5 s. Of 6000 buildings, 4800 are drawn at t = 0
  // and 5027 at t = 0.5.
  return static_cast<int>(buildings * (0.8 + 0.2 * s * s));
}

FrameView frame_view(double t, double half, int w, int h) {
  FrameView v;
  const double a = 0.12 * t;
  // The eye circles at 55 % of the half side, one lap in about 52 s, between 18 and 34 units high.
  // half must be above 0, or the eye sits straight above its target.
  const double R = 0.55 * half;
  v.eye = {R * std::cos(a), 26.0 + 8.0 * std::sin(0.37 * t), R * std::sin(a)};
  v.look = {0.25 * R * std::cos(a + 2.2), 6.0, 0.25 * R * std::sin(a + 2.2)};
  v.view = mat_look_at(v.eye, v.look);
  v.vp = mat_mul(mat_perspective(70.0, static_cast<double>(w) / h, 0.5, 1200.0), v.view);
  v.sun = normalise({0.45, 0.8, 0.35});
  // The shadow box is 260 units wide and follows the midpoint between eye and target, so the map's
  // texels are spent near the view and not on the whole city.
  const Vec3 focus = {(v.eye[0] + v.look[0]) / 2, (v.eye[1] + v.look[1]) / 2,
                      (v.eye[2] + v.look[2]) / 2};
  const Vec3 from = {focus[0] + 250 * v.sun[0], focus[1] + 250 * v.sun[1],
                     focus[2] + 250 * v.sun[2]};
  v.lvp = mat_mul(mat_ortho(-130, 130, -130, 130, 1, 600), mat_look_at(from, focus));
  return v;
}

bool in_light_phase(double tau, double heavy_s, double light_s) {
  const double period = heavy_s + light_s;
  // A cycle without length counts as heavy throughout and keeps fmod from dividing by zero.
  if (period <= 0) return false;
  // With 8 s heavy and 2 s light, tau 7.9 is heavy, 8 is light and 10 is heavy again.
  return std::fmod(tau, period) >= heavy_s;
}

}  // namespace orv
