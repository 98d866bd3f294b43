/*
 * Turns the parsed history options into calls on the history module, prints each outcome and folds
 * their statuses into one.
 */
#include "app/history_commands.hpp"

#include <algorithm>

#include "core/util.hpp"
#include "history/history.hpp"
#include "history/history_console.hpp"

namespace orv {

std::optional<int> run_history_commands(const CliOptions& o, std::ostream& out, std::ostream& err) {
  const bool any = o.historico || o.exportar_historico || o.reconstruir_historico || o.verificar_relatorio;
  if (!any && !o.placa) return std::nullopt;
  // --placa only narrows a listing or an export, so pairing it with just a rebuild or a
  // verification is refused too, before either runs.
  if (o.placa && !o.historico && !o.exportar_historico) {
    err << "Erro: --placa só vale junto com --historico ou --exportar-historico.\nUse --help para ver as opções.\n";
    return 2;
  }
  int status = 0;
  auto show = [&](const CommandOutcome& r) {
    (r.status == 2 ? err : out) << r.text << std::flush;
    // A failed command does not stop the later ones; the highest status wins, so 0, 2, 1 gives 2.
    status = std::max(status, r.status);
  };
  if (o.reconstruir_historico)
    show(rebuild_history(utf8_path(*o.reconstruir_historico), o.historico_db,
                         [&](const std::string& line) { out << line << '\n' << std::flush; }));
  if (o.verificar_relatorio) show(verify_report(*o.verificar_relatorio, o.historico_db));
  if (o.exportar_historico) show(export_history(utf8_path(*o.exportar_historico), o.historico_db, o.placa));
  if (o.historico) show(history_listing(o.historico_db, o.placa));
  return status;
}

}  // namespace orv
