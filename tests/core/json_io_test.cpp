/*
 * Checks the JSON text layer by comparing exact output, reading it back and feeding it bad input.
 * It covers the one-line and indented layouts, the NaN and Infinity tokens that standard JSON
 * lacks, the nesting limit, and the writers for single strings and numbers, which are held against
 * the library's own dump.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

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
  // The key inserted first still comes first after reading back; an object sorted by key would
  // start with "a".
  EXPECT_EQ(back.begin().key(), "nome");
}

TEST(JsonIo, TokensInsideStringsAreLeftAlone) {
  // The same word appears quoted and bare, and just the bare one may become a number.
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
  // The try_ form and the file reader report failure through an empty result, where parse_json
  // throws.
  EXPECT_FALSE(try_parse_json("{\"a\": [1, 2"));
  EXPECT_FALSE(read_json_file("/nonexistent/file.json"));
}

TEST(JsonIo, NestingBeyondTheLimitIsRefused) {
  // Wraps the inner text in the given number of bracket pairs: nested(2, "NaN") is [[NaN]].
  auto nested = [](int depth, const std::string& inner = "") {
    return std::string(static_cast<std::size_t>(depth), '[') + inner + std::string(static_cast<std::size_t>(depth), ']');
  };
  EXPECT_TRUE(try_parse_json(nested(MAX_JSON_DEPTH)));
  EXPECT_TRUE(try_parse_json(nested(MAX_JSON_DEPTH, "NaN")));
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(try_parse_json("[\"" + nested(100000) + "\\\"[[[\"]"));
  // Deep enough to overflow the stack when walked, with or without the
  // special tokens that take the slower path.
  EXPECT_FALSE(try_parse_json(nested(MAX_JSON_DEPTH + 1)));
  EXPECT_FALSE(try_parse_json(nested(200000)));
  EXPECT_FALSE(try_parse_json(nested(200000, "NaN")));
  EXPECT_FALSE(try_parse_json(std::string(200000, '{')));
  EXPECT_THROW(parse_json(nested(200000)), Json::parse_error);

  // The process id in the name keeps test processes that run at the same time from sharing the
  // file.
  const auto path = std::filesystem::temp_directory_path() / ("orv_deep_" + std::to_string(::getpid()) + ".json");
  write_text_file(path, "{\"results\": " + nested(200000) + "}");
  EXPECT_FALSE(read_json_file(path));
  std::filesystem::remove(path);
}

// The writer's own fast paths give the library's text exactly.
TEST(JsonIo, PiecesMatchTheLibrary) {
  // Escapes, control characters, multi-byte text and invalid UTF-8. The explicit length of 10
  // keeps the last string from ending at its NUL.
  const std::string texts[] = {"", "plain ASCII text 123", "aspas \" e barra \\", "tab\tnova\nlinha\r\x01\x1f",
                               "DEL \x7f", "ção ü 漢 \xF0\x9F\x8E\xAE", "inválido \xC3\x28 \xFF \xED\xA0\x80 fim",
                               std::string("nul \0 meio", 10)};
  for (const auto& s : texts) {
    std::string out;
    append_json_string(out, s);
    // The replace handler writes U+FFFD for invalid bytes; the library's default handler would
    // throw on them.
    EXPECT_EQ(out, Json(s).dump(-1, ' ', false, Json::error_handler_t::replace)) << s;
  }
  // Includes 5e-324, the smallest subnormal, and 2^53 + 1, which rounds to 2^53 as a double.
  const double numbers[] = {0.0, -0.0, 1.0, -1.5, 60.0, 0.1, 1.0 / 3, 1e300, -1e-300, 5e-324, 1e21, 1e15, 1e16,
                            123456789012345678.0, 2.5e-7, 9007199254740993.0, 1.7976931348623157e308};
  for (double d : numbers) {
    std::string out;
    append_json_number(out, d);
    EXPECT_EQ(out, Json(d).dump()) << d;
  }
  // The last value fits just the unsigned type; handled as signed it would print as -1.
  Json ints = Json::array({0, -1, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max()});
  EXPECT_EQ(dump_json(ints), "[0, -1, -9223372036854775808, 18446744073709551615]");
}
