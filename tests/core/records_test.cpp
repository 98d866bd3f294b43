#include <gtest/gtest.h>

#include "core/records.hpp"

using namespace orv;

TEST(Records, ResultRoundTripKeepsExtraKeysAndAbsentLists) {
  TestResult r;
  r.id = "init";
  r.nome = r.base_nome = "Inicialização do OpenGL";
  r.status = ST_FALHOU;
  r.erro = "linha 1\nlinha 2";
  r.series = {{0.5, 60.0}, {1.5, 59.0}};
  r.extra["gpu_extra"] = 7;
  Json j = r;
  EXPECT_FALSE(j.contains("info"));
  EXPECT_FALSE(j.contains("eventos"));
  EXPECT_EQ(j["series"][1], Json::array({1.5, 59.0}));
  TestResult back = j.get<TestResult>();
  EXPECT_EQ(back.erro, r.erro);
  EXPECT_FALSE(back.info);
  EXPECT_EQ(back.extra["gpu_extra"], 7);
  EXPECT_EQ(Json(back), j);
}

TEST(Records, DetectorProofWrittenOnlyWhenTried) {
  for (std::optional<bool> proof : {std::optional<bool>{}, std::optional<bool>{true},
                                    std::optional<bool>{false}}) {
    Verification v{3, 0, {}};
    v.detector_comprovado = proof;
    const Json j = v;
    EXPECT_EQ(j.contains("detector_comprovado"), proof.has_value());
    if (proof) {
      EXPECT_EQ(j["detector_comprovado"], *proof);
    }
    EXPECT_EQ(j.get<Verification>().detector_comprovado, proof);
  }
}

TEST(Records, SessionConfigDefaultsAndRequiredKeys) {
  Json j = {{"total_seconds", 60}, {"tests", Json::array({{{"id", "alu"}}})}, {"output", "/tmp/x"}};
  SessionConfig c = j.get<SessionConfig>();
  EXPECT_EQ(c.width, 1280);
  EXPECT_EQ(c.intensity, "alta");
  EXPECT_TRUE(c.verify);
  EXPECT_EQ(c.tests.at(0).weight, 1.0);
  EXPECT_FALSE(c.gpu);
  EXPECT_FALSE(c.stall_seconds);
  Json out = c;
  EXPECT_FALSE(out.contains("resume"));
  EXPECT_TRUE(out["gpu"].is_null());
  EXPECT_THROW((Json{{"tests", Json::array()}}.get<SessionConfig>()), std::runtime_error);
  c.resume_done = 3;
  EXPECT_EQ(Json(c)["resume"]["done"], 3);
}

TEST(Records, SampleKeepsNullsAndLostFlag) {
  SensorSample s;
  s.t = 1.25;
  s.v[0] = 65.0;
  s.lost = false;
  Json j = s;
  EXPECT_TRUE(j["hotspot"].is_null());
  EXPECT_FALSE(j.contains("lost"));
  auto back = j.get<SensorSample>();
  EXPECT_EQ(back.temp(), 65.0);
  EXPECT_FALSE(back[1]);
}
