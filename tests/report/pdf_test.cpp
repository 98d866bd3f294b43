/*
 * Checks how a report becomes a PDF: first the small parts (text cleaning, the browser's command
 * line, the registry lookup of a browser), then whole exports. An export test builds a Report from
 * the fixtures, usually writes its HTML with write_reports, and calls export_pdf, which prints
 * through a browser and falls back to the simplified Qt writer; a few tests call that writer
 * directly through detail::pdf_via_qt. The result is read back with the poppler tools, as text
 * (pdf_text, page_texts) or as pixels (page_pixels), and compared with what the report holds. PATH
 * is the state they share: it decides both which browser is found and whether the poppler tools
 * can run, so tests that narrow it put it back before reading a PDF. The tests of the real browser
 * skip themselves when /usr/bin/chromium is absent.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <map>
#include <tuple>
#include <sstream>

#include "core/util.hpp"
#include "core/vram_errors.hpp"
#include "report/report_text.hpp"
#include "report/browser.hpp"
#include "report/detail.hpp"
#include "report/html.hpp"
#include "report/html_sections.hpp"
#include "report/naming.hpp"
#include "report/pdf.hpp"
#include "report/report_files.hpp"
#include "report/report_text.hpp"
#include "report/report_view.hpp"
#include "report/verification_code.hpp"
#include "report/vram_errors_html.hpp"
#include "platform/process.hpp"
#include "platform/run_process.hpp"
#include "report_fixtures.hpp"

using namespace orv;
using namespace orv::testing;
namespace fs = std::filesystem;

namespace {

// A work folder, PATH narrowed to a folder of fake programs, HOME of its
// own; all restored afterwards.
struct PdfEnv {
  // dir receives the reports and PDFs, bin the fake programs. Both lie inside home.dir, so the
  // constructor fills them in its body, once home exists.
  fs::path dir, bin;
  std::string old_path;
  TempHome home;
  // Saves PATH but leaves it as it is; a test then picks either only_fakes_on_path or the system
  // folders.
  explicit PdfEnv(const std::string& tag) : home("pdf_" + tag) {
    dir = home.dir / "out";
    bin = home.dir / "bin";
    fs::create_directories(dir);
    fs::create_directories(bin);
    // A std::string cannot be built from a null pointer, so an unset PATH is stored as an empty
    // string.
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  }
  ~PdfEnv() {
    // This body runs before the home member is destroyed, so the environment is back in order
    // before TempHome does its own clean-up.
    setenv("PATH", old_path.c_str(), 1);
    // Removed so that a fake browser in a later test does not inherit the path of this test's
    // argument file.
    unsetenv("ORV_FAKE_ARGS");
  }
  // From here on programs are looked up in bin alone. The fake scripts therefore call head and cat
  // by full path, and pdftotext and its kin cannot be found by name until old_path is set again.
  void only_fakes_on_path() { setenv("PATH", bin.c_str(), 1); }
  // A browser stand-in named "chromium" that records its arguments, writes
  // `bytes` bytes to the PDF path and exits with `code`.
  void fake_browser(int bytes, int code) {
    // The script takes the name of a real browser, so the export's ordinary search of PATH finds
    // it.
    fs::path p = bin / "chromium";
    // The first loop appends each argument on a line of its own, so several runs add up in one
    // file. The second strips the option name: --print-to-pdf=/x/r.pdf leaves /x/r.pdf in out,
    // while --print-to-pdf-no-header lacks the equals sign and does not match. With bytes at 0 the
    // head line is left out and no file appears. The line on stderr is the text that the tests
    // expect to find again in the export's message.
    std::ofstream(p) << "#!/bin/sh\n"
                        "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$ORV_FAKE_ARGS\"; done\n"
                        "for a in \"$@\"; do case \"$a\" in --print-to-pdf=*) out=\"${a#--print-to-pdf=}\";; esac; done\n"
                     << (bytes > 0 ? "/usr/bin/head -c " + std::to_string(bytes) + " /dev/zero > \"$out\"\n" : "")
                     << "echo 'erro simulado do navegador' >&2\n"
                        "exit "
                     << code << "\n";
    // A file made by ofstream has no execute permission; without this step the script could not be
    // started.
    fs::permissions(p, fs::perms::owner_all);
    // Passed through the environment because the script is a child process and knows nothing else
    // of this test's folder.
    setenv("ORV_FAKE_ARGS", (dir / "args.txt").c_str(), 1);
  }
  // A stand-in that copies `content` to the PDF path and exits with `code`.
  void fake_browser_writing(const std::string& content, int code) {
    // The content goes to a file of its own and not into the script's text, so null bytes, percent
    // signs and quotes reach the PDF path unchanged.
    fs::path src = dir / "conteudo.bin";
    std::ofstream(src, std::ios::binary) << content;
    fs::path p = bin / "chromium";
    // Replaces any earlier fake of the same name. Unlike fake_browser it records no arguments, so
    // recorded_args has nothing to read after it.
    std::ofstream(p) << "#!/bin/sh\n"
                        "for a in \"$@\"; do case \"$a\" in --print-to-pdf=*) out=\"${a#--print-to-pdf=}\";; esac; done\n"
                        "/bin/cat '" << src.string() << "' > \"$out\"\n"
                     << "exit " << code << "\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  // One element per argument, runs in the order they happened, without the program's own name,
  // since the shell's "$@" leaves that out.
  std::vector<std::string> recorded_args() { return split_lines(read_file(dir / "args.txt")); }
};

// ORV_KEEP_PDF=folder keeps a copy of the PDFs made, for a look at them.
void keep(const fs::path& pdf, const std::string& name) {
  if (const char* dir = std::getenv("ORV_KEEP_PDF")) {
    // With an error code copy_file does not throw, so a folder that is missing or cannot be
    // written does not fail the test.
    std::error_code ec;
    fs::copy_file(pdf, fs::path(dir) / name, fs::copy_options::overwrite_existing, ec);
  }
}

// The text as pdftotext reads it, with the typesetter's ligatures ("fi",
// "ff"...) spelled out again.
std::string pdf_text(const fs::path& pdf) {
  // The final "-" sends the text to standard output, which run_cmd hands back. The program is
  // found through PATH, so a narrowed PATH must be restored before this call.
  std::string text = run_cmd({"pdftotext", "-raw", "-enc", "UTF-8", pdf.string(), "-"}, 60);
  // Each ligature is replaced until none is left; the loop ends because no replacement contains a
  // ligature. The length comes from string_view as UTF-8 bytes: "ﬁ" takes three bytes and gives
  // way to the two of "fi".
  for (const auto& [lig, plain] : {std::pair{"ﬁ", "fi"}, std::pair{"ﬂ", "fl"}, std::pair{"ﬀ", "ff"},
                                   std::pair{"ﬃ", "ffi"}, std::pair{"ﬄ", "ffl"}})
    for (std::size_t at; (at = text.find(lig)) != std::string::npos;) text.replace(at, std::string_view(lig).size(), plain);
  return text;
}

// Gives 0 when pdfinfo prints no such line, for instance because the file could not be read;
// blank_shares then returns an empty list, which expect_full_pages rejects.
int page_count(const fs::path& pdf) {
  // "Pages:" is six characters long, and atoi skips the blanks that follow it: "Pages:   4" gives
  // 4.
  for (const auto& line : split_lines(run_cmd({"pdfinfo", pdf.string()}, 60)))
    if (starts_with(line, "Pages:")) return std::atoi(line.substr(6).c_str());
  return 0;
}

// The text of each page, with blanks and line breaks made single blanks.
std::vector<std::string> page_texts(const fs::path& pdf) {
  // pdftotext ends every page with a form feed. "A b\fC\f" is cut at 3 and at 5 and gives the two
  // pages "A b" and "C".
  std::vector<std::string> pages;
  const std::string text = pdf_text(pdf);
  for (std::size_t from = 0; from < text.size();) {
    // find returns npos when no form feed is left; min turns that into the end of the text, so a
    // last piece without one is still kept.
    std::size_t ff = std::min(text.find('\f', from), text.size());
    std::istringstream words(text.substr(from, ff - from));
    // Steps over the form feed. After the last one this equals the size and the loop ends, so no
    // empty page is added at the end.
    from = ff + 1;
    // Reading word by word drops line breaks and runs of blanks alike, so a sentence can be
    // searched for whatever width it was wrapped at.
    std::string w, flat;
    while (words >> w) flat += (flat.empty() ? "" : " ") + w;
    pages.push_back(flat);
  }
  return pages;
}

// The whole text with blanks and line breaks made single blanks, so that a
// table's label and value read as "label value" even when a cell wraps.
std::string page_texts_joined(const fs::path& pdf) {
  // Pages are joined with a blank too, so a label and value parted by a page break are still found
  // together.
  std::string all;
  for (const auto& page : page_texts(pdf)) all += (all.empty() ? "" : " ") + page;
  return all;
}

// A technician's report whose second result failed, with the awkward contents in one place:
// symbols outside the Windows code page, both outcomes of the detector check, and a VRAM error
// summary. It relies on tech_report giving at least two results that carry a verification.
Report failing_report() {
  Report r = tech_report();
  r.results[1].status = ST_FALHOU;
  // The line break, check mark and arrow show the two ways of export apart: the browser must print
  // the symbols as they are, the Qt writer their replacements.
  r.results[1].erro = "Traceback\nresultado ✓ divergente → VRAM";
  r.results[1].warnings = {"⚠ aviso do teste"};
  r.results[0].verificacao->detector_comprovado = true;
  r.results[1].verificacao->detector_comprovado = false;
  VramErrorSummary vram;
  VramBlockErrors block{VRAM_PASS_HOST, "zeros", 3};
  // The first argument is 3 * 67108864 + 40 = 201326632, which stays below the area_bytes of
  // 536870912 set further down.
  block.add(3 * (64LL << 20) + 40, 0, 0x10);
  vram.add_pass(VRAM_PASS_HOST, "zeros");
  // The block is moved away here, so it must have its errors before this line and must not be used
  // after it.
  vram.add_block(std::move(block));
  vram.area_bytes = 8 * (64LL << 20);
  // Stored under the key from which vram_error_summary is expected to read it back in the fallback
  // test.
  r.results[1].extra[VRAM_ERRORS_KEY] = vram;
  // Worked out last because the summary is derived from the results; taken earlier, it would not
  // reflect the failure set above.
  r.summary = summarize(r.results, r.samples);
  return r;
}

}  // namespace

TEST(PdfCleanText, WindowsCodePageOnly) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Accents, °, ±, ½, €, curly quotes, • and … come through unchanged. The arrow becomes "->", the
  // long dash and the true minus sign a hyphen, the warning sign "!". Anything else gives one "?"
  // per character, so the three UTF-8 bytes of 漢 give a single mark, as does one invalid byte.
  for (const Case& c : {Case{"ação °C ±½", "ação °C ±½"}, Case{"a → b — c ⚠", "a -> b - c !"},
                        Case{"91 °C → 74 °C (−17 °C)", "91 °C -> 74 °C (-17 °C)"}, Case{"€ “x” • …", "€ “x” • …"},
                        Case{"ℹ ✓ 漢", "? ? ?"}, Case{"bad \xff byte", "bad ? byte"}, Case{"", ""}})
    EXPECT_EQ(pdf_clean_text(c.in), c.out) << c.in;
}

TEST(BrowserCommand, ArgumentsInOrder) {
  // The last argument asks for --no-sandbox, which is placed straight after the program.
  auto cmd = browser_command("/usr/bin/chromium", "--headless=new", "/tmp/gpubench_pdf_x", "/tmp/a b/r.pdf",
                             "/tmp/a b/relatório.html", true);
  // The whole list is compared, so a change of order fails as well. Only the page is
  // percent-encoded, because it is a file URI: the blank becomes %20 and ó its two UTF-8 bytes
  // %C3%B3. The PDF path keeps its blank, as it is one argument and not a URL.
  std::vector<std::string> want = {"/usr/bin/chromium",
                                   "--no-sandbox",
                                   "--headless=new",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--disable-extensions",
                                   "--allow-file-access-from-files",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=/tmp/gpubench_pdf_x",
                                   "--no-pdf-header-footer",
                                   "--print-to-pdf-no-header",
                                   "--virtual-time-budget=5000",
                                   "--print-to-pdf=/tmp/a b/r.pdf",
                                   "file:///tmp/a%20b/relat%C3%B3rio.html"};
  EXPECT_EQ(cmd, want);
  // Without --no-sandbox the headless option moves up to index 1.
  auto plain = browser_command("/usr/bin/chromium", "--headless", "/p", "/r.pdf", "/r.html", false);
  EXPECT_EQ(plain[1], "--headless");
}

// Registry values by root, key and name.
class AppPathsRegistry : public Registry {
 public:
  // Looked up by exact match of all three parts, with upper and lower case kept apart.
  std::map<std::tuple<RegRoot, std::string, std::string>, std::string> values;
  // No list of subkeys is offered, so code under test has to ask for each key by its full name.
  std::optional<std::vector<std::string>> subkeys(RegRoot, const std::string&) const override { return std::nullopt; }
  std::optional<RegValue> value(RegRoot root, const std::string& key, const std::string& name) const override {
    auto it = values.find({root, key, name});
    // A value that was not registered is reported as absent, not as an empty text.
    if (it == values.end()) return std::nullopt;
    RegValue v;
    v.text = it->second;
    return v;
  }
  // Writes are refused; a test fills the registry through app or through values directly.
  bool set_string(RegRoot, const std::string&, const std::string&, const std::string&) override { return false; }
  bool delete_value(RegRoot, const std::string&, const std::string&) override { return false; }
  // Registers the program path for one executable. With wow64 the key goes under WOW6432Node,
  // where 64-bit Windows keeps the entries of 32-bit programs: "brave.exe" then gives
  // SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\App Paths\brave.exe.
  void app(RegRoot root, const char* exe, const std::string& text, bool wow64 = false) {
    values[{root,
            std::string("SOFTWARE\\") + (wow64 ? "WOW6432Node\\" : "") +
                "Microsoft\\Windows\\CurrentVersion\\App Paths\\" + exe,
            ""}] = text;
  }
};

TEST(FindBrowser, AppPathsKeysNameBrowsersOutsideTheDefaultFolders) {
  TempHome home("app_paths");
  // The files hold a single letter but must exist, since the lookup passes over paths without a
  // file. The folder name has a blank and an accent, so both must survive the lookup.
  auto browser = [&](const std::string& name) {
    const fs::path p = home.dir / "Programas ç" / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    return p;
  };
  const fs::path edge = browser("msedge"), chrome = browser("chrome"), brave = browser("brave");
  // Read back through %ORV_PROGRAMAS% in the case with a variable in its path.
  setenv("ORV_PROGRAMAS", (home.dir / "Programas ç").c_str(), 1);
  // keys fills an empty registry for the case; found is the path expected from it, or nullopt when
  // no browser should be named.
  struct Case {
    const char* what;
    std::function<void(AppPathsRegistry&)> keys;
    std::optional<fs::path> found;
  };
  const std::vector<Case> cases = {
      {"none", [](AppPathsRegistry&) {}, std::nullopt},
      {"Edge before Chrome before Brave",
       [&](AppPathsRegistry& r) {
         // Registered in the reverse of the expected order, so the answer cannot come from the
         // order of registration.
         r.app(RegRoot::LocalMachine, "brave.exe", brave.string());
         r.app(RegRoot::LocalMachine, "chrome.exe", chrome.string());
         r.app(RegRoot::CurrentUser, "msedge.exe", edge.string());
       },
       edge},
      {"the user's key before the machine's, in quotes",
       [&](AppPathsRegistry& r) {
         r.app(RegRoot::LocalMachine, "chrome.exe", "/nao/existe/chrome");
         // The quotes belong to the registry text and must be gone from the path returned.
         r.app(RegRoot::CurrentUser, "chrome.exe", "\"" + chrome.string() + "\"");
       },
       chrome},
      {"a variable in the path; the 32-bit view",
       [&](AppPathsRegistry& r) { r.app(RegRoot::LocalMachine, "brave.exe", "%ORV_PROGRAMAS%/brave", true); }, brave},
      {"a missing file or a relative path is passed over",
       [&](AppPathsRegistry& r) {
         // The first Edge entry is relative and the second names a file that does not exist.
         // Neither may end the search, which has to go on to Brave.
         r.app(RegRoot::CurrentUser, "msedge.exe", "msedge");
         r.app(RegRoot::LocalMachine, "msedge.exe", (home.dir / "sumiu").string());
         r.app(RegRoot::LocalMachine, "brave.exe", brave.string());
       },
       brave},
  };
  for (const auto& c : cases) {
    // A new registry for each case, so that no key is carried over from the one before.
    AppPathsRegistry reg;
    c.keys(reg);
    EXPECT_EQ(app_paths_browser(reg), c.found) << c.what;
  }
  unsetenv("ORV_PROGRAMAS");
}

TEST(ExportPdf, NoBrowserFallsBackToTheWriter) {
  PdfEnv env("nobrowser");
  // bin is still empty here, so the search of PATH finds no browser.
  env.only_fakes_on_path();
  Report r = with_history(failing_report());
  fs::path html = write_reports(r, env.dir);
  fs::path pdf = env.dir / "2285_Loja_Central.pdf";
  // With the record passed in, the writer need not read resultados.json.
  auto [ok, msg] = export_pdf(html, pdf, &r);
  EXPECT_TRUE(ok);
  // Success still tells the user that this is the simplified version, and why the browser was not
  // used.
  EXPECT_EQ(msg, "PDF gerado com Qt PDF (versão simplificada) (nenhum navegador Chrome/Edge encontrado)");
  // The export is done; keep and pdf_text follow, and pdftotext has to be found by name again.
  setenv("PATH", env.old_path.c_str(), 1);
  keep(pdf, "fallback_tecnico.pdf");
  std::string text = pdf_text(pdf);
  ASSERT_FALSE(text.empty());
  // These are the cleaned forms of what failing_report and the history hold: ✓ reads as "?", → as
  // "->" and the minus sign as a hyphen. The warning's text has one ⚠ of its own, so the second
  // "!" is the mark that the writer puts before a warning.
  for (const char* s : {"Relatório de Testes Executados", "Veredito: REPROVADO", "Dados do atendimento",
                        "Loja Central", "Conclusão", "Resultado: REPROVADO.", "2min01s - 1 passaram",
                        "resultado ? divergente -> VRAM", "Avaliação térmica (limites do fabricante)",
                        "Segmentos executados", "Temperatura durante a execução", "Detalhes", "! ! aviso do teste",
                        "Assinatura do Técnico Responsável: Ana Souza", "Ciente do Cliente: Loja Central",
                        "Responsável: ", "Sistema operacional", "Detector comprovado: antes de conferir",
                        "Detector não comprovado: a verificação", "Histórico desta placa", "Mudanças",
                        "Veredito: REPROVADO -> REPROVADO desde 03/12/2026 (OS 4471)",
                        "Temperatura máxima: 91 °C -> 72 °C (-19 °C) desde 03/12/2026 (OS 4471)",
                        "Comparação com placas do mesmo modelo", "Comparado a 3 placas do mesmo modelo",
                        "15/12/2026 (este teste)"})
    EXPECT_NE(text.find(s), std::string::npos) << s;
  // The code of the record stored beside the PDF, in its header.
  EXPECT_NE(text.find("Código de verificação: " + results_file_code(env.dir)), std::string::npos) << text;
  // The VRAM errors' plain reading, as on the page (its start: lines wrap).
  const auto summary = vram_error_summary(r.results[1]);
  // An ASSERT, because the optional is dereferenced on the next line.
  ASSERT_TRUE(summary);
  const auto reading = vram_error_reading(*summary);
  ASSERT_FALSE(reading.empty());
  // Only the first 30 bytes are looked for, as a longer piece could run into a line break in the
  // PDF.
  for (const auto& line : reading) EXPECT_NE(text.find(line.substr(0, 30)), std::string::npos) << line;
}

TEST(ExportPdf, ClientFallbackHasNoSignaturesAndWhatsAppPhone) {
  PdfEnv env("client");
  env.only_fakes_on_path();
  Report r = with_history(client_report());
  // Two paragraphs with an empty line between them; they are looked for one by one, since they
  // need not touch in the PDF's text.
  r.meta.renderizacao_software = "Renderização por software: a placa de vídeo não foi testada.\n\nO que fazer: repare o driver.";
  // Calls the writer directly, so the message holds no browser reason and is printed only on
  // failure.
  auto [ok, msg] = detail::pdf_via_qt(r, env.dir / "c.pdf");
  ASSERT_TRUE(ok) << msg;
  setenv("PATH", env.old_path.c_str(), 1);
  keep(env.dir / "c.pdf", "fallback_cliente.pdf");
  std::string text = pdf_text(env.dir / "c.pdf");
  EXPECT_NE(text.find("Fone: " + contato_fone() + " (WhatsApp)"), std::string::npos) << text;
  EXPECT_NE(text.find("Dados do teste"), std::string::npos);
  EXPECT_NE(text.find("Placa de vídeo NVIDIA GeForce RTX 3060"), std::string::npos);
  // The customer's copy says plainly that the card was not tested.
  EXPECT_NE(text.find("Renderização por software: a placa de vídeo não foi testada."), std::string::npos) << text;
  EXPECT_NE(text.find("O que fazer: repare o driver."), std::string::npos);
  // The history in the customer's words, the minus sign as a hyphen.
  EXPECT_NE(text.find("O que mudou desde o último teste"), std::string::npos) << text;
  EXPECT_NE(text.find("Temperatura máxima: caiu de 91 °C para 72 °C (-19 °C)."), std::string::npos) << text;
  // The bare word covers the technician's and the customer's signature lines at once.
  EXPECT_EQ(text.find("Assinatura"), std::string::npos);
  EXPECT_EQ(text.find("Responsável:"), std::string::npos);
}

TEST(ExportPdf, FallbackDrawsTheLogo) {
  PdfEnv env("logo");
  write_logo(env.home.dir / "marca.png");
  // The identity file in this test's own home names the logo, so it must be written before the PDF
  // is made.
  env.home.write_identity(R"({"empresa": {"logo": ")" + (env.home.dir / "marca.png").string() + R"("}})");
  auto [ok, msg] = detail::pdf_via_qt(tech_report(), env.dir / "l.pdf");
  ASSERT_TRUE(ok) << msg;
  // Lists the images embedded in the PDF, which proves that the logo was drawn without rendering a
  // page.
  std::string list = run_cmd({"pdfimages", "-list", (env.dir / "l.pdf").string()}, 60);
  EXPECT_EQ(split_lines(list).size(), 3u) << list;  // two header lines, one image
}

TEST(ExportPdf, SmallBrowserFileOnBothRunsThenFallbackFromTheJsonFile) {
  PdfEnv env("small");
  env.only_fakes_on_path();
  // The script succeeds but leaves 500 zero bytes, which the export must treat as no file at all.
  env.fake_browser(500, 0);
  Report r = tech_report();
  fs::path html = write_reports(r, env.dir);
  fs::path pdf = env.dir / "r.pdf";
  // No record given: it is read back from resultados.json.
  auto [ok, msg] = export_pdf(html, pdf);
  EXPECT_TRUE(ok);
  // The message lists both attempts in the order they ran, --headless=new first and the older
  // --headless after it, each with its exit code and what the browser wrote to stderr.
  EXPECT_EQ(msg,
            "PDF gerado com Qt PDF (versão simplificada) (o navegador não gerou o arquivo PDF — --headless=new: sem "
            "arquivo (código 0) erro simulado do navegador | --headless: sem arquivo (código 0) erro simulado do "
            "navegador)");
  // Larger than the 500 bytes of the fake, so the file now under this name is the one from the
  // writer.
  EXPECT_GT(fs::file_size(pdf), 1000u);
  auto args = env.recorded_args();
  ASSERT_GE(args.size(), 2u);
  // The option is expected when running as root. Index 0 here is index 1 of browser_command,
  // because the script does not record the program's name.
  if (running_as_root()) {
    EXPECT_EQ(args[0], "--no-sandbox");
  }
  // count compares whole strings, so "--headless=new" is not counted again as "--headless" below.
  EXPECT_EQ(std::count(args.begin(), args.end(), "--headless=new"), 1);
  EXPECT_EQ(std::count(args.begin(), args.end(), "--headless"), 1);
  // The page comes last on the command line; back() is the last argument of the second run.
  EXPECT_EQ(args.back(), file_uri(html));
  // Each run had its own profile folder, removed afterwards.
  std::vector<std::string> profiles;
  // "--user-data-dir=" is 16 characters long; the rest is the folder.
  for (const auto& a : args)
    if (starts_with(a, "--user-data-dir=")) profiles.push_back(a.substr(16));
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_NE(profiles[0], profiles[1]);
  EXPECT_NE(profiles[0].find("gpubench_pdf_"), std::string::npos);
  EXPECT_FALSE(fs::exists(profiles[0]));
}

// The browser's file counts only when the browser says it succeeded and
// the file is a whole PDF: a crash halfway, or an error page saved under the
// name, is no report to hand over.
TEST(ExportPdf, BrowserFileIsTakenOnlyWhenWholeAndTheBrowserSucceeded) {
  // 3010 bytes with a PDF header and no trailer. The contents below all run to 3000 bytes or more,
  // so size does not tell the good files from the bad ones.
  const std::string body = "%PDF-1.4\n" + std::string(3000, 'x') + "\n";
  struct Case {
    const char* what;
    std::string content;
    int code;
    bool taken;
  };
  // The refused cases break different rules: a failing exit code with a perfect file, a missing
  // trailer, no PDF structure at all, and a trailer without the header. A check of only one end of
  // the file would let one of them through.
  const std::vector<Case> cases = {
      {"whole PDF, exit 0", body + "%%EOF\n", 0, true},
      {"whole PDF, trailer without line break", body + "%%EOF", 0, true},
      {"whole PDF, but the browser failed", body + "%%EOF\n", 1, false},
      {"cut before its trailer", body, 0, false},
      {"not a PDF at all", std::string(3000, '\0'), 0, false},
      {"an error page under the PDF's name", "<html>" + std::string(3000, ' ') + "</html>%%EOF", 0, false},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so PATH and the fake browser are set up from the start every time.
    PdfEnv env("valid");
    env.only_fakes_on_path();
    env.fake_browser_writing(c.content, c.code);
    fs::path html = env.dir / "relatorio.html";
    std::ofstream(html) << "<html></html>";
    fs::path pdf = env.dir / "r.pdf";
    // No record and no resultados.json: the browser is the only way.
    auto [ok, msg] = export_pdf(html, pdf);
    EXPECT_EQ(ok, c.taken) << c.what << ": " << msg;
    if (c.taken) {
      // The message names the program that was run, here the fake called chromium.
      EXPECT_EQ(msg, "PDF gerado com chromium") << c.what;
    } else {
      EXPECT_NE(msg.find("o navegador não gerou o arquivo PDF"), std::string::npos) << c.what << ": " << msg;
      EXPECT_FALSE(fs::exists(pdf)) << c.what << ": a broken file is not left under the report's name";
    }
  }
}

TEST(ExportPdf, NothingWorksGivesTheManualInstructions) {
  PdfEnv env("nothing");
  env.only_fakes_on_path();
  // No file and exit code 3, so both attempts fail and the code must show up in the message.
  env.fake_browser(0, 3);
  fs::path html = env.dir / "relatorio.html";
  std::ofstream(html) << "<html></html>";
  // The record cannot be parsed, which takes away the fallback as well: the writer has no report
  // to draw.
  std::ofstream(env.dir / "resultados.json") << "{\"meta\": {\"data\": ";  // truncated
  auto [ok, msg] = export_pdf(html, env.dir / "r.pdf");
  EXPECT_FALSE(ok);
  // Compared in full because this is what the user is left with: the reason for each attempt, the
  // name of the page to open and the steps to print it by hand.
  EXPECT_EQ(msg,
            "Não foi possível gerar o PDF (o navegador não gerou o arquivo PDF — --headless=new: sem arquivo (código "
            "3) erro simulado do navegador | --headless: sem arquivo (código 3) erro simulado do navegador). Abra o "
            "arquivo relatorio.html no navegador e use Imprimir > Salvar como PDF; para que o PDF seja gerado "
            "automaticamente, instale o Microsoft Edge, o Google Chrome ou o Chromium.");
  EXPECT_FALSE(fs::exists(env.dir / "r.pdf"));
}

TEST(ExportPdf, PdfInAFolderThatCannotBeWrittenFailsWithAMessage) {
  PdfEnv env("nofolder");
  env.only_fakes_on_path();
  Report r = tech_report();
  // The folders nao/existe are not created, so the writer cannot open its file. The page does not
  // exist either, which does not matter because no browser is there to load it.
  auto [ok, msg] = export_pdf(env.dir / "x.html", env.dir / "nao" / "existe" / "r.pdf", &r);
  EXPECT_FALSE(ok);
  // Both reasons are given, the missing browser and then the writer's failure. What follows the
  // colon is left open, since its wording comes from the writer.
  EXPECT_NE(msg.find("nenhum navegador Chrome/Edge encontrado; Qt PDF falhou: "), std::string::npos) << msg;
}

// The real browser, twice in the whole suite (it is slow to start).
TEST(ExportPdfChromium, TechnicianAndClientPagesPrint) {
  if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium ausente";
  PdfEnv env("chromium");
  // The system folders hold the real browser and the poppler tools alike, so nothing has to be
  // restored before the PDF is read.
  setenv("PATH", "/usr/bin:/bin", 1);
  // want must all appear in the PDF's text and absent must not appear at all.
  struct Case {
    Report rep;
    std::vector<std::string> want;
    std::vector<std::string> absent;
  };
  Report client = with_history(client_report());
  // The browser prints ✓, → and the true minus sign as they are, where the fallback test expects
  // replacements. The customer's copy must leave out the signature lines and the earlier service
  // order's number.
  Case cases[] = {
      {with_history(failing_report()),
       {"Relatório de Testes Executados", "N° OS: 2285", "Dados do atendimento", "REPROVADO", "Conclusão",
        "Alertas da GPU", "Todos os segmentos executados", "Detalhes de cada segmento", "Notas e limitações",
        "Assinatura do Técnico Responsável", "resultado ✓ divergente → VRAM", "Código de verificação:",
        "Histórico desta placa", "Temperatura máxima: 91 °C → 72 °C (−19 °C) desde 03/12/2026 (OS 4471)"},
       {"Dúvidas sobre este relatório?"}},
      {client,
       {"Dados do teste", "Placa de vídeo", "Dúvidas sobre este relatório?", "WhatsApp " + contato_fone(),
        "APROVADO", "Código de verificação:", "Histórico desta placa", "O que mudou desde o último teste",
        "Resultado: antes REPROVADO, agora APROVADO."},
       {"Assinatura do Técnico Responsável", "Responsável:", "OS 4471"}},
  };
  for (auto& c : cases) {
    // A folder per copy, so that the second report does not overwrite the first one's files.
    fs::path out = env.dir / (is_client_mode(c.rep) ? "cliente" : "tecnico");
    fs::path html = write_reports(c.rep, out);
    fs::path pdf = html.parent_path() / "relatorio.pdf";
    auto [ok, msg] = export_pdf(html, pdf, &c.rep);
    ASSERT_TRUE(ok) << msg;
    // ok alone would not show that the browser did the work, because the fallback also returns
    // true; the message tells them apart.
    EXPECT_EQ(msg, "PDF gerado com chromium");
    std::string text = pdf_text(pdf);
    for (const auto& s : c.want) EXPECT_NE(text.find(s), std::string::npos) << s;
    for (const auto& s : c.absent) EXPECT_EQ(text.find(s), std::string::npos) << s;
    keep(pdf, out.filename().string() + ".pdf");
  }
}

namespace {

// One page of a PDF as pixels, through pdftoppm's plain PPM output.
struct Pixels {
  // Both stay 0 when the page could not be read, which callers test before using the pixels.
  int w = 0, h = 0;
  // Three bytes per pixel, row after row from the top left.
  std::string rgb;
  // No bounds check: x must be below w and y below h. page_pixels has made sure that rgb is long
  // enough for that range.
  std::array<int, 3> at(int x, int y) const {
    // For a page 100 pixels wide, x = 5 and y = 2 give (2 * 100 + 5) * 3 = 615.
    auto p = static_cast<std::size_t>(y * w + x) * 3;
    // char may be signed, and 0xe0 would then read as -32; the cast gives 224.
    return {static_cast<unsigned char>(rgb[p]), static_cast<unsigned char>(rgb[p + 1]),
            static_cast<unsigned char>(rgb[p + 2])};
  }
};

// One page of the PDF at `dpi` dots per inch; empty when it cannot be read.
Pixels page_pixels(const fs::path& pdf, int page, int dpi) {
  // The image is written beside the PDF. With -singlefile pdftoppm adds no page number, so the
  // name is the prefix plus ".ppm".
  fs::path prefix = pdf.parent_path() / fmt::format("pagina{}", page);
  run_cmd({"pdftoppm", "-r", std::to_string(dpi), "-f", std::to_string(page), "-l", std::to_string(page), "-singlefile",
           pdf.string(), prefix.string()},
          60);
  std::string ppm = read_file(prefix.string() + ".ppm");
  Pixels px;
  std::istringstream head(ppm);
  std::string magic;
  int maxval = 0;
  // A P6 file opens with a text header: the mark, width, height and highest value. If the file is
  // empty nothing is read, magic stays empty and the check below returns an empty page.
  head >> magic >> px.w >> px.h >> maxval;
  if (magic != "P6" || maxval != 255) return {};
  // One whitespace byte parts the header from the pixels. In "P6\n2 1\n255\n" reading stops at 10,
  // and the pixels start at 11.
  px.rgb = ppm.substr(static_cast<std::size_t>(head.tellg()) + 1);
  // A file cut short is refused here, since at would otherwise read past the end of rgb.
  if (px.rgb.size() < static_cast<std::size_t>(px.w) * px.h * 3) return {};
  return px;
}

// The tolerance applies to each channel by itself and includes its limit: 224 against 200 is still
// near at 24, 199 is not. It absorbs the small shifts of colour that rendering brings.
bool near(const std::array<int, 3>& a, const std::array<int, 3>& b, int tol) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tol) return false;
  return true;
}

}  // namespace

// Each level chip, printed by the real browser with the report's stylesheet,
// must show light text on its coloured background: a style rule that paints
// the text in the chip's own colour leaves no light pixel inside it.
TEST(ExportPdfChromium, LevelChipsPrintLightTextOnTheirColour) {
  if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium ausente";
  PdfEnv env("chips");
  setenv("PATH", "/usr/bin:/bin", 1);
  struct Chip {
    const char* level;
    const char* text;
    std::array<int, 3> background;
  };
  // The order matters: the scan below looks for these colours from top to bottom, one chip after
  // the other.
  const Chip chips[] = {{"warn", "ATENÇÃO", {0xe0, 0x7b, 0x00}},
                        {"warn", "LARANJA", {0xe0, 0x7b, 0x00}},
                        {"bad", "VERMELHO", {0xd1, 0x34, 0x3a}},
                        {"bad", "ACIMA DO LIMITE", {0xd1, 0x34, 0x3a}},
                        {"ok", "OK", {0x1f, 0x9d, 0x57}}};
  Report rep = tech_report();
  ReportView view = make_report_view(rep);
  std::string page = html_head(view);
  // The margin leaves white rows between the chips. Neighbours share a colour here, and without a
  // gap two of them would be read as one band.
  for (const Chip& c : chips) page += "<p style=\"margin:36px 0\">" + html_chip(c.level, c.text) + "</p>";
  page += "</div></body></html>";
  fs::path html = env.dir / "chips.html";
  std::ofstream(html) << page;
  // No record is given and the folder has no resultados.json, so only the browser can make this
  // PDF.
  auto [ok, msg] = export_pdf(html, env.dir / "chips.pdf");
  ASSERT_TRUE(ok) << msg;
  Pixels px = page_pixels(env.dir / "chips.pdf", 1, 150);
  ASSERT_GT(px.w, 0);

  // The chips lie one under the other: each is a band of rows holding its
  // background colour.
  std::size_t found = 0;
  // y moves down the page once. Rows are skipped until one holds the colour of the chip being
  // looked for; the band is then measured and the next chip takes its turn.
  for (int y = 0; y < px.h && found < std::size(chips);) {
    const Chip& c = chips[found];
    auto row_has = [&](int row) {
      for (int x = 0; x < px.w; ++x)
        if (near(px.at(x, row), c.background, 24)) return true;
      return false;
    };
    if (!row_has(y)) {
      ++y;
      continue;
    }
    // After the next line y is the first row below the band, so the chip covers the rows from top
    // up to but not including y.
    int top = y;
    while (y < px.h && row_has(y)) ++y;
    // Start values the wrong way round, so the first matching pixel sets both ends.
    int left = px.w, right = 0;
    for (int row = top; row < y; ++row)
      for (int x = 0; x < px.w; ++x)
        if (near(px.at(x, row), c.background, 24)) left = std::min(left, x), right = std::max(right, x);
    int light = 0;
    // A quarter of the height is cut from every side, so that white paper around the chip's edges
    // is not counted as text. A band of 32 rows is searched from its row 8 to its row 23.
    int inset = (y - top) / 4;
    for (int row = top + inset; row < y - inset; ++row)
      for (int x = left + inset; x <= right - inset; ++x)
        if (near(px.at(x, row), {255, 255, 255}, 40)) ++light;
    // More than 20 light pixels are required, so a few stray ones from smoothing do not pass for
    // text.
    EXPECT_GT(light, 20) << c.text << ": sem texto claro sobre o fundo do selo";
    ++found;
  }
  // The loop also ends at the foot of the page; a chip whose colour was never found shows up here.
  EXPECT_EQ(found, std::size(chips));
}

// A segment table longer than a page repeats its header on the next page,
// whole (the header row does not split across pages).
TEST(ExportPdfChromium, LongSegmentTableRepeatsItsHeader) {
  if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium ausente";
  PdfEnv env("thead");
  setenv("PATH", "/usr/bin:/bin", 1);
  Report rep = tech_report();
  rep.samples.clear();
  rep.results.clear();
  // Sixty segments starting 10 seconds apart and lasting 9, enough rows to run over a page.
  for (int i = 0; i < 60; ++i) {
    TestResult r = result("t" + std::to_string(i), fmt::format("Segmento {:02d}", i + 1), ST_PASSOU, i * 10.0, 9);
    // 60, 55 and 65 are the figures that appear as "60.0 / 55.0 / 65.0" in the table and mark its
    // pages below.
    r.fps = FrameRate{600, 60, 55, 65, 50, 16.6, 20};
    rep.results.push_back(r);
  }
  // Has to follow the loop, since the summary is worked out from the results.
  rep.summary = summarize(rep.results, rep.samples);
  fs::path html = write_reports(rep, env.dir);
  auto [ok, msg] = export_pdf(html, env.dir / "r.pdf", &rep);
  ASSERT_TRUE(ok) << msg;
  keep(env.dir / "r.pdf", "tabela_longa.pdf");
  const std::vector<std::string> pages = page_texts(env.dir / "r.pdf");
  int table_pages = 0;
  for (const auto& p : pages) {
    // The segment table's rows carry "60.0 / 55.0 / 65.0"; the detail boxes
    // further down do not.
    if (p.find("60.0 / 55.0 / 65.0") == std::string::npos) continue;
    ++table_pages;
    // The header is searched for as one string, so a header row split between two pages would not
    // match.
    EXPECT_NE(p.find("# TESTE STATUS TEMPO FPS MÉD / MÍN / MÁX 1% LOW"), std::string::npos) << p.substr(0, 400);
  }
  // With a single table page nothing about the repetition would have been tested.
  EXPECT_GE(table_pages, 2);
}

namespace {

// A ten-load session shaped like the README's, on a card whose sensors
// read everything: each load with its own figures, curve, verification and
// sensor statistics, a warning and notes where the real loads give them,
// samples twice a second; with a service order or, like the README's main
// job, without one; in the technician's mode or the window's (the
// customer's).
Report ten_load_report(bool customer, bool order = true) {
  // One row of the table below; the loop further down turns each into a TestResult.
  struct Load {
    const char* id;
    const char* nome;
    const char* descricao;
    double duracao;
    const char* series_label;  // empty: no curve of its own
    std::vector<std::pair<const char*, const char*>> metrics;
    bool fps;
  };
  const std::vector<Load> loads = {
      {"geometria", "Geometria (vértices/triângulos)", "Renderiza centenas de milhares de triângulos animados.", 20,
       "FPS", {{"Triângulos por frame", "30.000"}, {"Throughput de triângulos", "3.0 Mtri/s"}, {"Resolução", "320x180"}},
       true},
      {"fractal", "Shader de fragmento — Fractal", "Mandelbrot com zoom contínuo; carga pesada no fragment shader.", 20,
       "FPS", {{"Resolução", "320x180"}, {"Throughput de pixels", "9 Mpixel/s"}}, true},
      {"alu", "Shader de ALU (seno/cosseno)", "Laço fixo de funções trigonométricas por pixel.", 20, "FPS",
       {{"Resolução", "320x180"}, {"Throughput de pixels", "5 Mpixel/s"}}, true},
      {"hotspot", "Teste de hotspot (aquecimento do núcleo)",
       "Carga contínua de cálculo em todas as unidades de shader, com pouco uso de memória: concentra calor no "
       "núcleo para elevar o hotspot e avaliar a refrigeração.",
       60, "FPS", {{"Resolução", "320x180"}, {"Throughput de pixels", "6 Mpixel/s"}}, true},
      {"textura", "Textura / Fill rate", "Amostragem de textura 4096x4096 com 16 camadas por frame.", 20, "FPS",
       {{"Textura", "4096x4096 RGBA8 (64 MB)"}, {"Camadas por frame", "16"}, {"Fill rate (texturizado)", "0.08 Gpixel/s"}},
       true},
      {"compute", "Compute shader (FP32)", "Laço de FMA em compute shader; estima GFLOPS FP32.", 20, "GFLOPS",
       {{"Desempenho médio (FP32)", "241 GFLOPS (0.24 TFLOPS)"}, {"Pico (FP32)", "374 GFLOPS (0.37 TFLOPS)"},
        {"Despachos executados", "158"},
        {"Observação", "FMA = 2 FLOP; use para comparar execuções, não é o valor teórico oficial"}},
       false},
      {"banda", "Largura de banda da VRAM", "Cópia com compute shader entre buffers grandes na memória da placa.", 20,
       "GB/s", {{"Largura de banda média", "18.2 GB/s"}, {"Pico", "22.8 GB/s"}, {"Buffer por teste", "128 MB"}}, false},
      {"vram", "Integridade e capacidade de VRAM", "Aloca até 85% da VRAM e cicla padrões gravando e relendo.", 45, "",
       {{"VRAM alocada e testada", "256 MB"}, {"Motivo do limite", "limite de 256 MB atingido"},
        {"Passadas de padrão concluídas", "7 (zeros×1, ones×1, aa×1, 55×1, address×1, walking×1, random×1)"},
        {"Dados escritos / lidos", "2 GB / 2 GB"}, {"Velocidade de upload (CPU→GPU)", "14.1 GB/s"},
        {"Velocidade de leitura (GPU→CPU)", "22.4 GB/s"}, {"Banda na GPU (escrita/verificação)", "16.8 GB/s / 12.4 GB/s"},
        {"Passagens na GPU", "1185 (zeros×149, ones×148, aa×148, 55×148, address×148, walking×148, random×148)"},
        {"Dados verificados na GPU", "318.1 GB"}},
       false},
      {"jogo", "Simulação de jogo 3D",
       "Cena 3D como em um jogo: cidade com milhares de objetos, sombras, luzes dinâmicas, MSAA, partículas e bloom, "
       "com câmera em movimento; mede FPS, 1% low e tempo de quadro.",
       60, "FPS",
       {{"Qualidade da cena", "Alta"}, {"Resolução da janela", "320x180"}, {"Resolução interna (supersampling)", "320x180 (1.00x)"},
        {"Triângulos por quadro", "758.404 (sombra + cena)"}, {"Mapa de sombras", "3072x3072 com filtro 5x5"},
        {"Anti-aliasing (MSAA)", "4x"}, {"Pool de texturas na VRAM", "2560 MB (5 blocos, 4 leituras por pixel)"},
        {"Streaming de texturas por quadro", "2 MB"}, {"Ciclo de carga", "8 s pesado / 2 s leve"}, {"Luzes dinâmicas", "12"},
        {"Partículas", "15.000"}, {"Pós-processamento", "bloom em 2 níveis + tone mapping ACES + vinheta"},
        {"Tempo de quadro (média / 1% pior)", "228.5 ms / 492.0 ms"}},
       true},
      {"estresse", "Estresse máximo / estabilidade térmica",
       "Carga máxima combinada e contínua: shaders pesados + textura + compute + cópia de memória ao mesmo tempo.", 60,
       "Iterações/s",
       {{"Intensidade", "Alta"}, {"Resolução", "320x180"}, {"Cargas por iteração", "1"}, {"Cargas totais executadas", "335"},
        {"Unidades em uso", "shaders (ALU + fractal) + textura 4096² + compute FMA + cópia de memória"},
        {"Desempenho início → fim", "5.3 → 4.5 it/s (-16.3%)"}},
       true},
  };
  Report rep = tech_report();
  rep.results.clear();
  rep.samples.clear();
  if (customer) rep.meta.modo = "cliente";
  if (order) {
    rep.meta.os.serial = "SN-2026-00981";
    rep.meta.os.entrada = "02/01/2027";
    rep.meta.os.obs = "Cliente relata travamentos em jogos.\nPasta térmica trocada antes do teste.";
  } else {
    // An empty order replaces the one that tech_report brings along.
    rep.meta.os = ServiceOrder{};
  }
  // Loads follow one another with a pause of 1.5 seconds: the first runs from 1 to 21, the second
  // starts at 22.5. After the last one t is 361, which is also where the samples stop.
  double t = 1;
  for (const Load& l : loads) {
    TestResult r = result(l.id, l.nome, ST_PASSOU, t, l.duracao);
    r.descricao = l.descricao;
    for (const auto& [k, val] : l.metrics) r.metrics[k] = val;
    if (l.fps) r.fps = FrameRate{1975, 99.3, 43.0, 147.6, 57.2, 10.07, 17.49};
    r.verificacao = Verification{5, 0, {}, true};
    r.series_label = l.series_label;
    // An empty label means no curve. The step of 0.5 is exact in binary, so a load of 20 seconds
    // gets exactly 41 points.
    if (*l.series_label)
      for (double x = 0; x <= l.duracao; x += 0.5) r.series.emplace_back(x, 100 + 20 * std::sin(x / 3));
    rep.results.push_back(r);
    t += l.duracao + 1.5;
  }
  // The last but one load is the game scene, the last the stress test; a load added at the end of
  // the table would shift these messages.
  rep.results[rep.results.size() - 2].warnings = {
      "Desempenho abaixo de 30 FPS em 320x180 com a qualidade \"Alta\"; para essa GPU, reduza a intensidade."};
  rep.results[rep.results.size() - 2].info = std::vector<std::string>{"Carga de jogo realista: mede FPS e 1% low."};
  rep.results.back().info = std::vector<std::string>{"O desempenho variou cerca de 16% ao longo do teste."};
  const SensorColumn keys[] = {SensorColumn::temp,  SensorColumn::hotspot, SensorColumn::util,  SensorColumn::mem_mb,
                               SensorColumn::clock, SensorColumn::mclock,  SensorColumn::power, SensorColumn::fan};
  // The samples cover the whole session, pauses included. The rising term nears 30 with a time
  // constant of 120 seconds and the sine adds a ripple, so the charts have a shape to draw.
  for (double s = 0; s <= t; s += 0.5) {
    SensorSample smp = sample(s, 45 + 30 * (1 - std::exp(-s / 120)) + 2 * std::sin(s / 7), 97, 1850 - 0.3 * s, 40 + s / 10);
    // Derived from the sample's own temperature, which sample must therefore have set.
    smp[SensorColumn::hotspot] = *smp.temp() + 9;
    smp[SensorColumn::mem_mb] = 2100;
    smp[SensorColumn::mclock] = 7000;
    smp[SensorColumn::power] = 160 + 10 * std::sin(s / 11);
    rep.samples.push_back(smp);
  }
  // A second pass, because each load's statistics are taken from the samples, and those exist only
  // now.
  for (auto& r : rep.results) {
    SensorStats st;
    st.thermal_throttle = false;
    st.power_cap = true;
    st.replay_delta = 0;
    st.ecc_delta = 0;
    for (SensorColumn at : keys) {
      // The extremes start out of reach so that the first reading replaces both. avg holds the sum
      // until it is divided below.
      MinAvgMax m{1e9, 0, -1e9};
      int n = 0;
      // Both ends of the load's time count: from 1 to 21 at two samples a second gives 41
      // readings. Samples in the pauses belong to no load.
      for (const auto& smp : rep.samples)
        if (smp.t >= r.inicio && smp.t <= r.inicio + r.duracao && smp[at]) {
          m.min = std::min(m.min, *smp[at]), m.max = std::max(m.max, *smp[at]), m.avg += *smp[at];
          ++n;
        }
      // max keeps the division defined for a column without readings.
      m.avg /= std::max(1, n);
      st.samples = n;
      st.keys[at] = m;
    }
    r.sensors = st;
  }
  rep.summary = summarize(rep.results, rep.samples);
  return rep;
}

// Share of each page's printable height (inside margins of `margin_mm`)
// that lies in blank bands of 8 mm or more: rows where at most 1 % of the
// pixels are not white, so that a box's side borders do not hide an empty
// stretch inside it.
std::vector<double> blank_shares(const fs::path& pdf, double margin_mm) {
  // A coarse picture is enough to tell blank rows from printed ones. At 40 dots per inch a
  // millimetre is about 1.57 pixels.
  constexpr int DPI = 40;
  std::vector<double> shares;
  const int pages = page_count(pdf);
  for (int p = 1; p <= pages; ++p) {
    const Pixels px = page_pixels(pdf, p, DPI);
    // One unreadable page makes the whole answer empty, which expect_full_pages reports as a
    // failure instead of judging the other pages alone.
    if (px.w == 0) return {};
    const double per_mm = DPI / 25.4;
    // Rounded down to whole rows: a margin of 12 mm is 18 rows and a band of 8 mm is 12.
    const int top = static_cast<int>(margin_mm * per_mm), bottom = px.h - top, band = static_cast<int>(8 * per_mm);
    int run = 0, blank = 0;
    for (int y = top; y < bottom; ++y) {
      int ink = 0;
      for (int x = 0; x < px.w; ++x) {
        auto c = px.at(x, y);
        // A pixel counts as ink as soon as one channel drops below 250, so pale fills count too.
        if (c[0] < 250 || c[1] < 250 || c[2] < 250) ++ink;
      }
      // On a page 331 pixels wide three inked pixels still leave a row blank and four do not.
      if (ink * 100 <= px.w) {
        ++run;
        continue;
      }
      // Shorter runs are dropped; they are ordinary spacing between lines and boxes.
      if (run >= band) blank += run;
      run = 0;
    }
    // A run that reaches the bottom margin has no printed row after it to close it, so it is
    // counted here.
    if (run >= band) blank += run;
    shares.push_back(static_cast<double>(blank) / (bottom - top));
  }
  return shares;
}

// The ASSERT leaves only this helper; the calling test goes on with its other checks.
void expect_full_pages(const std::vector<double>& shares, const std::string& what) {
  ASSERT_FALSE(shares.empty()) << what;
  // The last page is left out because it ends where the report ends. Written as p + 1 < size, as
  // size - 1 would wrap around for an empty list.
  for (std::size_t p = 0; p + 1 < shares.size(); ++p)
    EXPECT_LE(shares[p], 1.0 / 3) << what << ": página " << p + 1 << " mais de um terço em branco";
}

}  // namespace

// The simplified PDF keeps each segment (its heading, lines and table) on
// one page when it fits on one, and leaves no page more than a third empty.
TEST(ExportPdf, FallbackKeepsEachSegmentOnOnePage) {
  PdfEnv env("fallback_pages");
  env.only_fakes_on_path();
  Report rep = ten_load_report(false);
  fs::path pdf = env.dir / "r.pdf";
  // The writer is called directly, so no browser can take its place.
  auto [ok, msg] = detail::pdf_via_qt(rep, pdf);
  ASSERT_TRUE(ok) << msg;
  setenv("PATH", env.old_path.c_str(), 1);
  keep(pdf, "fallback_dez_testes.pdf");
  const auto pages = page_texts(pdf);
  ASSERT_GE(pages.size(), 2u);
  for (std::size_t i = 0; i < rep.results.size(); ++i) {
    const TestResult& r = rep.results[i];
    // The name is cleaned in the same way as the PDF's text, otherwise "Shader de fragmento —
    // Fractal" would be searched for with a dash that the writer replaces.
    const std::string heading = fmt::format("{}. {} - {}", i + 1, pdf_clean_text(r.nome), r.status);
    // The last key in the order the metrics are walked. If it stands after the heading on the same
    // page, the table was not carried over to the next one.
    const std::string last_metric = pdf_clean_text((--r.metrics.end()).key());
    std::size_t found = 0;
    for (const auto& page : pages)
      if (const auto at = page.find(heading); at != std::string::npos) {
        ++found;
        EXPECT_NE(page.find(last_metric, at), std::string::npos) << heading << ": segmento dividido entre páginas";
      }
    // Exactly one: 0 means that the heading is missing or split, more that it was repeated.
    EXPECT_EQ(found, 1u) << heading;
  }
  // The margin is 24 points; at 72 points to the inch that is about 8.5 mm.
  expect_full_pages(blank_shares(pdf, 24 / 72.0 * 25.4), "PDF simplificado");
}

// Printed by the browser, a ten-load report fills its pages: the
// technician's copy with a service order takes at most eight, the
// customer's copy of a record fewer than the technician's copy of the same
// record, no page but the last is more than a third empty, and every
// segment keeps its figures, messages and charts.
TEST(ExportPdfChromium, TenLoadReportFillsItsPages) {
  if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium ausente";
  PdfEnv env("ten_loads");
  setenv("PATH", "/usr/bin:/bin", 1);
  struct Copy {
    const char* what;
    bool customer, order;
  };
  std::map<std::string, int> pages;
  // The last two copies differ only in the mode, which makes their page counts comparable; the
  // first adds the service order.
  for (const Copy& c : {Copy{"tecnico_os", false, true}, Copy{"tecnico", false, false}, Copy{"cliente", true, false}}) {
    const std::string what = c.what;
    Report rep = ten_load_report(c.customer, c.order);
    fs::path html = write_reports(rep, env.dir / what);
    fs::path pdf = html.parent_path() / "relatorio.pdf";
    auto [ok, msg] = export_pdf(html, pdf, &rep);
    ASSERT_TRUE(ok) << msg;
    keep(pdf, "dez_testes_" + what + ".pdf");
    pages[what] = page_count(pdf);
    // The browser's pages are measured with a margin of 12 mm, wider than that of the simplified
    // PDF.
    expect_full_pages(blank_shares(pdf, 12), what);
    // Every segment is there with its own figures, warnings and notes,
    // charts included (their captions are text).
    const std::string text = page_texts_joined(pdf);
    for (std::size_t i = 0; i < rep.results.size(); ++i) {
      const TestResult& r = rep.results[i];
      EXPECT_NE(text.find(fmt::format("{}. {}", i + 1, r.nome)), std::string::npos) << what;
      // Label and value are searched for as neighbours, so a figure printed under another label
      // does not pass. The joined text is used because cells wrap.
      for (auto it = r.metrics.begin(); it != r.metrics.end(); ++it)
        EXPECT_NE(text.find(it.key() + " " + json_text(it.value())), std::string::npos) << what << ": " << it.key();
      std::vector<std::string> lines;
      // The page puts these symbols before warnings and notes, and the browser keeps them. info is
      // optional, and a result without it adds no lines.
      for (const auto& w : r.warnings) lines.push_back("⚠ " + w);
      for (const auto& n : r.info.value_or(std::vector<std::string>{})) lines.push_back("ℹ " + n);
      for (const auto& line : lines) EXPECT_NE(text.find(line), std::string::npos) << what;
    }
    // The caption must appear once per load, ten times in all; fewer would mean a lost chart.
    EXPECT_EQ(count(text, "Temperatura durante o teste"), rep.results.size()) << what;
  }
  EXPECT_LE(pages["tecnico_os"], 8);
  // Compared with the technician's copy without an order, which is made from the same record.
  EXPECT_LT(pages["cliente"], pages["tecnico"]);
}
