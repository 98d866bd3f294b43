/*
 * Looks up one key of a JSON object and turns its value into a typed one. The lookups by key go
 * through json_field, and the value's type is tested before it is converted, so a wrong type ends
 * in a default, an empty result or nullopt. json_count alone takes the value itself, so its caller
 * does the lookup.
 */
#include "core/json_fields.hpp"

namespace orv {

const Json* json_field(const Json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  if (it == j.end()) return nullptr;
  // Points into `j` itself, so the result is good only while `j` lives and is not changed.
  return &*it;
}

std::string json_text_or(const Json& j, const char* key, std::string def) {
  return json_opt_text(j, key).value_or(std::move(def));
}

std::optional<std::string> json_opt_text(const Json& j, const char* key) {
  const Json* v = json_field(j, key);
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  // A stored 42 reads as "42" and true as "true".
  return v->dump();
}

std::string json_string_or_empty(const Json& j, const char* key) {
  const Json* v = json_field(j, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

std::vector<std::string> json_text_list(const Json& j, const char* key) {
  std::vector<std::string> out;
  const Json* v = json_field(j, key);
  if (!v || !v->is_array()) return out;
  for (const auto& e : *v) out.push_back(e.is_string() ? e.get<std::string>() : e.dump());
  return out;
}

std::vector<std::string> json_string_list(const Json& j, const char* key) {
  std::vector<std::string> out;
  const Json* v = json_field(j, key);
  if (!v || !v->is_array()) return out;
  // ["a", 5, "b"] gives two items here and three in json_text_list, where 5 becomes "5".
  for (const Json& e : *v)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

std::optional<double> json_opt_number(const Json& j, const char* key) {
  const Json* v = json_field(j, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::int64_t json_count(const Json& value) {
  if (!value.is_number()) return 0;
  if (value.is_number_integer()) return value.get<std::int64_t>();
  // A hand-edited or damaged file may hold 1e300 or NaN here.
  return clamped_int<std::int64_t>(value.get<double>());
}

bool json_bool_or(const Json& j, const char* key, bool def) {
  const Json* v = json_field(j, key);
  if (!v) return def;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0;
  // Null and text land here too: "false" in quotes gives `def`, not false.
  return def;
}

std::optional<bool> json_opt_bool(const Json& j, const char* key) {
  const Json* v = json_field(j, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

}  // namespace orv
