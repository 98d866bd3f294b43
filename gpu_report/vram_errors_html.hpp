#pragma once
// The VRAM test's explanation of its errors in the report: a plain reading
// for the customer and, for the technician, the raw table per failed block.
#include <string>
#include <vector>

#include "core/records.hpp"

namespace orv {

// HTML fragment for one segment; empty when the result carries no VRAM
// error summary.
std::string vram_errors_html(const TestResult& r, bool client);
// The plain reading alone, one sentence per line; empty without errors.
std::vector<std::string> vram_error_lines(const TestResult& r);

}  // namespace orv
