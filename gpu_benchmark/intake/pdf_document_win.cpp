#include <PDFDoc.h>

#include <string>

#include "intake/pdf_document.hpp"

namespace orv::detail {

// The wide name reaches the file system as it is: a folder with accents (a
// customer's name, "Área de Trabalho") opens like any other.
std::unique_ptr<PDFDoc> open_pdf_document(const std::filesystem::path& path) {
  std::wstring name = path.native();
  return std::make_unique<PDFDoc>(name.data(), static_cast<int>(name.size()));
}

}  // namespace orv::detail
