/*
 * Turns record values into display text, shortens UTF-8 text and orders sensor samples by time.
 * The functions share no state. Escaping is a separate step: json_text and cut_chars leave markup
 * characters as they are.
 */
#include "gpu_report/report_text.hpp"

#include <algorithm>
#include <cmath>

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
      // The cut waits for the next lead byte, so the nth character keeps its continuation bytes:
      // "éa" with n = 1 stops at byte 2 and gives "é".
      if (count == n) return std::string(text.substr(0, i));
      ++count;
    }
  }
  return std::string(text);
}

// NaN compares false with everything, which would break the strict ordering std::stable_sort
// requires; mapping it to 0 keeps the comparison valid.
double sort_time(const SensorSample& s) { return std::isfinite(s.t) ? s.t : 0.0; }

std::vector<const SensorSample*> samples_in_time_order(const std::vector<SensorSample>& samples) {
  std::vector<const SensorSample*> out;
  out.reserve(samples.size());
  for (const auto& s : samples) out.push_back(&s);
  auto earlier = [](const SensorSample* a, const SensorSample* b) { return sort_time(*a) < sort_time(*b); };
  if (!std::is_sorted(out.begin(), out.end(), earlier)) std::stable_sort(out.begin(), out.end(), earlier);
  return out;
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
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
