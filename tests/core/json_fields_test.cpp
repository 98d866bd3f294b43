/*
 * Runs the tolerant JSON field readers against one shared document and pins what each gives back
 * for a value that is missing, null, of another type or out of range. Nearly every check names a
 * key of DOC, so editing that literal can change the outcome of all three tests.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/json_fields.hpp"

namespace orv {
namespace {

// The bare NaN is not standard JSON, so the "nan" case relies on parse_json accepting it. DOC is
// built before any test starts.
const Json DOC = parse_json(R"({"s": "texto", "n": 42, "f": 2.75, "big": 1e300, "neg": -1e300, "nan": NaN,
  "t": true, "z": 0, "nul": null, "o": {"a": 1},
  "list": ["a", 3, null, "b"]})");

TEST(JsonFields, TextKeepsNonStringsAsTheirJsonWhileStringReadingDropsThem) {
  EXPECT_EQ(json_text_or(DOC, "s"), "texto");
  EXPECT_EQ(json_text_or(DOC, "n"), "42");
  EXPECT_EQ(json_text_or(DOC, "o"), R"({"a":1})");
  EXPECT_EQ(json_text_or(DOC, "nul", "padrão"), "padrão");
  EXPECT_EQ(json_text_or(DOC, "ausente", "padrão"), "padrão");
  EXPECT_EQ(json_opt_text(DOC, "nul"), std::nullopt);
  EXPECT_EQ(json_string_or_empty(DOC, "s"), "texto");
  EXPECT_EQ(json_string_or_empty(DOC, "n"), "");
  // Inside a list a null becomes the text "null", whereas a null field takes the default.
  EXPECT_EQ(json_text_list(DOC, "list"), (std::vector<std::string>{"a", "3", "null", "b"}));
  EXPECT_EQ(json_string_list(DOC, "list"), (std::vector<std::string>{"a", "b"}));
  // Not an object at all: every reading is its default.
  EXPECT_EQ(json_field(Json::array({1}), "s"), nullptr);
  EXPECT_EQ(json_text_or(Json("x"), "s", "d"), "d");
}

// A setting that does not fit falls back to its default; a count of faults
// is clamped, so a damaged count never reads as none.
TEST(JsonFields, OutOfRangeNumbersDefaultAsSettingsAndClampAsCounts) {
  struct Case {
    const char* key;
    int as_setting;
    std::int64_t as_count;
  };
  const Case cases[] = {
      {"n", 42, 42},
      {"f", 2, 2},
      {"big", 7, std::numeric_limits<std::int64_t>::max()},
      {"neg", 7, std::numeric_limits<std::int64_t>::min()},
      {"nan", 7, 0},
      {"s", 7, 0},
      {"ausente", 7, 0},
  };
  for (const auto& c : cases) {
    // The fallback 7 is held by no key, so getting 7 proves the default was used: 2.75 is cut to
    // 2, but 1e300 fits no int.
    EXPECT_EQ(json_int_or(DOC, c.key, 7), c.as_setting) << c.key;
    EXPECT_EQ(json_count(DOC, c.key), c.as_count) << c.key;
  }
  EXPECT_EQ(json_number_or(DOC, "f"), 2.75);
  EXPECT_EQ(json_number_or(DOC, "s", -1), -1);
}

TEST(JsonFields, BooleansTakeNumbersOnlyWhereLenient) {
  EXPECT_TRUE(json_bool_or(DOC, "t", false));
  EXPECT_TRUE(json_bool_or(DOC, "n", false));
  EXPECT_FALSE(json_bool_or(DOC, "z", true));
  // "s" is neither a boolean nor a number, so its default stands.
  EXPECT_TRUE(json_bool_or(DOC, "s", true));
  EXPECT_EQ(json_opt_bool(DOC, "t"), true);
  EXPECT_EQ(json_opt_bool(DOC, "n"), std::nullopt);
}

}  // namespace
}  // namespace orv
