#pragma once
// Per-segment reading of the sensor statistics and frame rates: what needs
// a technician's attention goes to `warnings`, normal behaviour under full
// load to `info`. The status is never touched.
#include <optional>

#include "core/records.hpp"

namespace orv {

inline constexpr const char* THROTTLE_INFO =
    "Em alguns momentos a placa reduziu o clock automaticamente para manter a temperatura dentro do limite do "
    "fabricante. É uma proteção normal em testes de carga máxima e, por si só, não indica defeito.";
inline constexpr const char* POWERCAP_INFO =
    "A placa atingiu o limite de consumo de energia definido de fábrica e ajustou o clock; comportamento normal em "
    "carga máxima.";

// Updates the record's warnings and info in place and gives it back.
// `refresh_hz` is the monitor's refresh rate (unknown: nullopt).
TestResult& analyze(TestResult& res, std::optional<int> refresh_hz);

}  // namespace orv
