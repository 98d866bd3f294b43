// Built without Qt: there is no PDF writer, only the browser.
#include "report/detail.hpp"
#include "report/pdf.hpp"

namespace orv {

const char* const PDF_WRITER = "Qt PDF";

namespace detail {

PdfOutcome pdf_via_qt(const ReportView&, const std::filesystem::path&) {
  return {false, std::string(PDF_WRITER) + " não incluído nesta versão do programa"};
}

PdfOutcome pdf_via_qt(const Report&, const std::filesystem::path&) {
  return {false, std::string(PDF_WRITER) + " não incluído nesta versão do programa"};
}

}  // namespace detail

std::string pdf_writer_problem() { return std::string(PDF_WRITER) + " não incluído nesta versão do programa"; }

}  // namespace orv
