/*
 * Hands the path's native bytes to poppler unconverted; callers must check isOk() on the result.
 */
#include <PDFDoc.h>
#include <goo/GooString.h>

#include "intake/pdf_document.hpp"

namespace orv::detail {

std::unique_ptr<PDFDoc> open_pdf_document(const std::filesystem::path& path) {
  return std::make_unique<PDFDoc>(std::make_unique<GooString>(path.native()));
}

}  // namespace orv::detail
