#include "core/json_io.hpp"

#include "core/util.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orv {
namespace {

void dump_string(std::string& out, const std::string& s) { append_json_string(out, s); }

void dump_number(std::string& out, const Json& j) {
  if (j.is_number_float()) {
    append_json_number(out, j.get<double>());
    return;
  }
  char buf[24];
  auto r = j.is_number_unsigned() ? std::to_chars(buf, buf + sizeof buf, j.get<std::uint64_t>())
                                  : std::to_chars(buf, buf + sizeof buf, j.get<std::int64_t>());
  out.append(buf, r.ptr);
}

void dump_rec(std::string& out, const Json& j, int indent, int depth) {
  auto newline = [&](int d) {
    out += '\n';
    out.append(static_cast<std::size_t>(indent * d), ' ');
  };
  switch (j.type()) {
    case Json::value_t::object: {
      if (j.empty()) { out += "{}"; return; }
      out += '{';
      bool first = true;
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (!first) out += indent < 0 ? ", " : ",";
        first = false;
        if (indent >= 0) newline(depth + 1);
        dump_string(out, it.key());
        out += ": ";
        dump_rec(out, it.value(), indent, depth + 1);
      }
      if (indent >= 0) newline(depth);
      out += '}';
      return;
    }
    case Json::value_t::array: {
      if (j.empty()) { out += "[]"; return; }
      out += '[';
      bool first = true;
      for (const auto& v : j) {
        if (!first) out += indent < 0 ? ", " : ",";
        first = false;
        if (indent >= 0) newline(depth + 1);
        dump_rec(out, v, indent, depth + 1);
      }
      if (indent >= 0) newline(depth);
      out += ']';
      return;
    }
    case Json::value_t::string:
      dump_string(out, j.get_ref<const std::string&>());
      return;
    case Json::value_t::number_float:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      dump_number(out, j);
      return;
    default:
      out += j.dump();
  }
}

// Replaces the non-standard tokens outside strings by marker strings the
// strict parser takes; restore_tokens turns them back into numbers. The
// markers start with a NUL character, which no real text of ours holds.
const char* const k_nan = "\\u0000orv:NaN";
const char* const k_pinf = "\\u0000orv:+Inf";
const char* const k_ninf = "\\u0000orv:-Inf";
std::string normalise_tokens(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_str = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_str) {
      out += c;
      if (c == '\\' && i + 1 < text.size()) { out += text[++i]; }
      else if (c == '"') in_str = false;
      continue;
    }
    if (c == '"') { in_str = true; out += c; continue; }
    if (text.compare(i, 3, "NaN") == 0) { out += '"'; out += k_nan; out += '"'; i += 2; continue; }
    if (text.compare(i, 9, "-Infinity") == 0) { out += '"'; out += k_ninf; out += '"'; i += 8; continue; }
    if (text.compare(i, 8, "Infinity") == 0) { out += '"'; out += k_pinf; out += '"'; i += 7; continue; }
    out += c;
  }
  return out;
}

void restore_tokens(Json& j) {
  if (j.is_structured()) {
    for (auto& v : j) restore_tokens(v);
  } else if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (s.size() > 5 && s[0] == '\0' && s.compare(1, 4, "orv:") == 0) {
      if (s == std::string("\0orv:NaN", 8)) j = NAN;
      else if (s == std::string("\0orv:+Inf", 9)) j = INFINITY;
      else if (s == std::string("\0orv:-Inf", 9)) j = -INFINITY;
    }
  }
}

// Where the text's nesting first goes past MAX_JSON_DEPTH (brackets inside
// strings do not count), or nullopt.
std::optional<std::size_t> too_deep_at(std::string_view text) {
  int depth = 0;
  bool in_str = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_str) {
      if (c == '\\') ++i;
      else if (c == '"') in_str = false;
    } else if (c == '"') {
      in_str = true;
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_JSON_DEPTH) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  // Printable ASCII without quote or backslash is written as it is, which
  // is what the library's escaping would give; anything else goes through
  // the library, which keeps UTF-8 as is (ensure_ascii off) and replaces
  // invalid bytes instead of throwing.
  bool plain = true;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\') {
      plain = false;
      break;
    }
  }
  if (plain) {
    out += '"';
    out.append(s);
    out += '"';
    return;
  }
  out += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void append_json_number(std::string& out, double d) {
  if (std::isnan(d)) { out += "NaN"; return; }
  if (std::isinf(d)) { out += d > 0 ? "Infinity" : "-Infinity"; return; }
  // Whole numbers below 10^15 (most sensor readings) are the library's
  // digits followed by ".0"; zero keeps its sign ("-0.0").
  if (d != 0 && std::fabs(d) < 1e15 && d == std::trunc(d)) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(d));
    out.append(buf, r.ptr);
    out += ".0";
    return;
  }
  // The library's own shortest round-trip formatting, called directly: the
  // same digits and layout as its dump() ("60.0", "1e+300"), without a
  // document value around each number.
  char buf[64];
  char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, end);
}

void append_json(std::string& out, const Json& j) { dump_rec(out, j, -1, 0); }

std::string dump_json(const Json& j, int indent) {
  std::string out;
  dump_rec(out, j, indent, 0);
  return out;
}

Json parse_json(std::string_view text) {
  // The tree's copy, comparison and our own walks recurse once per level:
  // a hostile file nested a hundred thousand deep would end the program,
  // so it is refused before anything is built.
  if (auto at = too_deep_at(text))
    throw Json::parse_error::create(101, *at + 1,
                                    "nesting deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels", nullptr);
  // Fast path: most files carry no special token.
  bool special = text.find("NaN") != std::string_view::npos ||
                 text.find("Infinity") != std::string_view::npos;
  if (!special) return Json::parse(text.begin(), text.end());
  std::string norm = normalise_tokens(text);
  Json j = Json::parse(norm);
  restore_tokens(j);
  return j;
}

std::optional<Json> try_parse_json(std::string_view text) {
  try {
    return parse_json(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Json> read_json_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  // A byte-order mark is not JSON; tolerate one left by an editor.
  if (s.size() >= 3 && s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
  return try_parse_json(s);
}

void write_text_file(const std::filesystem::path& path, std::string_view text) {
  namespace fs = std::filesystem;
  const fs::path& target = path;
  fs::path tmp = target;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("não foi possível criar " + path_utf8(tmp));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code rm;
      fs::remove(tmp, rm);  // the old file stays whole; leave no half-written copy
      throw std::runtime_error("falha ao gravar " + path_utf8(tmp) + " (disco cheio?)");
    }
  }
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw std::runtime_error("não foi possível gravar " + path_utf8(target));
  }
}

std::optional<Json> parse_event_line(std::string_view line) {
  if (line.substr(0, 2) != "@@") return std::nullopt;
  auto j = try_parse_json(line.substr(2));
  if (!j || !j->is_object()) return std::nullopt;
  // Every reader dispatches on the type: an event without one as text is
  // no event, and is shown as the plain line it is.
  auto type = j->find("type");
  if (type == j->end() || !type->is_string()) return std::nullopt;
  return j;
}

std::string event_text(const Json& ev, const char* key) {
  auto it = ev.find(key);
  if (it == ev.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  return dump_json(*it);
}

}  // namespace orv
