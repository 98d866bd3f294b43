#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "intake/os_intake.hpp"

using namespace orv;
namespace fs = std::filesystem;

namespace {

struct Run {
  double x, y;
  std::string text;  // UTF-8; written in the font's WinAnsi encoding
};

std::string latin1(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    }
  }
  return out;
}

// A one-page PDF written by hand: Helvetica with WinAnsi encoding, one text
// object per run (or none at all, for a "scanned" page with only a picture
// of a rectangle). Offsets in the cross-reference table are exact.
std::string make_pdf(const std::vector<Run>& runs) {
  std::string content;
  if (runs.empty()) content = "0.5 g 50 50 200 100 re f\n";
  for (const auto& r : runs) {
    std::string esc;
    for (char c : latin1(r.text)) {
      if (c == '(' || c == ')' || c == '\\') esc += '\\';
      esc += c;
    }
    std::ostringstream s;
    s << "BT /F1 11 Tf " << r.x << ' ' << r.y << " Td (" << esc << ") Tj ET\n";
    content += s.str();
  }
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offs;
  for (std::size_t i = 0; i < objs.size(); ++i) {
    offs.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (auto o : offs) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", o);
    pdf += buf;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Lines top-down; a line given as "label\tvalue" becomes two runs (two table
// cells) on the same baseline.
std::vector<Run> layout(const std::vector<std::string>& lines) {
  std::vector<Run> runs;
  double y = 800;
  for (const auto& l : lines) {
    auto tab = l.find('\t');
    if (tab == std::string::npos) {
      runs.push_back({50, y, l});
    } else {
      runs.push_back({50, y, l.substr(0, tab)});
      runs.push_back({250, y, l.substr(tab + 1)});
    }
    y -= 20;
  }
  return runs;
}

class OsIntake : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("orv_os_" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  fs::path write(const std::string& name, const std::string& bytes) {
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
};

// A runner that must not be needed (the built-in extractor reads the file).
std::string no_runner(const std::vector<std::string>&, double) {
  ADD_FAILURE() << "fallback should not run";
  return {};
}

}  // namespace

TEST_F(OsIntake, ShopFormLayout) {
  auto pdf = write("os.pdf", make_pdf(layout({
                                 "ORDEM DE SERVIÇO   N° OS: 4521-B",
                                 "Cliente: João da Silva - CPF 123.456.789-00",
                                 "Equipamento: Placa de vídeo RX 580 Número Serial: SN99812 X",
                                 "Defeito Informado: Tela azul em jogos",
                                 "Data de Entrada: 05/03/2024",
                                 "______________________________",
                                 "Assinatura do Técnico Responsável",
                                 "Marcos Pereira",
                             })));
  auto r = import_os_pdf(pdf, no_runner);
  EXPECT_EQ(r.reason, "");
  EXPECT_EQ(r.os.numero, "4521-B");
  EXPECT_EQ(r.os.cliente, "João da Silva");
  EXPECT_EQ(r.os.equipamento, "Placa de vídeo RX 580");
  EXPECT_EQ(r.os.serial, "SN99812");
  EXPECT_EQ(r.os.defeito, "Tela azul em jogos");
  EXPECT_EQ(r.os.entrada, "05/03/2024");
  EXPECT_EQ(r.os.tecnico, "Marcos Pereira");
  EXPECT_FALSE(r.os.obs);
  // The tax number is kept nowhere.
  EXPECT_EQ(Json(r.os).dump().find("123.456"), std::string::npos);
}

TEST_F(OsIntake, ReportTableLayout) {
  auto pdf = write("rel.pdf", make_pdf(layout({
                                  "Ordem de serviço",
                                  "Cliente\tMaria Souza",
                                  "Equipamento\tGeForce GTX 1060",
                                  "Número serial\tABC123",
                                  "Defeito informado\tArtefatos na tela",
                                  "Data de entrada\t12/11/2025",
                                  "Técnico responsável\tAna Lima",
                              })));
  auto r = import_os_pdf(pdf, no_runner);
  EXPECT_EQ(r.reason, "");
  EXPECT_FALSE(r.os.numero);
  EXPECT_EQ(r.os.cliente, "Maria Souza");
  EXPECT_EQ(r.os.equipamento, "GeForce GTX 1060");
  EXPECT_EQ(r.os.serial, "ABC123");
  EXPECT_EQ(r.os.defeito, "Artefatos na tela");
  EXPECT_EQ(r.os.entrada, "12/11/2025");
  EXPECT_EQ(r.os.tecnico, "Ana Lima");
}

TEST_F(OsIntake, PdfWithoutTextAndGarbageFiles) {
  auto scanned = write("scan.pdf", make_pdf({}));
  auto scan = import_os_pdf(scanned, no_runner);
  EXPECT_EQ(Json(scan.os), Json::object());
  EXPECT_EQ(scan.reason, "o PDF não tem texto selecionável (talvez seja imagem escaneada)");

  // Unreadable file: the built-in extractor's reason, then the fallback tool
  // is asked (with an absolute path) and gives nothing either.
  auto junk = write("-junk.pdf", "isto não é um PDF \x01\x02\xff");
  std::vector<std::string> seen;
  auto r = import_os_pdf(fs::relative(junk), [&](const std::vector<std::string>& cmd, double) {
    seen = cmd;
    return std::string();
  });
  EXPECT_EQ(Json(r.os), Json::object());
  EXPECT_EQ(r.reason.rfind("poppler: ", 0), 0u) << r.reason;
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "pdftotext");
  EXPECT_EQ(seen.back(), "-");
  EXPECT_TRUE(fs::path(seen[seen.size() - 2]).is_absolute());
  // Common builds of the tool write Latin-1 unless told otherwise.
  auto enc = std::find(seen.begin(), seen.end(), "-enc");
  ASSERT_NE(enc, seen.end());
  EXPECT_EQ(*(enc + 1), "UTF-8");

  // When the fallback reads the text, its fields are taken.
  r = import_os_pdf(junk, [](const std::vector<std::string>&, double) { return std::string("N° OS: 5\nCliente: Zé"); });
  EXPECT_EQ(r.os.cliente, "Zé");  // the last line keeps its value without a final line break
  EXPECT_EQ(r.reason.rfind("poppler: ", 0), 0u);  // the extractor's failure is still the reason noted

  // A missing file has a reason (the fallback finds nothing either); a good
  // file afterwards has none.
  auto nothing = [](const std::vector<std::string>&, double) { return std::string(); };
  EXPECT_NE(import_os_pdf(dir / "nao-existe.pdf", nothing).reason, "");
  EXPECT_EQ(import_os_pdf(write("ok.pdf", make_pdf(layout({"Cliente: Teste"}))), no_runner).reason, "");
}

TEST(OsText, FieldRules) {
  // Order-number spellings.
  for (const char* t : {"N° OS: 123", "Nº OS 123", "No. OS - 123", "N° da OS: 123", "n° os:123", "NO.OS 123"}) {
    EXPECT_EQ(parse_os_text(t).os.numero, "123") << t;
  }
  // Accented letters are found in any case; \w takes accented letters.
  auto r = parse_os_text("nº os: AÇÃO-7\nCLIENTE: JOSÉ CNPJ 11\nDEFEITO RELATADO: não liga\r\nequipamento: GPU\n");
  EXPECT_EQ(r.os.numero, "AÇÃO-7");
  EXPECT_EQ(r.os.cliente, "JOSÉ");
  EXPECT_EQ(r.os.defeito, "não liga");
  EXPECT_EQ(r.os.equipamento, "GPU");
  // A short date is not a date of entry; a text without labels has a reason.
  EXPECT_FALSE(parse_os_text("Data de Entrada: 5/3/2024\nCliente: A\n").os.entrada);
  auto none = parse_os_text("Relatório qualquer\nsem campos\n");
  EXPECT_EQ(Json(none.os), Json::object());
  EXPECT_EQ(none.reason,
            "texto lido, mas nenhum campo conhecido foi encontrado (formato diferente do modelo de OS)");
  EXPECT_EQ(parse_os_text(" \n\t").reason, "o PDF não tem texto selecionável (talvez seja imagem escaneada)");
  // Form values win over the table layout; an empty value is not stored.
  r = parse_os_text("Cliente: Primeiro\nCliente Segundo\nTécnico responsável Ana\nEquipamento:   \n");
  EXPECT_EQ(r.os.cliente, "Primeiro");
  EXPECT_EQ(r.os.tecnico, "Ana");
}

// A filled template: the form's labels were drawn first and the values
// afterwards, each on its label's line. Content order then lists every label
// before any value; reading order pairs them again.
TEST_F(OsIntake, FormWhoseValuesWereDrawnAfterTheirLabels) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"N° OS:", "8812"},
      {"Cliente:", "João da Silva"},
      {"Equipamento:", "Placa de vídeo RX 580"},
      {"Número Serial:", "SN4455"},
      {"Defeito Informado:", "Tela preta"},
      {"Data de Entrada:", "02/04/2025"},
  };
  std::vector<::Run> runs;
  double y = 800;
  for (const auto& row : rows) runs.push_back({50, y -= 20, row.first});
  y = 800;
  for (const auto& row : rows) runs.push_back({170, y -= 20, row.second});
  auto r = import_os_pdf(write("modelo.pdf", make_pdf(runs)), no_runner);
  EXPECT_EQ(r.os.numero, "8812");
  EXPECT_EQ(r.os.cliente, "João da Silva");
  EXPECT_EQ(r.os.equipamento, "Placa de vídeo RX 580");
  EXPECT_EQ(r.os.serial, "SN4455");
  EXPECT_EQ(r.os.defeito, "Tela preta");
  EXPECT_EQ(r.os.entrada, "02/04/2025");
}

