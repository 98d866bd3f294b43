#include "intake/pdf_text.hpp"

#include <ErrorCodes.h>
#include <Error.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <TextOutputDev.h>
#include <poppler-config.h>

#include <algorithm>
#include <mutex>
#include <system_error>

#include "core/util.hpp"
#include "intake/pdf_document.hpp"

namespace orv {

namespace {

// Poppler reports the syntax errors of a broken file through one global
// callback; they are kept per thread and the last one becomes the reason.
thread_local std::string last_error;
void keep_error(ErrorCategory, Goffset, const char* msg) { last_error = msg ? msg : ""; }

// Poppler's settings are one process-wide object, made before the first
// document and kept until the process ends. Its text encoding is UTF-8.
void ensure_poppler() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!globalParams) globalParams = std::make_unique<GlobalParams>();
    setErrorCallback(keep_error);
  });
}

void append_text(void* stream, const char* text, int len) {
  if (len > 0) static_cast<std::string*>(stream)->append(text, static_cast<std::size_t>(len));
}

// One reading of the first pages: physical layout is the page as laid out,
// raw order the order of the content stream.
std::string read_pages(PDFDoc& doc, int pages, bool raw_order) {
  std::string text;
  for (int i = 1; i <= pages; ++i) {
    if (i > 1) text += '\n';
    std::string page;
    TextOutputDev dev(append_text, &page, !raw_order, 0, raw_order, false);
    // Unix line ends and no page-break character: the pages are joined here.
    dev.setTextEOL(eolUnix);
    dev.setTextPageBreaks(false);
    if (!dev.isOk()) continue;
    doc.displayPage(&dev, i, 72, 72, 0, false, true, false);
    text += page;
  }
  return text;
}

}  // namespace

PdfText pdf_page_texts(const std::filesystem::path& path, int max_pages) {
  ensure_poppler();
  last_error.clear();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {{}, "arquivo não encontrado: " + path_utf8(path)};
  std::unique_ptr<PDFDoc> doc = detail::open_pdf_document(path);
  if (!doc || !doc->isOk()) {
    if (doc && doc->getErrorCode() == errEncrypted) return {{}, "o PDF está protegido por senha"};
    std::string why = "não foi possível abrir o PDF";
    if (!trim(last_error).empty()) why += " (" + trim(last_error) + ")";
    return {{}, why};
  }
  const int pages = std::min(doc->getNumPages(), max_pages);
  PdfText out;
  for (bool raw_order : {true, false}) out.texts.push_back(read_pages(*doc, pages, raw_order));
  return out;
}

std::string pdf_text_extractor() { return std::string("poppler ") + POPPLER_VERSION; }

}  // namespace orv
