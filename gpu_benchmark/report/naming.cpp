/*
 * Settles the names, contact details and logo that a report uses. Built-in values are overlaid
 * with the "empresa" object of the user's config file, which is read from disk at each lookup, so
 * no cached copy can go stale. safe_name reduces free text to a path component, on which
 * report_base and unique_folder build, while find_report goes the other way, from a folder to its
 * HTML file. logo_path picks an image and logo_data_uri turns its bytes into text for the page.
 */
#include "report/naming.hpp"

#include <fstream>
#include <sstream>

#include "core/regex.hpp"
#include "core/util.hpp"
#include "platform/process.hpp"

namespace orv {
namespace fs = std::filesystem;

namespace {

// Built-in identity: plainly fictitious placeholders; a shop puts its own
// values in ~/.gpu_benchmark_suite/config.json under "empresa".
Json builtin_identity() {
  Json e = Json::object();
  e["nome"] = "Assistência Técnica Exemplo";
  e["cnpj"] = "00.000.000/0000-00";
  e["endereco"] = "Rua Exemplo, 123 — Centro — Cidade/UF";
  e["email"] = "contato@exemplo.com.br";
  e["fone"] = "(00) 0000-0000";
  e["responsavel"] = "Técnico Responsável";
  e["logo"] = "logo.png";
  return e;
}

// Customer-contact settings, overridable by the same file (same object).
const char* const DEFAULT_CONTATO_EMAIL = "atendimento@exemplo.com.br";
const char* const DEFAULT_CONTATO_FONE = "(00) 00000-0000";
const char* const DEFAULT_WHATSAPP_URL =
    "https://wa.me/5500000000000?text=Ol%C3%A1%2C%20preciso%20de%20ajuda%20com%20o%20teste%20da%20placa%20de%20v%C3%ADdeo";

// A missing file, a root that is not an object or an absent or mistyped "empresa" all end in an
// empty object, so callers simply find no overrides.
Json override_object() {
  auto j = read_json_file((home_dir() / ".gpu_benchmark_suite" / "config.json"));
  if (!j || !j->is_object()) return Json::object();
  auto it = j->find("empresa");
  if (it == j->end() || !it->is_object()) return Json::object();
  return *it;
}

// An empty or non-text setting counts as unset and yields `def`.
std::string override_text(const char* key, const char* def) {
  Json o = override_object();
  auto it = o.find(key);
  if (it != o.end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
  return def;
}

// Null, zero and false become empty text, so safe_name treats them as no name at all; 1234 gives
// "1234".
std::string text_of(const Json& v) {
  if (v.is_null()) return "";
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer() || v.is_number_unsigned()) return v.get<long long>() == 0 ? "" : v.dump();
  if (v.is_number_float()) return v.get<double>() == 0 ? "" : v.dump();
  if (v.is_boolean()) return v.get<bool>() ? "True" : "";
  return v.dump();
}

}  // namespace

std::string safe_name(std::string_view text) {
  static const Regex not_word(R"([^\w\-]+)", false);
  // A whole run of other characters becomes one underscore: "12 / 34" gives "12_34".
  std::string s = not_word.replace_all(trim(text), "_");
  // Cut at 40 characters (not bytes), never inside a UTF-8 sequence.
  std::size_t chars = 0, i = 0;
  while (i < s.size() && chars < 40) {
    // Takes one lead byte, then its continuation bytes (10xxxxxx), so "ç" counts as one character
    // though it is two bytes.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  s.resize(i);
  // Trimmed after the cut, which may itself have left an underscore at the end. Text of
  // underscores alone gives an empty name.
  std::size_t a = s.find_first_not_of('_');
  if (a == std::string::npos) return "";
  std::size_t b = s.find_last_not_of('_');
  return s.substr(a, b - a + 1);
}

std::string safe_name(const Json& value) { return safe_name(std::string_view(text_of(value))); }

// Number "123" and customer "Loja" give "123_Loja". Fields that are absent or reduce to nothing
// are skipped, without a stray underscore.
std::string report_base(const ServiceOrder* os) {
  std::vector<std::string> parts;
  if (os) {
    for (const auto* f : {&os->numero, &os->cliente}) {
      if (*f) {
        std::string s = safe_name(std::string_view(**f));
        if (!s.empty()) parts.push_back(s);
      }
    }
  }
  return parts.empty() ? "relatorio" : join(parts, "_");
}

fs::path unique_folder(const fs::path& parent, const std::string& numero, const std::string& fallback) {
  std::string name = safe_name(std::string_view(numero));
  if (name.empty()) name = fallback;
  if (name.empty()) name = "relatorio_gpu";
  // A name is taken only if it is a directory with something in it, so an empty folder is reused.
  auto occupied = [](const fs::path& p) {
    std::error_code ec;
    if (!fs::is_directory(p, ec)) return false;
    return fs::directory_iterator(p, ec) != fs::directory_iterator();
  };
  fs::path cand = parent / utf8_path(name);
  // Tries name, name_2, name_3 and so on. It only picks the path and creates nothing.
  for (int n = 2; occupied(cand); ++n) cand = parent / utf8_path(name + "_" + std::to_string(n));
  return cand;
}

std::pair<fs::path, std::string> find_report(const fs::path& folder) {
  std::string base = "relatorio";
  if (auto j = read_json_file((folder / "resultados.json")); j && j->is_object()) {
    auto m = j->find("meta");
    if (m != j->end() && m->is_object()) {
      auto a = m->find("arquivo");
      if (a != m->end() && a->is_string() && !a->get<std::string>().empty()) base = a->get<std::string>();
    }
  }
  fs::path html = folder / utf8_path(base + ".html");
  std::error_code ec;
  // The recorded name may no longer match the file, so the first .html met in the folder is taken
  // instead, in no guaranteed order. If there is none, the path returned does not exist, and the
  // caller has to check.
  if (!fs::exists(html, ec)) {
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      std::string name = path_utf8(e.path().filename());
      if (name.size() > 5 && lower_ascii(name.substr(name.size() - 5)) == ".html") {
        html = e.path();
        base = name.substr(0, name.size() - 5);
        break;
      }
    }
  }
  return {html, base};
}

Json empresa() {
  Json e = builtin_identity();
  Json o = override_object();
  // Copies every key whatever its type or content, empty text included, unlike override_text.
  // Readers must check types, as logo_path does.
  for (auto it = o.begin(); it != o.end(); ++it) e[it.key()] = it.value();
  return e;
}

std::string contato_email() { return override_text("contato_email", DEFAULT_CONTATO_EMAIL); }
std::string contato_fone() { return override_text("contato_fone", DEFAULT_CONTATO_FONE); }
std::string whatsapp_url() { return override_text("whatsapp_url", DEFAULT_WHATSAPP_URL); }

std::optional<fs::path> logo_path(const Json* identity) {
  Json id = identity ? *identity : empresa();
  std::string logo;
  if (auto it = id.find("logo"); it != id.end() && it->is_string()) logo = it->get<std::string>();
  if (logo.empty()) logo = "logo.png";

  std::vector<fs::path> folders;
  fs::path exe = exe_path();
  if (!exe.empty()) {
    folders.push_back(exe.parent_path());
    folders.push_back(exe.parent_path() / "assets");
  }
#ifdef ORV_ASSETS_DIR
  folders.push_back(fs::path(ORV_ASSETS_DIR));
#endif
  std::error_code ec;
  folders.push_back(fs::current_path(ec));

  fs::path logo_p = utf8_path(logo);
  if (logo_p.is_absolute()) {
    if (fs::is_regular_file(logo_p, ec)) return logo_p;
  }
  // Folder order outranks name order: a default logo beside the program wins over the configured
  // name in a later folder.
  for (const auto& dir : folders) {
    if (dir.empty()) continue;
    for (const fs::path& name : {logo_p, fs::path("Logo4.png"), fs::path("logo.png")}) {
      // Joining a folder with an absolute path gives just that absolute path, which was already
      // tried above.
      if (name.is_absolute()) continue;
      fs::path cand = dir / name;
      if (fs::is_regular_file(cand, ec)) return cand;
    }
  }
  return std::nullopt;
}

std::string base64_encode(std::string_view in) {
  static const char* tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters per started group of three bytes: 4 bytes need 8.
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    out += tbl[(v >> 18) & 63];
    out += tbl[(v >> 12) & 63];
    out += tbl[(v >> 6) & 63];
    out += tbl[v & 63];
  }
  // One byte left over gives two characters and "==", two give three and "=": "M" becomes "TQ==",
  // "Ma" becomes "TWE=".
  if (i < in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += tbl[(v >> 18) & 63];
    out += tbl[(v >> 12) & 63];
    out += i + 1 < in.size() ? tbl[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> logo_data_uri(const Json* identity) {
  auto p = logo_path(identity);
  if (!p) return std::nullopt;
  // Binary mode keeps Windows from translating line-end bytes inside the image.
  std::ifstream in(*p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return "data:image/png;base64," + base64_encode(ss.str());
}

}  // namespace orv