TEST(OsText, WordBoundedNumberNoPhoneAndEmptyFieldsStayEmpty) {
  // "Danos na saída" and "Nosso" hold no order number.
  for (const char* t : {"Defeito: Danos na saída HDMI\n", "Nosso atendimento: rápido\n"})
    EXPECT_FALSE(parse_os_text(t).os.numero) << t;
  // A phone on the customer's line is never kept.
  for (const char* t : {"Cliente: Ana Paula Tel: (11) 98765-4321\n", "Cliente: Ana Paula - Telefone 11 3333-4444\n",
                        "Cliente: Ana Paula (11) 98765-4321\n", "Cliente: Ana Paula, 11987654321\n",
                        "Cliente: Ana Paula Celular: 98765 4321\n"}) {
    auto r = parse_os_text(t);
    EXPECT_EQ(r.os.cliente, "Ana Paula") << t;
    EXPECT_EQ(Json(r.os).dump().find("98765"), std::string::npos) << t;
    EXPECT_EQ(Json(r.os).dump().find("3333"), std::string::npos) << t;
  }
  // An empty field takes neither the next line nor another field's label.
  auto r = parse_os_text("Cliente:\nEquipamento: GPU X\nDefeito Informado:\nData de Entrada: 01/02/2025\n");
  EXPECT_FALSE(r.os.cliente);
  EXPECT_EQ(r.os.equipamento, "GPU X");
  EXPECT_FALSE(r.os.defeito);
  r = parse_os_text("Cliente: Equipamento:\nDefeito: Número Serial: 5\n");
  EXPECT_FALSE(r.os.cliente);
  EXPECT_FALSE(r.os.defeito);
  // Per field, the first reading that gave a real value.
  auto both = parse_os_texts({"Cliente:\nEquipamento:\nAna\nGPU Y\n", "Cliente: Ana\nEquipamento: GPU Y\n"});
  EXPECT_EQ(both.os.cliente, "Ana");
  EXPECT_EQ(both.os.equipamento, "GPU Y");
  EXPECT_EQ(both.reason, "");
}

