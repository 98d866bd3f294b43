// The game scene and the game test on a real (llvmpipe) window at level
// "normal", with the card's VRAM set so that the texture pool is absent or
// present. Few cases on purpose: every process compiles the big scene
// shaders again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/json_io.hpp"
#include "loads/game/game_scene.hpp"
#include "loads/game/jogo.hpp"
#include "render/env.hpp"
#include "render/window.hpp"

namespace orv {
namespace {

class GameGl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gl_ = create_gl(160, 90); }
  static void TearDownTestSuite() { close_gl(gl_.win); }

  void SetUp() override {
    log_path_ = std::filesystem::temp_directory_path() /
                (std::string("orv_game_gl_") +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
    std::filesystem::remove(log_path_);
    logger_ = std::make_unique<Logger>(log_path_);
  }
  void TearDown() override {
    env_.reset();
    logger_.reset();
    std::filesystem::remove(log_path_);
  }

  Env& make_env(std::int64_t vram_mb, const char* level = "normal") {
    SessionConfig cfg;
    cfg.intensity = level;
    cfg.hud = false;
    cfg.verify_every = 0.5;
    env_ = std::make_unique<Env>(cfg, [](const Json&) {}, control_, nullptr, logger_.get());
    env_->attach(gl_.win, gl_.ctx);
    env_->vram_total_mb = vram_mb;
    env_->begin_test();
    return *env_;
  }
  std::string log_text() const {
    std::ifstream in(log_path_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static GlWindow gl_;
  Control control_;
  std::filesystem::path log_path_;
  std::unique_ptr<Logger> logger_;
  std::unique_ptr<Env> env_;
};
GlWindow GameGl::gl_;

// Plenty of free RAM, whatever the machine running the tests has.
std::optional<std::int64_t> plenty() { return 16000; }

TEST_F(GameGl, SmallCardRunsWithoutPoolAndReportsEverything) {
  Env& env = make_env(2048);
  const TestOutput out = test_jogo(env, 1.5, plenty);

  ASSERT_TRUE(out.fps.has_value());
  EXPECT_GT(out.fps->frames, 0);
  EXPECT_EQ(out.series_label, "FPS");
  const std::vector<std::string> labels = {
      "Qualidade da cena", "Resolução da janela", "Resolução interna (supersampling)",
      "Triângulos por quadro", "Mapa de sombras", "Anti-aliasing (MSAA)",
      "Pool de texturas na VRAM", "Streaming de texturas por quadro", "Ciclo de carga",
      "Luzes dinâmicas", "Partículas", "Pós-processamento", "Tempo de quadro (média / 1% pior)"};
  std::vector<std::string> keys;
  for (auto it = out.metrics.begin(); it != out.metrics.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, labels);
  EXPECT_EQ(out.metrics["Qualidade da cena"], "Normal");
  EXPECT_EQ(out.metrics["Resolução da janela"], "160x90");
  EXPECT_EQ(out.metrics["Resolução interna (supersampling)"], "160x90 (1.00x)");
  EXPECT_EQ(out.metrics["Triângulos por quadro"], "379.204 (sombra + cena)");
  EXPECT_EQ(out.metrics["Mapa de sombras"], "2048x2048 com filtro 5x5");
  EXPECT_EQ(out.metrics["Pool de texturas na VRAM"], "indisponível");
  // The stream texture exists even without a pool (it just is not fed).
  EXPECT_EQ(out.metrics["Streaming de texturas por quadro"], "1 MB");
  EXPECT_EQ(out.metrics["Ciclo de carga"],
            "10 s pesado / 2 s leve (transientes de clock e potência)");
  EXPECT_EQ(out.metrics["Luzes dinâmicas"], 6);
  EXPECT_EQ(out.metrics["Partículas"], "6.000");
  const std::string msaa = out.metrics["Anti-aliasing (MSAA)"];
  EXPECT_TRUE(msaa == "4x" || msaa == "indisponível") << msaa;
  ASSERT_TRUE(out.info.has_value());
  EXPECT_EQ(*out.info, std::vector<std::string>{GAME_INFO});

  // Frame checks only: no pool samples to compare.
  ASSERT_TRUE(out.verificacao.has_value());
  EXPECT_GE(out.verificacao->checks, 1);
  EXPECT_EQ(out.verificacao->erros, 0);
  EXPECT_EQ(out.verificacao->detector_comprovado, true);
  EXPECT_EQ(out.errors, 0);
  for (const auto& w : out.warnings)
    EXPECT_EQ(w.find("não determinística"), std::string::npos) << w;
  // The scene was released: nothing is left bound to the window.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // Level "maxima" asks for 8 samples and a 1.5x scale. With a limit no
  // frame can meet, calibration steps the scale down to 1 and logs each
  // step; llvmpipe offers 4 samples at most, so the targets fall back.
  Env& big = make_env(2048, "maxima");
  GameScene scene(big, plenty);
  scene.fit_budget();
  EXPECT_DOUBLE_EQ(scene.scale, 1.5);
  scene.calibrate(0.0);
  EXPECT_DOUBLE_EQ(scene.scale, 1.0);
  const std::string log = log_text();
  EXPECT_NE(log.find("escala de renderização reduzida para 1.25x."), std::string::npos) << log;
  EXPECT_NE(log.find("escala de renderização reduzida para 1.00x."), std::string::npos) << log;
  EXPECT_NE(log.find("Simulação de jogo: quadro de "), std::string::npos);
  GLint max_samples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
  if (max_samples < 8) {
    EXPECT_EQ(scene.msaa, 4);
  }
  // One cached set: the window's internal size at the final scale.
  EXPECT_EQ(scene.sizes.size(), 1u);
  EXPECT_EQ(scene.sizes.count({160, 90}), 1u);
  scene.release();
}

TEST_F(GameGl, PoolIsSampledVerifiedAndACorruptedLayerIsNamed) {
  Env& env = make_env(4000);  // room for one 512 MB array at "normal"

  {
    // Little free RAM: the pool stops before its first array.
    GameScene low(env, [] { return std::optional<std::int64_t>(1500); });
    low.fit_budget();
    low.build_pool();
    EXPECT_TRUE(low.pool.empty());
    EXPECT_NE(log_text().find(
                  "Simulação de jogo: pool de texturas limitado a 0 MB (pouca RAM livre no PC)."),
              std::string::npos);
  }

  GameScene scene(env, plenty);
  scene.fit_budget();
  scene.build_pool();
  ASSERT_EQ(scene.pool.size(), 1u);
  EXPECT_EQ(scene.pool_mb, 512);
  ASSERT_NE(scene.stream, 0u);

  // Instancing: a fixed, small number of draw calls per ordinary frame.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  scene.render(0.25);
  EXPECT_EQ(scene.draw_calls, 13);
  EXPECT_EQ(scene.frame_i, 1);
  const int msaa_before = scene.msaa;

  DrawFn draw = [&](double t, std::optional<Resolution> res) {
    if (res)
      scene.render(t, std::make_pair(static_cast<int>(res->w), static_cast<int>(res->h)));
    else
      scene.render(t);
  };
  GameVerifier ver(env, draw, scene);
  ver.init_reference();
  // The verification frame leaves the frame counter and the window's sample
  // count alone, and repeats exactly.
  EXPECT_EQ(scene.frame_i, 1);
  EXPECT_EQ(scene.msaa, msaa_before);
  EXPECT_TRUE(ver.enabled) << ver.note.value_or("");
  EXPECT_EQ(scene.pool_ref.size(), 128u);
  EXPECT_EQ(ver.detector, true) << "the frame's and the pool's detectors";
  {
    // A pool sample that reads back the same whatever the texture holds:
    // its detector misses the planted bit while the frame's catches it.
    GameVerifier blind(env, draw, scene);
    const std::size_t pool_bytes = std::size_t{POOL_CHECK_SIZE} * POOL_CHECK_SIZE * 3;
    blind.readback_hook = [&](std::vector<std::uint8_t>& px) {
      if (px.size() == pool_bytes) std::fill(px.begin(), px.end(), 0);
    };
    blind.init_reference();
    EXPECT_EQ(blind.detector, false);
    ASSERT_EQ(blind.errors.size(), 1u);
    EXPECT_EQ(blind.errors[0].detalhe, VerifyLog::DETAIL_DETECTOR_BLIND);
    blind.release();
    scene.pool_reference();
  }

  // Ordinary frames in between stream rows and rotate the arrays; the
  // verification frame does not depend on them.
  scene.render(0.5);
  scene.render(0.75);
  EXPECT_TRUE(ver.check());
  EXPECT_EQ(ver.checks, 1 + 24);
  EXPECT_EQ(ver.count, 0);

  // Overwrite the layer of the next pool sample with other data.
  const std::size_t next = next_pool_cursor(scene.pool_cursor, scene.pool_ref.size());
  const PoolKey key = scene.pool_ref[next].first;
  std::vector<std::uint8_t> junk(static_cast<std::size_t>(POOL_DIM) * POOL_DIM * 4, 0x5A);
  glBindTexture(GL_TEXTURE_2D_ARRAY, scene.pool[static_cast<std::size_t>(key.ai)].id());
  glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, key.layer, POOL_DIM, POOL_DIM, 1, GL_RGBA,
                  GL_UNSIGNED_BYTE, junk.data());
  glBindTexture(GL_TEXTURE_2D_ARRAY, 0);

  EXPECT_FALSE(ver.check());
  EXPECT_EQ(ver.checks, 2 * (1 + 24));
  std::vector<std::string> details;
  for (const auto& f : ver.errors) details.push_back(f.detalhe);
  // The sample names its array and layer. The verification frame samples
  // the first arrays too, so the frame check may catch the damage as well.
  EXPECT_NE(std::find(details.begin(), details.end(), pool_failure_text(key.ai, key.layer)),
            details.end());
  for (const auto& d : details)
    EXPECT_TRUE(d == pool_failure_text(key.ai, key.layer) || d == FrameVerifier::DETAIL_DIVERGED)
        << d;
  EXPECT_NE(log_text().find("ERRO DE VERIFICAÇÃO: " + pool_failure_text(key.ai, key.layer)),
            std::string::npos);
  ver.release();
  scene.release();
  EXPECT_TRUE(scene.objs.empty());
  EXPECT_TRUE(scene.pool.empty());

  // The whole test with the pool present.
  env.begin_test();
  const TestOutput out = test_jogo(env, 1.5, plenty);
  EXPECT_EQ(out.metrics["Pool de texturas na VRAM"], "512 MB (1 blocos, 4 leituras por pixel)");
  ASSERT_TRUE(out.verificacao.has_value());
  EXPECT_GE(out.verificacao->checks, 1 + 24);
  EXPECT_EQ(out.verificacao->erros, 0);
  EXPECT_EQ(out.errors, 0);
}

}  // namespace
}  // namespace orv
