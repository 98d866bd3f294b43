#pragma once
// Reads a shop service order (or one of our own PDF reports) and picks the
// known fields out of its text. Never fails outward: a problem leaves an
// empty record and a reason.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/records.hpp"
#include "intake/pdf_text.hpp"
#include "platform/process.hpp"

namespace orv {

struct OsImport {
  ServiceOrder os;
  std::string reason;  // empty when nothing went wrong
};

// The text of a PDF's first three pages as an extractor read it.
using PdfTextReader = std::function<PdfText(const std::filesystem::path&)>;

// Poppler in this process.
PdfText read_pdf_text(const std::filesystem::path& path);

// The argument that makes the program the extractor's child process.
inline constexpr const char* PDF_TEXT_ARG = "--pdf-text";

struct PdfTextLimits {
  double seconds = 20;                  // as the pdftotext fallback
  std::uint64_t memory = 1ull << 30;    // far above what a service order needs
  std::size_t output = 32u << 20;       // three pages of text are a few kilobytes
};

// Poppler in a child process of `exe` (`exe --pdf-text PATH`), within the
// limits: a PDF made to take forever or to fill the memory ends the child,
// never the session, and says so.
PdfTextReader pdf_text_in_child(std::filesystem::path exe, PdfTextLimits limits = {});

// The child's side: reads the PDF in this process and writes the result as
// one JSON line on standard output. Status 0 once it has answered.
int pdf_text_child_main(const std::filesystem::path& path);

// The fields found in a text (form layout first, then the report-table
// layout for the keys still missing), and the reason when none was found.
OsImport parse_os_text(const std::string& text);

// The fields found in several readings of the same pages (content order,
// reading order): per field, the first reading that gave a value that is
// not another field's label. The reason when there was no text or no field.
OsImport parse_os_texts(const std::vector<std::string>& texts);

// Text of the first three pages (read by `reader`) and the fields found in
// it. `runner` runs the pdftotext fallback when the built-in extractor
// cannot read the file; not when the file itself made the extractor exceed
// its limits, since the fallback reads with the same library.
OsImport import_os_pdf(const std::filesystem::path& path, const CommandRunner& runner = default_runner(),
                       const PdfTextReader& reader = read_pdf_text);

}  // namespace orv