// Texts made to make a backtracking matcher take forever (runs of white
// space, separators and blank lines where the patterns repeat): the fields
// still come out right, and at once. White space inside a value reads as
// one blank.
TEST(OsText, HostileTextsStillGiveTheirFields) {
  const std::string run(3000, ' ');
  const std::string nbsp = [] {
    std::string s;
    for (int i = 0; i < 1000; ++i) s += "\u00a0\t";
    return s;
  }();
  std::string blank_lines;
  for (int i = 0; i < 1000; ++i) blank_lines += " \n\t";
  std::string separators;
  for (int i = 0; i < 1500; ++i) separators += " -";
  struct Case {
    std::string text;
    const char* key;
    std::optional<std::string> value;  // nullopt: not found
  };
  const std::vector<Case> cases = {
      {"Cliente: Ana" + run + "Paula - CPF 123\n", "cliente", "Ana Paula"},
      {"Cliente: Ana" + run + "\n", "cliente", "Ana"},
      {"Cliente: Ana Paula" + nbsp + "(11) 98765-4321\n", "cliente", "Ana Paula"},
      {"Cliente: Ana" + separators + "\n", "cliente", "Ana"},
      {"Cliente: Ana" + separators + " x\n", "cliente", "Ana" + separators + " x"},
      {"N° OS" + run + ":" + run + "4471\n", "numero", "4471"},
      {"N° OS" + run + "!\nOS Nº 4471\n", "numero", "4471"},
      {"Defeito" + run + "Informado" + run + ": não liga\n", "defeito", "não liga"},
      {"Defeito" + run + "x\nDefeito: tela azul\n", "defeito", "tela azul"},
      {"Equipamento: RX" + run + "580" + run + "Serial: S1\n", "equipamento", "RX 580"},
      {"Assinatura do Técnico Responsável" + blank_lines + "Marcos\n", "tecnico", "Marcos"},
      {"Assinatura do Técnico Responsável" + blank_lines, "tecnico", std::nullopt},
      {"Data" + run + "de" + run + "Entrada" + run + ":" + run + "05/03/2024\n", "entrada", "05/03/2024"},
      {"Serial" + run + ":" + run + "SN9\n", "serial", "SN9"},
      {"Cliente" + run + "Maria Souza\n", "cliente", "Maria Souza"},
  };
  for (const auto& c : cases) {
    auto r = parse_os_text(c.text);
    const auto* got = r.os.field(c.key);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(*got, c.value) << c.key << " in a text of " << c.text.size() << " bytes";
  }
}

