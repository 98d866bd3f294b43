#pragma once
// The text of a PDF's first pages, read in this process with poppler's core
// (the same code on Linux and on Windows). Never fails outward: a file that
// cannot be read gives no text and the reason.
#include <filesystem>
#include <string>
#include <vector>

namespace orv {

struct PdfText {
  // Two readings of the same pages, each page's text joined by line
  // breaks: content-stream order (keeps a table's label and value on one
  // line) and reading order (the page as laid out, which does the same for
  // a filled form whose values were drawn after all of its labels).
  std::vector<std::string> texts;
  std::string error;  // empty when the file was read
  // Set by a reader that ran the extraction under limits: the file itself
  // made it pass one or crash (the same library would fail again on it).
  bool file_at_fault = false;
};

PdfText pdf_page_texts(const std::filesystem::path& path, int max_pages = 3);

// The extractor's name and version, as the self-check shows it.
std::string pdf_text_extractor();

}  // namespace orv
