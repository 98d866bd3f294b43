#pragma once
// The console's history commands: --historico [--placa ID],
// --exportar-historico, --reconstruir-historico and --verificar-relatorio.
#include <optional>
#include <ostream>

#include "app/cli.hpp"

namespace orv {

// Runs the history commands given, in the order rebuild, verify, export,
// list; nullopt when none was given (the console goes on as usual), else
// the worst of their statuses (2 for --placa alone).
std::optional<int> run_history_commands(const CliOptions& o, std::ostream& out, std::ostream& err);

}  // namespace orv
