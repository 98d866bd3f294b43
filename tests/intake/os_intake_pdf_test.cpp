// Service orders read from real PDFs: printed from HTML by the headless
// browser the reports use (as a shop's order software prints them), and
// read back through the program's own extractor process, whose limits a
// stand-in for that process puts to the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string_view>

#include "core/util.hpp"
#include "report/browser.hpp"
#include "report/pdf.hpp"
#include "platform/run_process.hpp"
#include "intake/os_intake.hpp"

using namespace orv;
namespace fs = std::filesystem;

namespace {

struct Scratch {
  fs::path dir = fs::temp_directory_path() / ("orv_os_pdf_" + std::to_string(::getpid()));
  Scratch() { fs::create_directories(dir); }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path write(const std::string& name, const std::string& text, bool executable = false) {
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << text;
    if (executable) fs::permissions(p, fs::perms::owner_all);
    return p;
  }
};

// The fallback tool must not be needed where the extractor answered.
std::string no_fallback(const std::vector<std::string>&, double) {
  ADD_FAILURE() << "pdftotext should not run";
  return {};
}

// The HTML page printed to PDF by the browser, as the report export does.
fs::path print_to_pdf(const fs::path& browser, const fs::path& html, const fs::path& pdf, const fs::path& profile) {
  fs::create_directories(profile);
  auto r = run_process(browser_command(browser, "--headless=new", profile, pdf, html, running_as_root()), 120);
  EXPECT_EQ(r.code, 0) << r.err;
  return pdf;
}

const char* const STYLE = "<style>body{font-family:'DejaVu Sans',sans-serif;font-size:12pt}"
                          "td{padding:2pt 12pt 2pt 0}h1{font-size:16pt}</style>";

}  // namespace

// Three layouts of one order, accents in every field it has: the fields come
// back exactly as the shop typed them.
TEST(OsPdfChromium, OrdersPrintedByTheBrowserReadBackExactly) {
  auto browser = find_browser();
  if (!browser) GTEST_SKIP() << "nenhum navegador";
  Scratch s;
  const ServiceOrder want = [] {
    ServiceOrder o;
    o.numero = "4471";
    o.cliente = "José Antônio Conceição";
    o.equipamento = "Placa de vídeo Radeon RX 580 Edição Única";
    o.serial = "ÇÃ9812É";
    o.defeito = "Não dá vídeo após atualização; tela pisca às vezes";
    o.entrada = "05/03/2024";
    o.tecnico = "Luíza Gonçalves";
    return o;
  }();
  struct Layout {
    const char* name;
    std::string body;
  };
  const std::vector<Layout> layouts = {
      {"form",
       "<h1>ORDEM DE SERVIÇO Nº 4471</h1>"
       "<p>Cliente: José Antônio Conceição - CPF 123.456.789-00</p>"
       "<p>Equipamento: Placa de vídeo Radeon RX 580 Edição Única Número Serial: ÇÃ9812É</p>"
       "<p>Defeito Informado: Não dá vídeo após atualização; tela pisca às vezes</p>"
       "<p>Data de Entrada: 05/03/2024</p>"
       "<p style='margin-top:40pt'>______________________________</p>"
       "<p>Assinatura do Técnico Responsável</p><p>Luíza Gonçalves</p>"},
      {"table",
       "<div style='display:flex;justify-content:space-between'><b>Assistência Técnica São João</b>"
       "<b>OS Nº 4471</b></div>"
       "<table><tr><td>Cliente</td><td>José Antônio Conceição</td></tr>"
       "<tr><td>Equipamento</td><td>Placa de vídeo Radeon RX 580 Edição Única</td></tr>"
       "<tr><td>Número serial</td><td>ÇÃ9812É</td></tr>"
       "<tr><td>Defeito informado</td><td>Não dá vídeo após atualização; tela pisca às vezes</td></tr>"
       "<tr><td>Data de entrada</td><td>05/03/2024</td></tr>"
       "<tr><td>Técnico responsável</td><td>Luíza Gonçalves</td></tr></table>"},
      {"header with O.S.",
       "<div style='display:flex;justify-content:space-between'><span>Informática Ágil — Atendimento</span>"
       "<span>O.S. nº 4471</span></div>"
       "<p>Cliente: José Antônio Conceição Telefone: (11) 98765-4321</p>"
       "<p>Equipamento: Placa de vídeo Radeon RX 580 Edição Única</p><p>Número Serial: ÇÃ9812É</p>"
       "<p>Defeito Relatado: Não dá vídeo após atualização; tela pisca às vezes</p>"
       "<p>Data de Entrada: 05/03/2024</p>"
       "<p>Assinatura do Técnico Responsável</p><p>Luíza Gonçalves</p>"},
  };
  int n = 0;
  for (const auto& l : layouts) {
    const std::string tag = std::to_string(n++);
    fs::path html = s.write("os" + tag + ".html", "<!doctype html><html lang='pt-BR'><head><meta charset='utf-8'>" +
                                                      std::string(STYLE) + "</head><body>" + l.body + "</body></html>");
    fs::path pdf = print_to_pdf(*browser, html, s.dir / ("os" + tag + ".pdf"), s.dir / ("perfil" + tag));
    auto r = import_os_pdf(pdf, no_fallback, pdf_text_in_child(ORV_EXE));
    EXPECT_EQ(r.reason, "") << l.name;
    for (const char* key : {"numero", "cliente", "equipamento", "serial", "defeito", "entrada", "tecnico"})
      EXPECT_EQ(*r.os.field(key), *want.field(key)) << l.name << ": " << key;
    EXPECT_EQ(Json(r.os).dump().find("123.456"), std::string::npos) << "no tax number is kept";
    EXPECT_EQ(Json(r.os).dump().find("98765"), std::string::npos) << "no phone is kept";
  }
}

