#pragma once
#include <string_view>

namespace orv {

inline constexpr std::string_view APP_NAME = "Orvalen Teste de Placa de Vídeo";
inline constexpr std::string_view APP_VERSION = "1.0";
// The executable's file name (without ".exe"); worker launches and messages use it.
inline constexpr std::string_view EXE_NAME = "orvalen-teste-gpu";

// Exit statuses of the console (a technician's script reads them): 0 only
// for a plan that ran to its end with nothing failed.
inline constexpr int EXIT_APPROVED = 0;
inline constexpr int EXIT_FAILED = 1;      // a test failed, or the report could not be written
inline constexpr int EXIT_USAGE = 2;       // bad options, nothing selected, no window
inline constexpr int EXIT_INCOMPLETE = 3;  // not tested, aborted or stopped
inline constexpr int EXIT_CTRL_C = 130;    // Ctrl+C, after the partial report

}  // namespace orv
