#pragma once
// The VRAM test's explanation of its errors in the report: a plain reading
// for the customer and, for the technician, the raw table per failed block.
#include <optional>
#include <string>
#include <vector>

#include "core/records.hpp"
#include "core/vram_errors.hpp"

namespace orv {

// HTML fragment for one segment from its summary and the summary's plain
// reading (vram_error_reading); empty when the reading is.
std::string vram_errors_html(const VramErrorSummary& s, const std::vector<std::string>& reading,
                             bool client);

}  // namespace orv
