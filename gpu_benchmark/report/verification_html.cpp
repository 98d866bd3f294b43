/*
 * Wraps the detector proof text in a styled, escaped paragraph, or returns nothing when there is
 * no text.
 */
#include "report/verification_html.hpp"

#include "report/report_text.hpp"

namespace orv {

std::string detector_proof_html(const std::optional<Verification>& v) {
  const std::string text = detector_proof_text(v);
  if (text.empty()) return {};
  // Reads the optionals without checking them, relying on the text being non-empty only when the
  // result is set.
  return std::string(*v->detector_comprovado ? "<p class=\"info\">✓ " : "<p class=\"warn\">✗ ") +
         html_escape(text) + "</p>";
}

}  // namespace orv
