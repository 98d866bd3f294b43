#pragma once
// The report's word, on the page, on whether a test's own checking was
// shown to work.
#include <optional>
#include <string>

#include "core/records.hpp"

namespace orv {

// detector_proof_text as a paragraph of the page.
std::string detector_proof_html(const std::optional<Verification>& v);

}  // namespace orv
