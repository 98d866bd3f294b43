#pragma once
// The report's word on whether a test's own checking was shown to work.
#include <optional>
#include <string>

#include "core/records.hpp"

namespace orv {

// The sentence for a test's details: its detector caught the fault planted
// in a copy of its reference data, or did not. Empty when the test has no
// verification or no detector was tried.
std::string detector_proof_text(const std::optional<Verification>& v);
// The same sentence as a paragraph of the page.
std::string detector_proof_html(const std::optional<Verification>& v);

}  // namespace orv
