#include "session/os_intake.hpp"

#ifdef ORV_HAVE_POPPLER
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#endif

#include <memory>
#include <mutex>
#include <system_error>

#include "core/regex.hpp"
#include "core/util.hpp"

namespace orv {

namespace {

constexpr const char* NO_TEXT = "o PDF não tem texto selecionável (talvez seja imagem escaneada)";
constexpr const char* NO_FIELD =
    "texto lido, mas nenhum campo conhecido foi encontrado (formato diferente do modelo de OS)";

struct Pattern {
  const char* key;
  const char* rx;
};

// The shop's form: "Label: value", the technician's name under the
// signature line. The order number stands as a word of its own ("Danos na
// saída" holds no number), and a value starts on its label's line: an
// empty field must not take the next line.
const Pattern FORM[] = {
    {"numero", R"(\bN[°ºo\.]*\s*(?:da\s*)?OS\b\s*[:\-]?\s*([\w\-]+))"},
    {"cliente",
     R"((?:Nome|Cliente)\s*:[ \t]*(.+?)\s*(?:-\s*CPF|CPF|CNPJ|[-–,;/|]?\s*\b(?:Tel(?:efone)?|Fone|Cel(?:ular)?|WhatsApp|Contato)\b|\n))"},
    {"equipamento",
     R"(Equipamento\s*:[ \t]*(.+?)\s*(?:N[úu]mero\s*Serial|N[úu]mero\s*de\s*S[ée]rie|N[°ºo\.]*\s*S[ée]rie|Serial|\n))"},
    {"serial", R"((?:N[úu]mero\s*Serial|N[úu]mero\s*de\s*S[ée]rie|N[°ºo\.]*\s*S[ée]rie|Serial)\s*:[ \t]*(\S+))"},
    {"defeito", R"(Defeito\s*(?:Informado|Relatado)?\s*:[ \t]*(.+))"},
    {"entrada", R"(Data\s*de\s*Entrada\s*:\s*(\d{2}/\d{2}/\d{4}))"},
    {"tecnico", R"(Assinatura do T[ée]cnico Respons[áa]vel\s*\n\s*(.+))"},
};

// Our own reports' service-order table: label and value on one line.
const Pattern TABLE[] = {
    {"cliente", R"((?m)^Cliente[ \t]+(.+)$)"},
    {"equipamento", R"((?m)^Equipamento[ \t]+(.+)$)"},
    {"serial", R"((?m)^N[úu]mero serial[ \t]+(\S+)$)"},
    {"defeito", R"((?m)^Defeito informado[ \t]+(.+)$)"},
    {"entrada", R"((?m)^Data de entrada[ \t]+(\d{2}/\d{2}/\d{4}))"},
    {"tecnico", R"((?m)^T[ée]cnico respons[áa]vel[ \t]+(.+)$)"},
};

// "." must not cross a line break of any kind; PCRE2's default newline is LF
// only, so CR LF texts are normalised first.
std::string normalise_newlines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text[i] == '\f') {
      out += '\n';
    } else {
      out += text[i];
    }
  }
  return out;
}

// Compiled once; Regex::find keeps no state between calls, so threads share them.
const Regex& compiled(const char* rx) {
  static std::mutex mu;
  static std::vector<std::pair<const char*, std::unique_ptr<Regex>>> cache;
  std::lock_guard lk(mu);
  for (auto& [k, r] : cache)
    if (k == rx) return *r;
  cache.emplace_back(rx, std::make_unique<Regex>(rx));
  return *cache.back().second;
}

// A value that is in fact the next field's label: what a form whose
// values are drawn after all of its labels gives in content order.
bool is_label(const std::string& value) {
  static const Regex rx(
      R"(^(?:Nome|Cliente|Equipamento|N[úu]mero\s*Serial|N[úu]mero\s*de\s*S[ée]rie|N[°ºo\.]*\s*S[ée]rie|Serial|)"
      R"(Defeito(?:\s*(?:Informado|Relatado))?|Data\s*de\s*Entrada|Data|Assinatura.*|T[ée]cnico(?:\s*Respons[áa]vel)?|)"
      R"(N[°ºo\.]*\s*(?:da\s*)?OS|OS|CPF|CNPJ|Telefone|Endere[çc]o|E-?mail|Observa[çc][õo]es)\s*(?::.*)?$)");
  return rx.search(value);
}

// A telephone number is never stored, even when it shares the customer's
// line without a label.
std::string without_phone(const std::string& name) {
  static const Regex phone(R"(\s*[-–,;/|]?\s*(?:\+?55\s*)?\(?\d{2}\)?\s*9?\d{4}[\s.\-]?\d{4}\b.*$)");
  static const Regex trailing(R"([\s\-–,;/|]+$)");
  return trim(trailing.replace_all(phone.replace_all(name, ""), ""));
}