// The extractor process is held to its limits; a file that made it exceed
// one is not read again by the fallback tool (same library, same fate).
TEST(OsPdfChild, LimitsAreHeldAndSaidPlainly) {
  Scratch s;
  const fs::path pdf = s.write("os.pdf", "%PDF-1.4 qualquer");
  struct Case {
    const char* what;
    std::string script;  // the stand-in for the extractor process
    const char* reason;  // the start of the reason given
    bool fallback;       // whether pdftotext is asked afterwards
  };
  const std::vector<Case> cases = {
      {"never ends", "exec sleep 30", "poppler: a leitura do PDF não terminou em 0.5 s", false},
      {"asks for too much memory", "x=$(head -c 300000000 /dev/zero | tr '\\0' a); echo \"$x\"",
       "poppler: a leitura do PDF falhou (código", false},
      {"floods its output", "exec yes", "poppler: o texto do PDF é grande demais", false},
      {"answers nonsense", "echo isto não é JSON", "poppler: a leitura do PDF não deu resposta legível", true},
      {"says why it could not read", "echo '{\"texts\": [], \"erro\": \"o PDF está protegido por senha\"}'",
       "poppler: o PDF está protegido por senha", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path exe = s.write("extrator" + std::to_string(n++) + ".sh", "#!/bin/sh\n" + c.script + "\n", true);
    PdfTextLimits limits;
    // Only the case about time runs against the clock: on a loaded machine
    // a short limit would end the others before they show their fault.
    limits.seconds = std::string_view(c.what) == "never ends" ? 0.5 : 120.0;
    limits.memory = 64ull << 20;
    limits.output = 1u << 20;
    bool asked = false;
    auto r = import_os_pdf(
        pdf,
        [&](const std::vector<std::string>&, double) {
          asked = true;
          return std::string();
        },
        pdf_text_in_child(exe, limits));
    EXPECT_EQ(r.reason.rfind(c.reason, 0), 0u) << c.what << ": " << r.reason;
    EXPECT_EQ(asked, c.fallback) << c.what;
    EXPECT_EQ(Json(r.os), Json::object()) << c.what;
  }
}

// The program itself as the extractor: a page without text, a missing file
// (the fallback tool is then asked, and its text is read).
TEST(OsPdfChild, TheProgramAnswersForMissingAndTextlessFiles) {
  Scratch s;
  auto r = import_os_pdf(
      s.dir / "nao-existe.pdf", [](const std::vector<std::string>&, double) { return std::string("OS: 12\n"); },
      pdf_text_in_child(ORV_EXE));
  EXPECT_EQ(r.os.numero, "12");
  EXPECT_EQ(r.reason.rfind("poppler: arquivo não encontrado: ", 0), 0u) << r.reason;

  // A page that only draws a rectangle.
  const std::string content = "0.5 g 50 50 200 100 re f\n";
  std::string body = "%PDF-1.4\n";
  std::vector<std::size_t> offs;
  const std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream"};
  for (std::size_t i = 0; i < objs.size(); ++i) {
    offs.push_back(body.size());
    body += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const std::size_t xref = body.size();
  body += "xref\n0 5\n0000000000 65535 f \n";
  for (auto o : offs) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    body += line;
  }
  body += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  auto scanned = import_os_pdf(s.write("scan.pdf", body), no_fallback, pdf_text_in_child(ORV_EXE));
  EXPECT_EQ(scanned.reason, "o PDF não tem texto selecionável (talvez seja imagem escaneada)");
}
