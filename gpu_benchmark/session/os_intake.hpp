#pragma once
// Reads a shop service order (or one of our own PDF reports) and picks the
// known fields out of its text. Never fails outward: a problem leaves an
// empty record and a reason.
#include <filesystem>
#include <string>
#include <vector>

#include "core/records.hpp"
#include "platform/process.hpp"

namespace orv {

struct OsImport {
  ServiceOrder os;
  std::string reason;  // empty when nothing went wrong
};

// The fields found in a text (form layout first, then the report-table
// layout for the keys still missing), and the reason when none was found.
OsImport parse_os_text(const std::string& text);

// The fields found in several readings of the same pages (content order,
// reading order): per field, the first reading that gave a value that is
// not another field's label. The reason when there was no text or no field.
OsImport parse_os_texts(const std::vector<std::string>& texts);

// Text of the first three pages and the fields found in it. `runner` runs
// the pdftotext fallback when the built-in extractor cannot read the file.
OsImport import_os_pdf(const std::filesystem::path& path, const CommandRunner& runner = default_runner());

// The record read from the PDF; the reason of the last problem is kept for
// OS_IMPORT_ERROR().
ServiceOrder parse_os_pdf(const std::filesystem::path& path);

// Reason of the last problem met by parse_os_pdf (any thread); empty after
// a call that met none.
std::string OS_IMPORT_ERROR();

}  // namespace orv
