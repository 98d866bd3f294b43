/*
 * Turns record values, sensor figures and verification outcomes into the text a reader sees, and
 * prepares text for HTML. The functions share no state, and a null value or missing sensor figure
 * becomes a dash.
 */
#include "report/report_text.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace orv {

std::string json_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return value.get<std::string>();
    case Json::value_t::null:
      return "—";
    case Json::value_t::boolean:
      return value.get<bool>() ? "Sim" : "Não";
    default:
      return dump_json(value);
  }
}

std::string cut_chars(std::string_view text, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Count lead bytes only; continuation bytes belong to the same character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Cutting at the lead byte of character n+1 never splits a character: "ação" with n = 2
      // stops at byte 3, the start of "ã", and gives "aç".
      if (count == n) return std::string(text.substr(0, i));
      ++count;
    }
  }
  return std::string(text);
}

bool is_client_mode(const Report& report) { return report.meta.modo && *report.meta.modo == "cliente"; }

std::string sensor_cell(const std::optional<SensorStats>& stats, SensorColumn column, int decimals,
                        std::string_view unit) {
  if (!stats) return "—";
  const auto& m = (*stats)[column];
  if (!m) return "—";
  // fmt rejects a negative precision by throwing, so it is raised to 0.
  int d = std::max(0, decimals);
  return fmt::format("{:.{}f} / {:.{}f} / {:.{}f}{}", m->min, d, m->avg, d, m->max, d, unit);
}

std::string detector_proof_text(const std::optional<Verification>& v) {
  // Three states: not tried gives no sentence, while a detector that was tried and failed must
  // still be reported.
  if (!v || !v->detector_comprovado) return {};
  if (*v->detector_comprovado)
    return "Detector comprovado: antes de conferir os resultados, a verificação deste teste "
           "encontrou a falha plantada de propósito (um bit invertido numa cópia do resultado).";
  return "Detector não comprovado: a verificação deste teste não encontrou a falha plantada de "
         "propósito, portanto os resultados não puderam ser conferidos.";
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  // One pass over the input, so the "&" of an entity just written is not escaped again.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#x27;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace orv
