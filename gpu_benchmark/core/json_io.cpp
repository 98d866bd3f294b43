#include "core/json_io.hpp"

#include "core/util.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orv {
namespace {

void dump_string(std::string& out, const std::string& s) {
  // nlohmann's own escaping keeps UTF-8 as is (ensure_ascii off) and
  // replaces invalid bytes instead of throwing.
  out += Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void dump_number(std::string& out, const Json& j) {
  if (j.is_number_float()) {
    double d = j.get<double>();
    if (std::isnan(d)) { out += "NaN"; return; }
    if (std::isinf(d)) { out += d > 0 ? "Infinity" : "-Infinity"; return; }
  }
  out += j.dump();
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

}  // namespace

std::string dump_json(const Json& j, int indent) {
  std::string out;
  dump_rec(out, j, indent, 0);
  return out;
}

Json parse_json(std::string_view text) {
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

std::optional<Json> read_json_file(const std::string& path) {
  std::ifstream in(utf8_path(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  // A byte-order mark is not JSON; tolerate one left by an editor.
  if (s.size() >= 3 && s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
  return try_parse_json(s);
}

void write_text_file(const std::string& path, std::string_view text) {
  namespace fs = std::filesystem;
  fs::path target = utf8_path(path);
  fs::path tmp = target;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("não foi possível criar " + tmp.string());
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) throw std::runtime_error("falha ao gravar " + tmp.string() + " (disco cheio?)");
  }
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw std::runtime_error("não foi possível gravar " + target.string());
  }
}

}  // namespace orv
