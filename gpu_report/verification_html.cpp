/*
 * Turns a test's optional detector result into a Portuguese sentence and wraps that sentence in a
 * paragraph for the page; an empty sentence means there is nothing to show.
 */
#include "gpu_report/verification_html.hpp"

#include "gpu_report/report_text.hpp"

namespace orv {

std::string detector_proof_text(const std::optional<Verification>& v) {
  if (!v || !v->detector_comprovado) return {};
  if (*v->detector_comprovado)
    return "Detector comprovado: antes de conferir os resultados, a verificação deste teste "
           "encontrou a falha plantada de propósito (um bit invertido numa cópia do resultado).";
  return "Detector não comprovado: a verificação deste teste não encontrou a falha plantada de "
         "propósito, portanto os resultados não puderam ser conferidos.";
}

std::string detector_proof_html(const std::optional<Verification>& v) {
  const std::string text = detector_proof_text(v);
  if (text.empty()) return {};
  // A non-empty text proves that both optionals hold a value, so they can be dereferenced here
  // without another check.
  return std::string(*v->detector_comprovado ? "<p class=\"info\">✓ " : "<p class=\"warn\">✗ ") +
         html_escape(text) + "</p>";
}

}  // namespace orv
