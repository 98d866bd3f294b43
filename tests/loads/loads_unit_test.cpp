// Load factors, shader substitution and metric formats, without a window.
#include <gtest/gtest.h>

#include "loads/loads.hpp"
#include "orv_loads_embedded.hpp"

namespace orv {
namespace {

// Names match by exact case: "MAXIMA" and the empty string both fall back to 1.5. The counts are
// base times factor, for example 600 x 2.5 = 1500.
TEST(LoadFactor, ByIntensityWithAltaAsTheFallback) {
  struct Case {
    const char* intensity;
    double factor;
    int fractal, alu, hot;
  };
  for (Case c : {Case{"normal", 1.0, 600, 300, 250}, Case{"alta", 1.5, 900, 450, 375},
                 Case{"maxima", 2.5, 1500, 750, 625}, Case{"extrema", 4.0, 2400, 1200, 1000},
                 Case{"MAXIMA", 1.5, 900, 450, 375}, Case{"", 1.5, 900, 450, 375}}) {
    // Exact comparison of doubles works because 1.0, 1.5, 2.5 and 4.0 have exact binary forms.
    EXPECT_EQ(load_factor(c.intensity), c.factor) << c.intensity;
    EXPECT_EQ(iterations(600, c.factor), c.fractal) << c.intensity;
    EXPECT_EQ(iterations(300, c.factor), c.alu) << c.intensity;
    EXPECT_EQ(iterations(250, c.factor), c.hot) << c.intensity;
  }
}

TEST(WithIter, ReplacesEveryOccurrence) {
  std::string fs = with_iter(loads_glsl::fractal_fs_glsl, 2400);
  EXPECT_EQ(fs.find("%ITER%"), std::string::npos);
  std::size_t first = fs.find("2400");
  ASSERT_NE(first, std::string::npos);
  // The search resumes four characters on, past the first "2400", so the same hit cannot count
  // twice.
  EXPECT_NE(fs.find("2400", first + 4), std::string::npos);  // loop bound and divisor
  // Covers neighbouring placeholders with nothing between them; the next line covers text without
  // any.
  EXPECT_EQ(with_iter("a%ITER%b%ITER%%ITER%", 7), "a7b77");
  EXPECT_EQ(with_iter("nada", 7), "nada");
  for (auto src : {loads_glsl::alu_fs_glsl, loads_glsl::hot_fs_glsl})
    EXPECT_EQ(with_iter(src, 3).find("%ITER%"), std::string::npos);
}

TEST(LoadMetrics, LabelsOrderAndFormats) {
  // 1,500,000 triangles x 60 frames per second = 90,000,000, shown as 90.0 Mtri/s.
  LabelMap g = geometria_metrics(1500000, 60.0, 1280, 720);
  ASSERT_EQ(g.size(), 3u);
  auto it = g.begin();
  EXPECT_EQ(it.key(), "Triângulos por frame");
  EXPECT_EQ(it.value(), "1.500.000");
  ++it;
  EXPECT_EQ(it.key(), "Throughput de triângulos");
  EXPECT_EQ(it.value(), "90.0 Mtri/s");
  ++it;
  EXPECT_EQ(it.key(), "Resolução");
  EXPECT_EQ(it.value(), "1280x720");
  // A frame rate of zero must not disturb the triangle count.
  EXPECT_EQ(geometria_metrics(450000, 0.0, 64, 64)["Triângulos por frame"], "450.000");

  LabelMap f = fullscreen_metrics(100.0, 1280, 720);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f.begin().key(), "Resolução");
  // 1280 x 720 = 921,600 pixels; at 100 frames per second that is 92.16 million, shown without
  // decimals.
  EXPECT_EQ(f["Throughput de pixels"], "92 Mpixel/s");

  LabelMap t = textura_metrics(100.0, 1280, 720);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t.begin().key(), "Textura");
  EXPECT_EQ(t["Textura"], "4096x4096 RGBA8 (64 MB)");
  // The layer count stays a JSON integer, unlike the formatted text beside it.
  EXPECT_TRUE(t["Camadas por frame"].is_number_integer());
  EXPECT_EQ(t["Camadas por frame"], 16);
  // The 92.16 million pixels per second are multiplied by 16 layers: about 1.4746 billion, shown
  // as 1.47.
  EXPECT_EQ(t["Fill rate (texturizado)"], "1.47 Gpixel/s");
}

TEST(Geometria, RefusesATriangleCountNoDrawCanTake) {
  // Zero, a negative and a huge count. Two billion triangles need six billion vertices, more than
  // the 32-bit count of a GL draw call holds.
  for (std::int64_t base : {std::int64_t{0}, std::int64_t{-5}, std::int64_t{2000000000}}) {
    SessionConfig cfg;
    cfg.triangles = base;
    Control control;
    Env env(cfg, nullptr, control, nullptr, nullptr);  // refused before any GL call
    try {
      test_geometria(env, 1.0);
      // FAIL returns from the test instead of throwing, so the handler below cannot swallow it.
      FAIL() << base;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("Número de triângulos inválido"), std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace orv
