#pragma once
// The PDF beside the HTML report: printed by a headless Chromium-family
// browser, else laid out from the record by the built-in PDF writer, else
// a message telling the user how to make it by hand.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/records.hpp"

namespace orv {

using PdfOutcome = std::pair<bool, std::string>;  // success, message

// Name of the built-in PDF writer.
extern const char* const PDF_WRITER;

// Whether the writer can make a PDF in this process: empty when a one-page
// test document came out whole, else the reason. Never throws.
std::string pdf_writer_problem();

// Time allowed to one browser run, seconds.
inline constexpr double PDF_BROWSER_TIMEOUT = 120.0;

// The browser's command line for one headless mode ("--headless=new" or
// "--headless"); `root` adds "--no-sandbox" first.
std::vector<std::string> browser_command(const std::filesystem::path& browser, std::string_view mode,
                                         const std::filesystem::path& profile, const std::filesystem::path& pdf,
                                         const std::filesystem::path& html, bool root);

// "file:///..." of an absolute path, bytes outside the unreserved set
// percent-encoded.
std::string file_uri(const std::filesystem::path& path);

struct ReportView;

// Browser first, then the writer (with `report`, else the record read from
// "resultados.json" beside the HTML). Never throws.
PdfOutcome export_pdf(const std::filesystem::path& html, const std::filesystem::path& pdf,
                      const Report* report = nullptr);
// The same, the writer drawing the view the page was drawn from.
PdfOutcome export_pdf(const std::filesystem::path& html, const std::filesystem::path& pdf, const ReportView& view);

// Text as the writer's Windows-1252 fonts can show it: "→" as "->", "—" and
// the minus sign "−" as "-", "⚠" as "!", anything else outside the code
// page as "?".
std::string pdf_clean_text(std::string_view text);

}  // namespace orv
