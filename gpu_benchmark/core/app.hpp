#pragma once
#include <string_view>

namespace orv {

inline constexpr std::string_view APP_NAME = "Orvalen Teste de Placa de Vídeo";
inline constexpr std::string_view APP_VERSION = "1.0";
// The executable's file name (without ".exe"); worker launches and messages use it.
inline constexpr std::string_view EXE_NAME = "orvalen-teste-gpu";

}  // namespace orv
