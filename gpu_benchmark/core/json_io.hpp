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

// Deepest nesting of arrays and objects parse_json accepts. Our files are a
// handful of levels deep.
inline constexpr int MAX_JSON_DEPTH = 256;

// Pieces of the one-line format, for writers that produce it straight from
// typed records (no document tree for long lists): a quoted string, a
// number (NaN and the infinities as the bare tokens), any value.
void append_json_string(std::string& out, std::string_view s);
void append_json_number(std::string& out, double d);
void append_json(std::string& out, const Json& j);

// Parses JSON text, accepting NaN/Infinity/-Infinity tokens outside strings
// (they read back as NaN and +/- infinity). Throws
// nlohmann::json::parse_error on broken input and on input nested deeper
// than MAX_JSON_DEPTH.
Json parse_json(std::string_view text);

// Same, never throwing: nullopt for broken input.
std::optional<Json> try_parse_json(std::string_view text);

// The event of a line of a worker's output ("@@" and one JSON object whose
// "type" is a text), or nullopt when the line is plain output.
std::optional<Json> parse_event_line(std::string_view line);
// A field of an event as text: a string as it is, another value in its JSON
// form, "" when absent or null.
std::string event_text(const Json& ev, const char* key);

// Reads and parses a file; nullopt when it is missing, unreadable or broken.
std::optional<Json> read_json_file(const std::filesystem::path& path);

// Writes text to a file in one piece (write to a temporary, then rename),
// so a crash never leaves a half-written file. Throws std::runtime_error
// with a Portuguese message on failure.
void write_text_file(const std::filesystem::path& path, std::string_view text);

}  // namespace orv
