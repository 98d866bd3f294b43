/*
 * Checks how the session's records turn into JSON and back: which keys are written or left out,
 * which defaults fill the gaps, and what numbers too large for their field become. Most tests
 * build a record or a JSON text, convert it, and look at both the raw keys and the record read
 * back. Ordinary numbers that do not fit fall back to a default, while counts of failures are
 * clamped.
 */
#include <gtest/gtest.h>

#include <climits>

#include "core/json_io.hpp"
#include "core/records.hpp"

#include <cstdint>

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
  // Writing the copy out again and comparing whole documents catches a field lost on the way that
  // the single checks above do not name.
  EXPECT_EQ(Json(back), j);
}

TEST(Records, DetectorProofWrittenOnlyWhenTried) {
  // Three states must stay apart: not tried, proved, and tried without proof. An empty optional
  // leaves the key out, so false is never confused with "not tried".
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
  // Only "tests" is given here; lacking the other keys of the first document, the read throws
  // instead of filling in defaults.
  EXPECT_THROW((Json{{"tests", Json::array()}}.get<SessionConfig>()), std::runtime_error);
  c.resume_done = 3;
  EXPECT_EQ(Json(c)["resume"]["done"], 3);
}

TEST(Records, SampleKeepsNullsAndLostFlag) {
  SensorSample s;
  s.t = 1.25;
  s[SensorColumn::temp] = 65.0;
  s.lost = false;
  Json j = s;
  // An unread column is written as an explicit null, while a false lost flag is not written.
  EXPECT_TRUE(j["hotspot"].is_null());
  EXPECT_FALSE(j.contains("lost"));
  auto back = j.get<SensorSample>();
  EXPECT_EQ(back.temp(), 65.0);
  EXPECT_FALSE(back[SensorColumn::hotspot]);
}

// Numbers a damaged or hostile file may hold where a whole number belongs:
// each gives the field's default (or no value), never a wrapped number.
TEST(Records, OutOfRangeNumbersGiveTheDefault) {
  struct Case {
    const char* value;
    int rounds, width;
    std::int64_t triangles;
  };
  // 3000000000 is too large for int but fits 64 bits, so only triangles keeps it.
  // 9223372036854775808 is one past the 64-bit maximum and gives the default, but its negative is
  // exactly INT64_MIN and is kept. Fractions are cut toward zero, so -2.9 gives -2.
  const Case cases[] = {
      {"1e300", 0, 1280, 300000},
      {"-1e300", 0, 1280, 300000},
      {"NaN", 0, 1280, 300000},
      {"Infinity", 0, 1280, 300000},
      {"-Infinity", 0, 1280, 300000},
      {"3000000000", 0, 1280, 3000000000},
      {"9223372036854775808", 0, 1280, 300000},
      {"-9223372036854775808", 0, 1280, INT64_MIN},
      {"2.9", 2, 2, 2},
      {"-2.9", -2, -2, -2},
  };
  for (const auto& c : cases) {
    const std::string v = c.value;
    // The same number goes into fields of different widths and defaults, so one row shows where
    // each limit lies.
    const std::string text = R"({"total_seconds": 60, "tests": [], "output": "x", "rounds": )" + v +
                             R"(, "width": )" + v + R"(, "triangles": )" + v + R"(, "resume": {"done": )" + v + "}}";
    SessionConfig cfg = parse_json(text).get<SessionConfig>();
    EXPECT_EQ(cfg.rounds, c.rounds) << v;
    EXPECT_EQ(cfg.width, c.width) << v;
    EXPECT_EQ(cfg.triangles, c.triangles) << v;
    EXPECT_EQ(cfg.resume_done, c.rounds) << v;

    GpuEntry g = parse_json(R"({"name": "x", "vram_mb": )" + v + "}").get<GpuEntry>();
    // 300000 is the default of triangles and no row's input, so here it marks a value that did not
    // fit 64 bits.
    if (c.triangles == 300000) {
      EXPECT_FALSE(g.vram_mb) << v;
    } else {
      EXPECT_EQ(g.vram_mb, c.triangles) << v;
    }
    TestResult r = parse_json(R"({"id": "alu", "round": )" + v + R"(, "fps": {"frames": )" + v + "}}").get<TestResult>();
    // A round defaults to 1 instead of 0, so a 0 in the table, which means "did not fit", is
    // expected as 1.
    EXPECT_EQ(r.round, c.rounds == 0 ? 1 : c.rounds) << v;
    EXPECT_EQ(r.fps->frames, c.triangles == 300000 ? 0 : c.triangles) << v;
  }
}

// A damaged count of failures still reads as failures: clamped, never the
// default of none.
TEST(Records, OutOfRangeCountsOfFailuresAreClamped) {
  const Verification v = parse_json(R"({"checks": 3, "erros": 1e300})").get<Verification>();
  EXPECT_EQ(v.erros, INT64_MAX);
  const Summary s =
      parse_json(R"({"veredito": "REPROVADO", "falhou": 1e12, "erros_verif": 1e300})").get<Summary>();
  // 1e12 would fit 64 bits, but falhou is held to the int range, so it stops at INT_MAX;
  // erros_verif stops at INT64_MAX.
  EXPECT_EQ(s.falhou, INT_MAX);
  EXPECT_EQ(s.erros_verif, INT64_MAX);
  const SensorStats st = parse_json(R"({"samples": 4, "sensor_lost": 1e300})").get<SensorStats>();
  EXPECT_EQ(st.sensor_lost, INT_MAX);
  // What the program writes reads back as it was.
  EXPECT_EQ(parse_json(R"({"erros": 7})").get<Verification>().erros, 7);
}
