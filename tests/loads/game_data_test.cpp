// Game scene arithmetic that needs no window: levels, memory budgets, the
// seeded city, meshes, matrices, pool sizing and the streaming positions.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "loads/game/game_data.hpp"
#include "platform/memory.hpp"
#include "loads/game/texture_pool.hpp"

namespace orv {
namespace {

TEST(GameLevels, TrianglesPerScenePassByLevel) {
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"normal", 189602}, {"alta", 379202}, {"maxima", 860802}, {"extrema", 1468802}};
  for (const auto& [key, tris] : cases) {
    const GameLevel lv = game_level(key);
    EXPECT_EQ(scene_triangles(lv.buildings, lv.spheres), tris) << key;
  }
}

TEST(GameLevels, UnknownKeyDrawsAltaWithNeutralPoolAndCycle) {
  const GameLevel lv = game_level("ultra");
  EXPECT_EQ(lv.buildings, 6000);
  EXPECT_EQ(lv.spheres, 300);
  EXPECT_EQ(lv.shadow, 3072);
  EXPECT_DOUBLE_EQ(lv.pool_frac, 0.5);
  EXPECT_EQ(lv.stream_rows, 256);
  EXPECT_DOUBLE_EQ(lv.heavy_s, 8);
  EXPECT_DOUBLE_EQ(lv.light_s, 2);
  EXPECT_DOUBLE_EQ(game_level("alta").pool_frac, 0.45);
  EXPECT_EQ(game_level_label("ultra"), "Alta");
  EXPECT_EQ(game_level_label("maxima"), "Máxima");
  EXPECT_EQ(game_level_label("extrema"), "Extrema");
  EXPECT_EQ(game_level_label("normal"), "Normal");
  EXPECT_EQ(game_level("extrema").stream_rows, 1024);
  EXPECT_DOUBLE_EQ(game_level("normal").heavy_s, 10);
}

TEST(GameBudget, ShadowMapCapTable) {
  struct Case {
    int size;
    double vram;
    int expected;
  };
  const Case cases[] = {
      {8192, 2048, 4096},  // 256 MiB > 2048/12 MiB; 64 MiB fits
      {8192, 512, 2048},   // 64 MiB still above 42.7 MiB: down to the floor
      {4096, 512, 2048},
      {3072, 512, 3072},   // 36 MiB fits into 42.7 MiB
      {3072, 256, 2048},   // halving would give 1536: the floor holds
      {2048, 100, 2048},   // already at the floor
      {8192, 8000, 8192},  // 256 MiB <= 666 MiB
      {8192, 3072, 8192},  // exactly 256 MiB = 3072/12
  };
  for (const auto& c : cases)
    EXPECT_EQ(shadow_map_cap(c.size, c.vram), c.expected) << c.size << " @ " << c.vram;
}

TEST(GameBudget, FitRenderBudgetTable) {
  struct Case {
    int w, h;
    double scale;
    int msaa;
    double vram;
    double want_scale;
    int want_msaa;
  };
  const Case cases[] = {
      {3840, 2160, 2.0, 8, 8000, 1.5, 8},   // 2.0 -> 1.75 -> 1.5 fits
      {1920, 1080, 2.0, 8, 512, 1.0, 4},    // four steps to 1.0, then 4 samples, then stop
      {1280, 720, 1.0, 4, 8000, 1.0, 4},    // fits at once
      {1280, 720, 1.0, 4, 64, 1.0, 4},      // does not fit, but nothing left to lower
      {1280, 720, 1.5, 8, 100000, 1.5, 8},  // budget capped at 3 GiB, still fits
      {8192, 4320, 2.0, 8, 100000, 1.0, 4}, // the 3 GiB cap forces everything down
  };
  for (const auto& c : cases) {
    const RenderBudget b = fit_render_budget(c.w, c.h, c.scale, c.msaa, c.vram);
    EXPECT_DOUBLE_EQ(b.scale, c.want_scale) << c.w << "x" << c.h << " @ " << c.vram;
    EXPECT_EQ(b.msaa, c.want_msaa) << c.w << "x" << c.h << " @ " << c.vram;
  }
}

