#include "gpu_report/verification_html.hpp"

namespace orv {

std::string detector_proof_html(const std::optional<Verification>& v) {
  if (!v || !v->detector_comprovado) return {};
  if (*v->detector_comprovado)
    return "<p class=\"info\">✓ Detector comprovado: antes de conferir os resultados, a "
           "verificação deste teste encontrou a falha plantada de propósito (um bit invertido "
           "numa cópia do resultado).</p>";
  return "<p class=\"warn\">✗ Detector não comprovado: a verificação deste teste não encontrou a "
         "falha plantada de propósito, portanto os resultados não puderam ser conferidos.</p>";
}

}  // namespace orv
