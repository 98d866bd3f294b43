#pragma once
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

using Json = nlohmann::ordered_json;

// Serialises like Python's json.dumps with ensure_ascii off: ", " and ": "
// between items on one line (indent < 0), or indented by `indent` spaces.
// Non-finite numbers become the bare tokens NaN, Infinity and -Infinity,
// which parse_json accepts back.
std::string dump_json(const Json& j, int indent = -1);

// Parses JSON text, accepting NaN/Infinity/-Infinity tokens outside strings
// (they read back as NaN and +/- infinity). Throws
// nlohmann::json::parse_error on broken input.
Json parse_json(std::string_view text);

// Same, never throwing: nullopt for broken input.
std::optional<Json> try_parse_json(std::string_view text);

// Reads and parses a file; nullopt when it is missing, unreadable or broken.
std::optional<Json> read_json_file(const std::filesystem::path& path);

// Writes text to a file in one piece (write to a temporary, then rename),
// so a crash never leaves a half-written file. Throws std::runtime_error
// with a Portuguese message on failure.
void write_text_file(const std::filesystem::path& path, std::string_view text);

}  // namespace orv