TEST(GameCity, SeededGridOfBuildingsAndSpheres) {
  const City a = make_city(3000, 150);
  const City b = make_city(3000, 150);
  ASSERT_EQ(a.cube_inst.size(), 3000u * 8);
  ASSERT_EQ(a.sph_inst.size(), 150u * 8);
  EXPECT_EQ(a.cube_inst, b.cube_inst);  // same seed, same city
  EXPECT_EQ(a.sph_inst, b.sph_inst);
  EXPECT_NE(make_city(3000, 150, 8).cube_inst, a.cube_inst);
  const int side = 55;  // ceil(sqrt(3000))
  EXPECT_DOUBLE_EQ(a.half, side * 9.0 / 2.0);
  int tall = 0;
  for (int i = 0; i < 3000; ++i) {
    const float* r = &a.cube_inst[static_cast<std::size_t>(i) * 8];
    const double cx = (i % side - side / 2.0) * 9.0;
    const double cz = (i / side - side / 2.0) * 9.0;
    EXPECT_LE(std::abs(r[0] - cx), 1.5 + 1e-4) << i;
    EXPECT_LE(std::abs(r[1] - cz), 1.5 + 1e-4) << i;
    EXPECT_GE(r[2], 3.0f);
    EXPECT_LT(r[2], 6.5f);
    EXPECT_GE(r[3], 3.0f);
    EXPECT_LT(r[3], 18.0f * 2.5f);
    if (r[3] >= 18.0f) ++tall;
    for (int k = 4; k < 7; ++k) {
      EXPECT_GE(r[k], 0.35f);
      EXPECT_LT(r[k], 0.85f);
    }
  }
  // About 8 % are stretched 2.5 times; some of those stay under 18.
  EXPECT_GT(tall, 60);
  EXPECT_LT(tall, 300);
  for (int i = 0; i < 150; ++i) {
    const float* r = &a.sph_inst[static_cast<std::size_t>(i) * 8];
    EXPECT_LE(std::abs(r[0]), a.half);
    EXPECT_EQ(r[1], 0.0f);
    EXPECT_LE(std::abs(r[2]), a.half);
    EXPECT_GE(r[3], 0.8f);
    EXPECT_LT(r[3], 2.2f);
    EXPECT_GE(r[4], 0.3f);
  }
}

TEST(GameMeshes, VertexCountsAndNormals) {
  const auto cube = cube_mesh();
  const auto sphere = sphere_mesh();
  ASSERT_EQ(cube.size(), 36u * 6);
  ASSERT_EQ(sphere.size(), 3072u * 6);
  EXPECT_EQ(ground_mesh().size(), 6u * 6);
  EXPECT_EQ(quad_mesh().size(), 8u);
  // First +z triangle: corners 0, 1, 2 of the face.
  const std::vector<float> first = {-0.5f, 0, 0.5f, 0, 0, 1, 0.5f, 0, 0.5f, 0, 0, 1};
  EXPECT_EQ(std::vector<float>(cube.begin(), cube.begin() + 12), first);
  // Every face's triangles point outwards: (b - a) x (c - a) along the normal.
  for (std::size_t t = 0; t < 12; ++t) {
    const float* v = &cube[t * 18];
    const float e1[3] = {v[6] - v[0], v[7] - v[1], v[8] - v[2]};
    const float e2[3] = {v[12] - v[0], v[13] - v[1], v[14] - v[2]};
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                        e1[0] * e2[1] - e1[1] * e2[0]};
    EXPECT_GT(n[0] * v[3] + n[1] * v[4] + n[2] * v[5], 0.0f) << "triangle " << t;
  }
  for (std::size_t i = 0; i < 3072; ++i) {
    const float* v = &sphere[i * 6];
    EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0f, 1e-5);
    EXPECT_EQ(v[0], v[3]);
    EXPECT_EQ(v[2], v[5]);
  }
}

// Applies a row-major matrix to a point (w = 1).
std::array<double, 4> apply(const Mat4& m, double x, double y, double z) {
  std::array<double, 4> r{};
  for (int i = 0; i < 4; ++i) r[i] = m[i * 4] * x + m[i * 4 + 1] * y + m[i * 4 + 2] * z + m[i * 4 + 3];
  return r;
}

