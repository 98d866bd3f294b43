#include "session/os_intake.hpp"

#include <memory>
#include <mutex>
#include <system_error>

#include "core/regex.hpp"
#include "core/util.hpp"
#include "intake/pdf_text.hpp"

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
    PdfText ex = pdf_page_texts(path);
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
