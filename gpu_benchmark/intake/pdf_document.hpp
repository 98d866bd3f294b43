#pragma once
// Opening a PDF by its path, the one step that differs between systems:
// poppler takes a narrow (UTF-8) name on POSIX and a wide one on Windows.
#include <filesystem>
#include <memory>

class PDFDoc;

namespace orv::detail {

std::unique_ptr<PDFDoc> open_pdf_document(const std::filesystem::path& path);

}  // namespace orv::detail
