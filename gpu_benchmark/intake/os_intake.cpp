#include "intake/os_intake.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "core/regex.hpp"
#include "core/util.hpp"
#include "intake/pdf_text.hpp"
#include "platform/run_process.hpp"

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
const char* const FORM_NUMERO = R"(\bN[°ºo\.]*\s*(?:da\s*)?OS\b\s*[:\-]?\s*([\w\-]+))";
const Pattern FORM[] = {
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

// Order numbers as shops write them: "Ordem de Serviço Nº 4471", "OS Nº
// 4471", "O.S. nº 4471", "OS: 4471". Tried when the form's own spelling
// finds none. A number sign or a colon must stand between the heading and
// the number, and the bare "OS" must be in capitals: "os" is also the
// article of a sentence ("verificar os 2 cabos"). The number starts with a
// digit, so no word of the heading is ever taken for it.
const char* const SHOP_NUMERO =
    R"((?:\bOrdem\s*de\s*Servi[çc]o|\bO\.\s?S\.|\b(?-i:OS)\b)\s?)"
    R"((?:(?:N\.?\s?[°ºo]|N[úu]mero|Nro|N)\.?\s?[:\-]?|#|:)\s?(\d[\w\-/]*))";

// Unicode white space, as PCRE2 with UCP reads "\s".
bool is_space_code_point(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x180E ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The text as the patterns read it: every run of white space becomes one
// blank, or one line break when it holds one (CR, CR LF and form feeds are
// line breaks). "." then never crosses a line (PCRE2's newline is LF), and
// no "\s*" of a pattern meets more than one character: a run of thousands
// of blanks cannot make the matcher try every way of splitting it. A value
// keeps its words, with one blank between them.
std::string normalise_white_space(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool in_run = false, run_has_break = false;
  auto close_run = [&] {
    if (in_run) out += run_has_break ? '\n' : ' ';
    in_run = run_has_break = false;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
    len = std::min(len, text.size() - i);
    char32_t cp = b;
    if (len > 1) {
      cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (is_space_code_point(cp)) {
      in_run = true;
      if (cp == '\n' || cp == '\r' || cp == '\f') run_has_break = true;
    } else {
      close_run();
      out.append(text, i, len);
    }
    i += len;
  }
  close_run();
  return out;
}

// An order number holds a digit: "termos" of "Nos termos da garantia" is none.
bool has_digit(const std::string& v) { return std::any_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }); }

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

// The text without the separators and blanks at its end. By hand: a
// pattern anchored at the end would be tried from every position of a long
// run of them.
std::string without_trailing_separators(std::string v) {
  for (;;) {
    if (!v.empty() && std::string_view(" \t\n-,;/|").find(v.back()) != std::string_view::npos) {
      v.pop_back();
    } else if (ends_with(v, "–")) {
      v.resize(v.size() - std::string_view("–").size());
    } else {
      return v;
    }
  }
}

// A telephone number is never stored, even when it shares the customer's
// line without a label: the name ends where the first number begins.
std::string without_phone(const std::string& name) {
  static const Regex phone(R"((?:\+?55\s*)?\(?\d{2}\)?\s*9?\d{4}[\s.\-]?\d{4}\b)");
  const auto m = phone.find_at(name);
  return trim(without_trailing_separators(m ? name.substr(0, m->start) : name));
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

// The order number: the first match of `rx` that holds a digit.
std::optional<std::string> first_numero(const char* rx, const std::string& text) {
  for (const auto& m : compiled(rx).matches(text)) {
    if (m.groups.size() < 2 || !m.groups[1]) continue;
    std::string v = without_trailing_separators(trim(*m.groups[1]));
    if (has_digit(v) && !is_label(v)) return v;
  }
  return std::nullopt;
}

}  // namespace

PdfText read_pdf_text(const std::filesystem::path& path) { return pdf_page_texts(path); }

int pdf_text_child_main(const std::filesystem::path& path) {
  PdfText t;
  try {
    t = read_pdf_text(path);
  } catch (const std::exception& e) {
    t = {{}, e.what()};
  }
  std::string line = dump_json(Json{{"texts", t.texts}, {"erro", t.error}}) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return 0;
}

PdfTextReader pdf_text_in_child(std::filesystem::path exe, PdfTextLimits limits) {
  return [exe = std::move(exe), limits](const std::filesystem::path& path) -> PdfText {
    std::error_code ec;
    auto abs = std::filesystem::absolute(path, ec);
    ProcessLimits pl;
    pl.max_output = limits.output;
    pl.max_memory = limits.memory;
    ProcessResult r = run_process({path_utf8(exe), PDF_TEXT_ARG, path_utf8(ec ? path : abs)}, limits.seconds, pl);
    if (!r.started) return {{}, "não foi possível iniciar a leitura do PDF (" + r.error + ")"};
    if (r.truncated) return {{}, "o texto do PDF é grande demais para uma ordem de serviço", true};
    if (r.timed_out)
      return {{}, fmt::format("a leitura do PDF não terminou em {:g} s (o arquivo pode estar danificado)", limits.seconds),
              true};
    if (r.code != 0)
      return {{}, fmt::format("a leitura do PDF falhou (código {}; o arquivo pode estar danificado ou exigir memória demais)",
                              r.code),
              true};
    auto j = try_parse_json(trim(r.out));
    if (!j || !j->is_object() || !(*j)["texts"].is_array())
      return {{}, "a leitura do PDF não deu resposta legível"};
    PdfText out;
    for (const auto& t : (*j)["texts"])
      if (t.is_string()) out.texts.push_back(t.get<std::string>());
    out.error = event_text(*j, "erro");
    return out;
  };
}

OsImport parse_os_text(const std::string& raw) {
  OsImport out;
  const std::string text = normalise_white_space(utf8_clean(raw));
  if (trim(text).empty()) {
    out.reason = NO_TEXT;
    return out;
  }
  // Labels whose value runs to the end of the line need that end: a text
  // cut right after its last value (a trimmed tool output) keeps that value.
  const std::string text_nl = text + "\n";
  bool found = false;
  if (auto n = first_numero(FORM_NUMERO, text_nl)) out.os.numero = std::move(n);
  else if (auto shop = first_numero(SHOP_NUMERO, text_nl)) out.os.numero = std::move(shop);
  found = out.os.numero.has_value();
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

OsImport import_os_pdf(const std::filesystem::path& path, const CommandRunner& runner, const PdfTextReader& reader) {
  std::string noted;
  std::vector<std::string> texts;
  try {
    PdfText ex = reader(path);
    if (ex.error.empty()) {
      texts = std::move(ex.texts);
    } else {
      noted = "poppler: " + ex.error;
      // The tool reads with the same library: a file that made one reading
      // run out of time or memory would do the same to the other.
      if (!ex.file_at_fault) {
        std::error_code ec;
        auto abs = std::filesystem::absolute(path, ec);
        // An absolute path never starts with "-", so the tool cannot take it
        // for an option.
        texts.push_back(
            runner({"pdftotext", "-l", "3", "-raw", "-enc", "UTF-8", path_utf8(ec ? path : abs), "-"}, 20.0));
      }
    }
  } catch (const std::exception& e) {
    noted = std::string("poppler: ") + e.what();
  }
  OsImport out = parse_os_texts(texts);
  if (out.reason == NO_TEXT && !noted.empty()) out.reason = noted;
  else if (out.reason.empty()) out.reason = noted;
  return out;
}

}  // namespace orv