bool apply(const Pattern& p, const std::string& text, ServiceOrder& os) {
  auto* field = os.field(p.key);
  if (!field || *field) return false;
  auto m = compiled(p.rx).find(text);
  if (!m || m->size() < 2 || !(*m)[1]) return false;
  std::string v = trim(*(*m)[1]);
  if (std::string_view(p.key) == "cliente") v = without_phone(v);
  if (v.empty() || is_label(v)) return false;
  *field = std::move(v);
  return true;
}

struct Extracted {
  std::vector<std::string> texts;  // one per layout: content order, reading order
  std::string error;               // empty when the extractor worked
};

#ifdef ORV_HAVE_POPPLER
// Poppler reports syntax errors of broken files on the error stream; they
// are collected per thread and the last one becomes the reason.
thread_local std::string poppler_last_error;
void poppler_sink(const std::string& msg, void*) { poppler_last_error = msg; }

Extracted extract_poppler(const std::filesystem::path& path) {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(poppler_sink, nullptr); });
  poppler_last_error.clear();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {{}, "arquivo não encontrado: " + path_utf8(path)};
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path.string()));
  if (!doc) {
    std::string why = "não foi possível abrir o PDF";
    if (!poppler_last_error.empty()) why += " (" + trim(poppler_last_error) + ")";
    return {{}, why};
  }
  if (doc->is_locked()) return {{}, "o PDF está protegido por senha"};
  // Content-stream order keeps a table's label and its value on one line;
  // reading order (the page as laid out) does the same for a filled form whose values were drawn
  // after all of its labels.
  std::vector<std::string> texts;
  for (auto layout : {poppler::page::raw_order_layout, poppler::page::physical_layout}) {
    std::string text;
    const int n = std::min(doc->pages(), 3);
    for (int i = 0; i < n; ++i) {
      if (i) text += '\n';
      std::unique_ptr<poppler::page> page(doc->create_page(i));
      if (!page) continue;
      auto bytes = page->text(poppler::rectf(), layout).to_utf8();
      text.append(bytes.begin(), bytes.end());
    }
    texts.push_back(std::move(text));
  }
  return {texts, {}};
}
#else
// A build without poppler-cpp (the MinGW cross build) reads the text with
// pdftotext alone.
Extracted extract_poppler(const std::filesystem::path&) { return {{}, "poppler-cpp não incluído nesta versão"}; }
#endif

std::mutex last_mu;
std::string last_reason;

}  // namespace

OsImport parse_os_text(const std::string& raw) {
  OsImport out;
  const std::string text = normalise_newlines(utf8_clean(raw));
  if (trim(text).empty()) {
    out.reason = NO_TEXT;
    return out;
  }
  // Labels whose value runs to the end of the line need that end: a text
  // cut right after its last value (a trimmed tool output) keeps that value.
  const std::string text_nl = text + "\n";
  bool found = false;
  for (const auto& p : FORM) found |= apply(p, text_nl, out.os);
  for (const auto& p : TABLE) found |= apply(p, text_nl, out.os);
  if (!found) out.reason = NO_FIELD;
  return out;
}

OsImport parse_os_texts(const std::vector<std::string>& texts) {
  OsImport out;
  bool any_text = false;
  for (const auto& t : texts) {
    if (trim(t).empty()) continue;
    any_text = true;
    // Per field, the first reading that gave a value keeps it.
    const OsImport one = parse_os_text(t);
    for (const char* key : {"numero", "cliente", "equipamento", "serial", "defeito", "entrada", "tecnico"}) {
      auto* mine = out.os.field(key);
      const auto* theirs = one.os.field(key);
      if (mine && !*mine && theirs && *theirs) *mine = *theirs;
    }
  }
  if (!any_text) out.reason = NO_TEXT;
  else if (Json(out.os).empty()) out.reason = NO_FIELD;
  return out;
}

OsImport import_os_pdf(const std::filesystem::path& path, const CommandRunner& runner) {
  std::string noted;
  std::vector<std::string> texts;
  try {
    Extracted ex = extract_poppler(path);
    if (ex.error.empty()) {
      texts = std::move(ex.texts);
    } else {
      noted = "poppler: " + ex.error;
      std::error_code ec;
      auto abs = std::filesystem::absolute(path, ec);
      // An absolute path never starts with "-", so the tool cannot take it
      // for an option.
      texts.push_back(runner({"pdftotext", "-l", "3", "-raw", path_utf8(ec ? path : abs), "-"}, 20.0));
    }
  } catch (const std::exception& e) {
    noted = std::string("poppler: ") + e.what();
  }
  OsImport out = parse_os_texts(texts);
  if (out.reason == NO_TEXT && !noted.empty()) out.reason = noted;
  else if (out.reason.empty()) out.reason = noted;
  return out;
}

ServiceOrder parse_os_pdf(const std::filesystem::path& path) {
  {
    std::lock_guard lk(last_mu);
    last_reason.clear();
  }
  OsImport r = import_os_pdf(path);
  std::lock_guard lk(last_mu);
  last_reason = r.reason;
  return r.os;
}

std::string OS_IMPORT_ERROR() {
  std::lock_guard lk(last_mu);
  return last_reason;
}

}  // namespace orv
