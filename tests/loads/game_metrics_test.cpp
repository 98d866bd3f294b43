// What the game test reports: the thirteen metrics and the low-FPS warning.
#include <gtest/gtest.h>

#include "loads/game/jogo.hpp"

namespace orv {
namespace {

// Baseline that the tests copy and then alter field by field. The figures agree with each other:
// five arrays of 512 MB make the 2560 MB pool.
GameFigures alta_720p() {
  GameFigures g;
  g.level = "alta";
  g.fw = 1280;
  g.fh = 720;
  g.scale = 1.0;
  // Triangles of one pass. The report counts the shadow pass too, so 379202 becomes 758.404.
  g.triangles = 379202;
  g.shadow_size = 3072;
  // A radius around the centre texel: 2 gives a 2 * 2 + 1 = 5x5 filter, 4 gives 9x9.
  g.pcf = 2;
  g.msaa = 4;
  g.pool_mb = 2560;
  g.pool_arrays = 5;
  g.has_stream = true;
  g.stream_rows = 256;
  g.heavy_s = 8;
  g.light_s = 2;
  g.nlights = 12;
  g.particles = 15000;
  return g;
}

// The mean frame time follows from avg, so avg must not be zero: 60 FPS gives 16.67 ms, shown as
// 16.7. The 99th percentile is fixed and does not follow avg.
FrameRate rate(double avg) {
  FrameRate f;
  f.frames = 100;
  f.avg = avg;
  f.frametime_avg_ms = 1000.0 / avg;
  f.frametime_p99_ms = 41.234;
  return f;
}

TEST(GameMetrics, LabelsOrderAndFormats) {
  const LabelMap m = game_metrics(alta_720p(), rate(60.0));
  const Json want = Json::parse(R"js({
    "Qualidade da cena": "Alta",
    "Resolução da janela": "1280x720",
    "Resolução interna (supersampling)": "1280x720 (1.00x)",
    "Triângulos por quadro": "758.404 (sombra + cena)",
    "Mapa de sombras": "3072x3072 com filtro 5x5",
    "Anti-aliasing (MSAA)": "4x",
    "Pool de texturas na VRAM": "2560 MB (5 blocos, 4 leituras por pixel)",
    "Streaming de texturas por quadro": "2 MB",
    "Ciclo de carga": "8 s pesado / 2 s leve (transientes de clock e potência)",
    "Luzes dinâmicas": 12,
    "Partículas": "15.000",
    "Pós-processamento": "bloom em 2 níveis + tone mapping ACES + vinheta",
    "Tempo de quadro (média / 1% pior)": "16.7 ms / 41.2 ms"
  })js");
  // Comparing the serialized text makes key order count, and keeps the light count a number rather
  // than a string.
  EXPECT_EQ(m.dump(), Json(want).dump());
}

TEST(GameMetrics, UnavailablePiecesAndSupersampling) {
  GameFigures g = alta_720p();
  g.level = "extrema";
  g.fw = 1366;
  g.fh = 768;
  g.scale = 1.75;
  g.msaa = 0;
  g.pool_arrays = 0;
  g.pool_mb = 0;
  g.has_stream = false;
  g.pcf = 4;
  g.shadow_size = 4096;
  const LabelMap m = game_metrics(g, std::nullopt);
  EXPECT_EQ(m["Qualidade da cena"], "Extrema");
  // 1366 * 1.75 is 2390.5, and the half pixel is dropped; 768 * 1.75 is exactly 1344.
  EXPECT_EQ(m["Resolução interna (supersampling)"], "2390x1344 (1.75x)");
  EXPECT_EQ(m["Mapa de sombras"], "4096x4096 com filtro 9x9");
  EXPECT_EQ(m["Anti-aliasing (MSAA)"], "indisponível");
  EXPECT_EQ(m["Pool de texturas na VRAM"], "indisponível");
  EXPECT_EQ(m["Streaming de texturas por quadro"], "indisponível");
  EXPECT_EQ(m["Tempo de quadro (média / 1% pior)"], "—");
  // The pool is still absent here: the streaming entry depends on has_stream alone. 1024 rows are
  // four times the baseline's 256, hence 8 MB instead of 2.
  g.has_stream = true;
  g.stream_rows = 1024;
  EXPECT_EQ(game_metrics(g, std::nullopt)["Streaming de texturas por quadro"], "8 MB");
}

TEST(GameMetrics, WarningBelowThirtyFps) {
  GameFigures g = alta_720p();
  g.level = "maxima";
  const auto w = game_fps_warning(g, rate(29.9));
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(*w,
            "Desempenho abaixo de 30 FPS em 1280x720 com a qualidade \"Máxima\"; para essa GPU, "
            "reduza a intensidade ou a resolução para comparar com um jogo real.");
  // The limit is strict: exactly 30 FPS gives no warning, and neither does a missing frame rate.
  EXPECT_FALSE(game_fps_warning(g, rate(30.0)).has_value());
  EXPECT_FALSE(game_fps_warning(g, std::nullopt).has_value());
  g.level = "turbo";  // unknown levels show as "Alta"
  EXPECT_NE(game_fps_warning(g, rate(10))->find("\"Alta\""), std::string::npos);
}

}  // namespace
}  // namespace orv