// Order numbers as Brazilian shops write them, tried when the form's own
// spelling finds none; the number is a number, never a word of the heading
// nor the article "os" of a sentence.
TEST(OsText, OrderNumbersAsShopsWriteThem) {
  struct Case {
    const char* text;
    const char* numero;  // nullptr: none
  };
  const std::vector<Case> cases = {
      {"ORDEM DE SERVIÇO Nº 4471\nCliente: Ana\n", "4471"},
      {"Ordem de Serviço N° 4471\n", "4471"},
      {"Ordem de servico nº: 4471-B\n", "4471-B"},
      {"OS Nº 4471\n", "4471"},
      {"O.S. nº 4471\n", "4471"},
      {"O.S. Nº 2024/0153\n", "2024/0153"},
      {"OS: 4471\n", "4471"},
      {"Loja Exemplo    OS: 4471    Data: 05/03/2024\n", "4471"},
      {"O.S.: 4471\n", "4471"},
      {"OS #4471\n", "4471"},
      {"Ordem de Serviço N.º 4471\n", "4471"},
      {"Ordem de Serviço Nº\n4471\nCliente: Ana\n", "4471"},
      // The form's own spelling is still the first one tried.
      {"N° OS: 17\nOS Nº 4471\n", "17"},
      // Words of the heading, sentences and other numbers are not order numbers.
      {"ORDEM DE SERVIÇO\nCliente: Ana\n", nullptr},
      {"Ordem de Serviço Nº\nCliente: Ana\n", nullptr},
      {"OS Nº Cliente\n", nullptr},
      {"Verificar os 2 cabos de força\n", nullptr},
      {"Instalar os drivers: 3 tentativas\n", nullptr},
      {"OSNº 4471\n", nullptr},
      {"Nos termos da garantia de 90 dias\n", nullptr},
      {"Cliente: Ana\nTelefone: (11) 3333-4444\n", nullptr},
      // "Nos termos" holds no order number; the one in the heading is found.
      {"Nos termos da garantia\nOS Nº 4471\n", "4471"},
  };
  for (const auto& c : cases) {
    auto r = parse_os_text(c.text);
    if (c.numero) EXPECT_EQ(r.os.numero.value_or("<nada>"), c.numero) << c.text;
    else EXPECT_FALSE(r.os.numero) << c.text << " gave " << *r.os.numero;
  }
}
