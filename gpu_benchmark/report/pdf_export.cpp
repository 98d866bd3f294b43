#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <system_error>

#include "core/util.hpp"
#include "report/browser.hpp"
#include "report/detail.hpp"
#include "report/pdf.hpp"
#include "platform/error_text.hpp"
#include "platform/run_process.hpp"

namespace orv {
namespace fs = std::filesystem;

namespace {

// A fresh folder of its own for each browser run, so two exports never
// share browser state.
fs::path make_profile_dir() {
  std::random_device rd;
  std::mt19937_64 gen(rd() ^ static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::path tmp = fs::temp_directory_path();
  for (int attempt = 0; attempt < 20; ++attempt) {
    fs::path cand = tmp / fmt::format("gpubench_pdf_{:016x}", gen());
    std::error_code ec;
    if (fs::create_directory(cand, ec)) return cand;
    if (ec) throw std::runtime_error("não foi possível criar a pasta temporária do navegador: " + system_error_text(ec));
  }
  throw std::runtime_error("não foi possível criar a pasta temporária do navegador");
}

// The last n characters of a UTF-8 text.
std::string tail_chars(const std::string& text, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = text.size(); i > 0; --i) {
    if ((static_cast<unsigned char>(text[i - 1]) & 0xC0) != 0x80 && ++count == n) return text.substr(i - 1);
  }
  return text;
}

// Whether the file is a whole PDF: larger than 1000 bytes, its header at
// the start and its end-of-file marker at the end (white space after it
// allowed). A browser killed halfway leaves a file without the marker.
bool is_whole_pdf(const fs::path& pdf) {
  std::error_code ec;
  if (!fs::is_regular_file(pdf, ec)) return false;
  const auto size = fs::file_size(pdf, ec);
  if (ec || size <= 1000) return false;
  std::ifstream in(pdf, std::ios::binary);
  char head[5] = {};
  if (!in.read(head, sizeof head) || std::string_view(head, sizeof head) != "%PDF-") return false;
  const std::uintmax_t tail_size = std::min<std::uintmax_t>(size, 1024);
  std::string tail(static_cast<std::size_t>(tail_size), '\0');
  in.seekg(static_cast<std::streamoff>(size - tail_size));
  if (!in.read(tail.data(), static_cast<std::streamsize>(tail.size()))) return false;
  return ends_with(rstrip(tail), "%%EOF");
}

// Prints the HTML file with the first browser found, "--headless=new"
// first, then "--headless". A run counts only when the browser ended with
// status 0 and left a whole PDF; anything else at the PDF's path is removed.
PdfOutcome pdf_via_browser(const fs::path& html, const fs::path& pdf) {
  auto browser = find_browser();
  if (!browser) return {false, "nenhum navegador Chrome/Edge encontrado"};
  std::vector<std::string> notes;
  for (const char* mode : {"--headless=new", "--headless"}) {
    fs::path profile;
    bool done = false;
    try {
      profile = make_profile_dir();
      std::error_code ec;
      if (fs::exists(pdf, ec)) {
        fs::remove(pdf, ec);
        if (ec) throw std::runtime_error("não foi possível apagar o PDF anterior (" + system_error_text(ec) + ")");
      }
      ProcessResult r =
          run_process(browser_command(*browser, mode, profile, pdf, html, running_as_root()), PDF_BROWSER_TIMEOUT);
      if (!r.started) throw std::runtime_error(r.error);
      if (r.timed_out)
        throw std::runtime_error(fmt::format("o navegador não terminou em {:.0f} s", PDF_BROWSER_TIMEOUT));
      const bool there = fs::is_regular_file(pdf, ec) && fs::file_size(pdf, ec) > 1000;
      if (r.code == 0 && is_whole_pdf(pdf)) {
        done = true;
      } else {
        // What a failed run left is no report to open.
        fs::remove(pdf, ec);
        notes.push_back(fmt::format("{}: {} (código {}) {}", mode,
                                    there ? "arquivo PDF incompleto ou inválido" : "sem arquivo", r.code,
                                    tail_chars(trim(r.err), 200)));
      }
    } catch (const std::exception& e) {
      notes.push_back(std::string(mode) + ": " + e.what());
    } catch (...) {
      notes.push_back(std::string(mode) + ": erro desconhecido");
    }
    if (!profile.empty()) {
      std::error_code ec;
      fs::remove_all(profile, ec);
    }
    if (done) return {true, "PDF gerado com " + path_utf8(browser->filename())};
  }
  return {false, "o navegador não gerou o arquivo PDF — " + join(notes, " | ")};
}

}  // namespace

std::string file_uri(const fs::path& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) abs = path;
  auto u8 = abs.lexically_normal().generic_u8string();
  std::string p(u8.begin(), u8.end());
  std::string out = "file://";
  // A Windows path starts with its drive ("C:/..."): the URI gets a third
  // slash and keeps the colon.
  std::size_t start = 0;
  if (p.size() >= 2 && p[1] == ':') {
    out += "/" + p.substr(0, 2);
    start = 2;
  }
  for (std::size_t i = start; i < p.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::vector<std::string> browser_command(const fs::path& browser, std::string_view mode, const fs::path& profile,
                                         const fs::path& pdf, const fs::path& html, bool root) {
  std::vector<std::string> cmd{path_utf8(browser)};
  if (root) cmd.push_back("--no-sandbox");
  cmd.emplace_back(mode);
  for (const char* a : {"--disable-gpu", "--no-first-run", "--no-default-browser-check", "--disable-extensions",
                        "--allow-file-access-from-files",
                        // Printing a local file needs no network: keep the
                        // browser from reaching out for updates or sync.
                        "--disable-background-networking", "--disable-component-update", "--disable-sync"})
    cmd.emplace_back(a);
  cmd.push_back("--user-data-dir=" + path_utf8(profile));
  cmd.emplace_back("--no-pdf-header-footer");
  cmd.emplace_back("--print-to-pdf-no-header");
  cmd.emplace_back("--virtual-time-budget=5000");
  std::error_code ec;
  fs::path abs_pdf = fs::absolute(pdf, ec);
  cmd.push_back("--print-to-pdf=" + path_utf8(ec ? pdf : abs_pdf));
  cmd.push_back(file_uri(html));
  return cmd;
}

namespace {

// The browser, else the writer through `writer` (which gives nothing when
// there is no record to lay out), else the message saying what to do.
PdfOutcome export_with(const fs::path& html, const fs::path& pdf,
                       const std::function<std::optional<PdfOutcome>()>& writer) {
  std::string message;
  try {
    auto [ok, msg] = pdf_via_browser(html, pdf);
    if (ok) return {true, msg};
    message = msg;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "erro desconhecido ao chamar o navegador";
  }
  try {
    if (auto written = writer()) {
      auto [ok, msg] = *written;
      if (ok) return {true, msg + " (" + message + ")"};
      message += "; " + msg;
    }
  } catch (const std::exception& e) {
    message += std::string("; ") + PDF_WRITER + " falhou: " + e.what();
  } catch (...) {
    message += std::string("; ") + PDF_WRITER + " falhou: erro desconhecido";
  }
  // The built-in writer is part of the program or not (chosen when it was
  // built): nothing the user installs brings it. A browser is looked for
  // on every export, so installing one is what helps next time.
  return {false, "Não foi possível gerar o PDF (" + message + "). Abra o arquivo " + path_utf8(html.filename()) +
                     " no navegador e use Imprimir > Salvar como PDF; para que o PDF seja gerado automaticamente, "
                     "instale o Microsoft Edge, o Google Chrome ou o Chromium."};
}

}  // namespace

PdfOutcome export_pdf(const fs::path& html, const fs::path& pdf, const Report* report) {
  return export_with(html, pdf, [&]() -> std::optional<PdfOutcome> {
    std::optional<Report> loaded;
    if (!report) {
      if (auto j = read_json_file((html.parent_path() / "resultados.json"))) {
        loaded = safe_call([&] {
          Report r;
          from_json(*j, r);
          return r;
        });
      }
      if (!loaded) return std::nullopt;
      report = &*loaded;
    }
    return detail::pdf_via_qt(*report, pdf);
  });
}

PdfOutcome export_pdf(const fs::path& html, const fs::path& pdf, const ReportView& view) {
  return export_with(html, pdf, [&]() -> std::optional<PdfOutcome> { return detail::pdf_via_qt(view, pdf); });
}

}  // namespace orv

namespace orv {

std::string pdf_clean_text(std::string_view text) {
  // Code points 0x80-0x9F of Windows-1252 that are not the same in Unicode.
  static const char32_t cp1252_extra[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
                                          0x0160, 0x2039, 0x0152, 0x017D, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                          0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    char32_t cp = 0;
    bool valid = len > 0 && i + len <= text.size();
    if (valid) {
      cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
      for (std::size_t k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(text[i + k]);
        if ((cc & 0xC0) != 0x80) {
          valid = false;
          break;
        }
        cp = (cp << 6) | (cc & 0x3F);
      }
    }
    if (!valid) {
      out += '?';
      ++i;
      continue;
    }
    std::string_view piece = text.substr(i, len);
    i += len;
    if (cp == 0x2192) out += "->";
    else if (cp == 0x2014 || cp == 0x2212) out += "-";  // em dash, minus sign
    else if (cp == 0x26A0) out += "!";
    else if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF) ||
             std::find(std::begin(cp1252_extra), std::end(cp1252_extra), cp) != std::end(cp1252_extra))
      out += piece;
    else
      out += '?';
  }
  return out;
}

}  // namespace orv
