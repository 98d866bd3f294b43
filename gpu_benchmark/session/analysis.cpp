/*
 * Turns one test's sensor statistics and frame rate into messages for the operator. analyze copies
 * the record's present lists, appends what the thresholds call for, and writes both back through
 * dedupe, so a second pass over the same record adds nothing twice.
 */
#include "session/analysis.hpp"
#include "core/checked_int.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/format.hpp"

namespace orv {

namespace {
std::vector<std::string> dedupe(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  for (const auto& s : items) {
    // Keeps the first occurrence, so messages stay in the order they were added.
    if (s.empty() || std::find(out.begin(), out.end(), s) != out.end()) continue;
    out.push_back(s);
  }
  return out;
}
std::string whole(double v) { return fmt::format("{:.0f}", round_half_even(v)); }
}  // namespace

TestResult& analyze(TestResult& res, std::optional<int> refresh_hz) {
  std::vector<std::string> warn = res.warnings;
  std::vector<std::string> info = res.info ? *res.info : std::vector<std::string>{};

  if (res.sensors) {
    const SensorStats& s = *res.sensors;
    if (const auto& t = s[SensorColumn::temp]) {
      // The comparison uses the unrounded value and only the text is rounded: 94.6 goes to info
      // although it reads "95 °C".
      if (t->max >= 95) warn.push_back("Temperatura máxima muito alta: " + whole(t->max) + " °C.");
      else if (t->max >= 83)
        info.push_back("Temperatura máxima de " + whole(t->max) +
                       " °C: faixa esperada para placas de vídeo sob carga máxima.");
    }
    if (const auto& hs = s[SensorColumn::hotspot]; hs && hs->max >= 108)
      warn.push_back("Hotspot (junction) muito próximo do limite: " + whole(hs->max) + " °C.");
    if (s.thermal_throttle.value_or(false)) info.push_back(THROTTLE_INFO);
    if (s.power_cap.value_or(false)) info.push_back(POWERCAP_INFO);
    // A count too large for a long long (or NaN) from a damaged results file
    // is no count.
    if (auto n = s.replay_delta && *s.replay_delta != 0 ? checked_int<long long>(*s.replay_delta) : std::nullopt) {
      warn.push_back(std::to_string(*n) +
                     " retransmissão(ões) PCIe durante o teste (possível problema de slot/riser/cabo).");
    }
    if (s.sensor_lost > 0)
      warn.push_back(
          "A leitura dos sensores perdeu contato com a GPU durante o teste (possível queda da GPU do barramento ou "
          "reset do driver).");
  }
  if (res.fps && refresh_hz) {
    const FrameRate& f = *res.fps;
    double hz = *refresh_hz;
    // At 60 Hz, an average of 59.8 with extremes of 58 and 61 matches: 0.2 off, ratio about 1.05.
    // The floor of 1e-9 avoids dividing by zero; a minimum of 0 gives a huge ratio and no message.
    if (std::fabs(f.avg - hz) < 1.5 && f.max / std::max(f.min, 1e-9) < 1.15)
      info.push_back("O FPS ficou limitado à taxa de atualização do monitor (" + std::to_string(*refresh_hz) +
                     " Hz) por sincronismo vertical (V-Sync); o valor de FPS desta etapa pode estar limitado.");
  }
  res.warnings = dedupe(warn);
  // From here on info holds a list, possibly empty, even if it was unset before.
  res.info = dedupe(info);
  return res;
}

}  // namespace orv
