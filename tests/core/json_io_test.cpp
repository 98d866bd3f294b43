#include <gtest/gtest.h>

#include <cmath>

#include "core/json_io.hpp"

using namespace orv;

TEST(JsonIo, OneLineFormatKeepsOrderAccentsAndNonFiniteTokens) {
  Json j = Json::object();
  j["nome"] = "Simulação de jogo 3D";
  j["a"] = Json::array({1, 2.5});
  j["nan"] = NAN;
  j["inf"] = INFINITY;
  j["ninf"] = -INFINITY;
  j["vazio"] = Json::object();
  EXPECT_EQ(dump_json(j),
            R"({"nome": "Simulação de jogo 3D", "a": [1, 2.5], "nan": NaN, "inf": Infinity, "ninf": -Infinity, "vazio": {}})");
  Json back = parse_json(dump_json(j));
  EXPECT_TRUE(std::isnan(back["nan"].get<double>()));
  EXPECT_TRUE(std::isinf(back["inf"].get<double>()) && back["inf"].get<double>() > 0);
  EXPECT_TRUE(back["ninf"].get<double>() < 0 && std::isinf(back["ninf"].get<double>()));
  EXPECT_EQ(back.begin().key(), "nome");
}

TEST(JsonIo, TokensInsideStringsAreLeftAlone) {
  Json j = parse_json(R"({"t": "NaN e Infinity", "x": NaN})");
  EXPECT_EQ(j["t"], "NaN e Infinity");
  EXPECT_TRUE(std::isnan(j["x"].get<double>()));
}

TEST(JsonIo, IndentedFormat) {
  Json j = Json::object();
  j["a"] = 1;
  j["b"] = Json::array({"x"});
  EXPECT_EQ(dump_json(j, 2), "{\n  \"a\": 1,\n  \"b\": [\n    \"x\"\n  ]\n}");
}

TEST(JsonIo, BrokenInputGivesNothing) {
  EXPECT_FALSE(try_parse_json("{\"a\": [1, 2"));
  EXPECT_FALSE(read_json_file("/nonexistent/file.json"));
}