TEST(GameMatrices, StandardProjectionAndLookAt) {
  const Mat4 p = mat_perspective(90.0, 2.0, 1.0, 10.0);
  EXPECT_NEAR(p[0], 0.5, 1e-6);
  EXPECT_NEAR(p[5], 1.0, 1e-6);
  auto near_pt = apply(p, 0, 0, -1.0);
  auto far_pt = apply(p, 0, 0, -10.0);
  EXPECT_NEAR(near_pt[2] / near_pt[3], -1.0, 1e-6);
  EXPECT_NEAR(far_pt[2] / far_pt[3], 1.0, 1e-5);

  const Mat4 o = mat_ortho(-130, 130, -130, 130, 1, 600);
  auto corner = apply(o, 130, -130, -600);
  EXPECT_NEAR(corner[0], 1.0, 1e-6);
  EXPECT_NEAR(corner[1], -1.0, 1e-6);
  EXPECT_NEAR(corner[2], 1.0, 1e-6);

  const Mat4 v = mat_look_at({0, 0, 5}, {0, 0, 0});
  auto origin = apply(v, 0, 0, 0);
  EXPECT_NEAR(origin[2], -5.0, 1e-6);  // the target lies straight ahead
  const Mat4 side = mat_look_at({10, 0, 0}, {0, 0, 0});
  auto ahead = apply(side, 0, 0, 0);
  EXPECT_NEAR(ahead[0], 0.0, 1e-6);
  EXPECT_NEAR(ahead[2], -10.0, 1e-6);
  const Mat4 id = mat_mul(p, Mat4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  EXPECT_EQ(id, p);
}

TEST(GameCycle, LightPhaseAndBreathingCity) {
  // Level "alta": 8 s heavy, 2 s light.
  const std::vector<std::pair<double, bool>> cases = {
      {0.0, false}, {7.99, false}, {8.0, true}, {9.99, true}, {10.0, false},
      {18.0, true}, {19.5, true}, {20.0, false}};
  for (const auto& [tau, light] : cases) EXPECT_EQ(in_light_phase(tau, 8, 2), light) << tau;
  EXPECT_EQ(breathing_count(3000, 0.0), 2400);
  EXPECT_EQ(breathing_count(3000, (M_PI / 2) / 0.9), 3000);
}

TEST(GamePool, SizingExamples) {
  // 8192 MB at "alta" in 1280 x 720, scale 1, 4 samples, 3072 px shadow map.
  const double est = pool_estimate_mb(1280, 720, 1.0, 4, 3072);
  EXPECT_NEAR(est, 42.19 + 36 + 600, 0.01);
  EXPECT_EQ(pool_arrays_wanted(8192, 0.45, est), 5);
  // 2048 MB at "normal": 614 MB minus the scene's own leaves no array.
  EXPECT_EQ(pool_arrays_wanted(2048, 0.3, pool_estimate_mb(1280, 720, 1.0, 4, 2048)), 0);
  // Never more than 16 arrays, never a negative count.
  EXPECT_EQ(pool_arrays_wanted(65536, 0.78, 700), 16);
  EXPECT_EQ(pool_arrays_wanted(100, 0.3, 700), 0);
  // Exactly one array's room.
  EXPECT_EQ(pool_arrays_wanted(2000, 0.5, 488), 1);
  EXPECT_EQ(pool_arrays_wanted(2000, 0.5, 489), 0);
}

TEST(GamePool, StreamPositionsAndSizes) {
  std::vector<int> ys;
  int y = 0;
  for (int i = 0; i < 6; ++i) ys.push_back(y = next_stream_y(y, 256));
  EXPECT_EQ(ys, (std::vector<int>{256, 512, 768, 255, 511, 767}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(next_stream_y(0, 1024), 0);
  // Every upload stays inside the 1024 rows.
  for (int rows : {128, 256, 512, 1024}) {
    y = 0;
    for (int i = 0; i < 5000; ++i) {
      y = next_stream_y(y, rows);
      ASSERT_LE(y + rows, STREAM_HEIGHT) << rows;
    }
  }
  EXPECT_EQ(stream_rows_used(4096), 1024);
  EXPECT_DOUBLE_EQ(stream_mb_per_frame(128), 1.0);
  EXPECT_DOUBLE_EQ(stream_mb_per_frame(1024), 8.0);
  EXPECT_DOUBLE_EQ(stream_mb_per_frame(5000), 8.0);
}

TEST(GamePool, ArrayRotationAndCheckCursor) {
  EXPECT_EQ(pool_bind_order(7, 3, true), (std::array<int, 4>{0, 1, 2, 0}));
  EXPECT_EQ(pool_bind_order(1, 3, false), (std::array<int, 4>{1, 2, 0, 1}));
  EXPECT_EQ(pool_bind_order(2, 3, false), (std::array<int, 4>{2, 0, 1, 2}));
  EXPECT_EQ(pool_bind_order(1, 16, false), (std::array<int, 4>{4, 5, 6, 7}));
  EXPECT_EQ(pool_bind_order(4, 16, false), (std::array<int, 4>{0, 1, 2, 3}));
  EXPECT_EQ(pool_bind_order(5, 1, false), (std::array<int, 4>{0, 0, 0, 0}));
  // The prime step visits every key once before any repeats.
  for (std::size_t nkeys : {128u, 640u, 2048u}) {
    std::set<std::size_t> seen;
    std::size_t c = 0;
    for (std::size_t i = 0; i < nkeys; ++i) seen.insert(c = next_pool_cursor(c, nkeys));
    EXPECT_EQ(seen.size(), nkeys);
  }
  EXPECT_EQ(next_pool_cursor(0, 128), 7919u % 128);
  EXPECT_EQ(pool_failure_text(2, 17),
            "textura na VRAM divergiu (bloco 2, camada 17): dado lido diferente do gravado");
}

TEST(GamePool, EightByteDigestIsItsOwnHashNotATruncation) {
  const Digest8 d = blake2b_8("abc", 3);
  const Digest8 want = {0xd8, 0xbb, 0x14, 0xd8, 0x33, 0xd5, 0x95, 0x59};
  EXPECT_EQ(d, want);
  // The first 8 bytes of the 64-byte digest of "abc" are ba80a53f981c4d0d.
  EXPECT_NE(d[0], 0xba);
  const auto free_mb = free_phys_memory_mb();
  if (free_mb) {
    EXPECT_GT(*free_mb, 0);
  }
}

}  // namespace
}  // namespace orv
