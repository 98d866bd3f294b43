#pragma once
// Turns the folder of a worker that died into a report: the running
// segment recorded FALHOU, the segments that never ran IGNORADO, the report
// files rewritten with a final summary and, optionally, the PDF.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json_io.hpp"
#include "core/records.hpp"
#include "session/supervisor.hpp"

namespace orv {

inline constexpr const char* CRASH_WARNING = "O processo de teste morreu durante este segmento.";
inline constexpr const char* NEVER_RAN_ERRO = "Não executado: o teste anterior travou o processo.";
inline constexpr const char* RECOVERED_OBS = "Relatório recuperado após falha inesperada do processo de teste.";
// A stop by the user: the report's note, and why a test never ran.
inline constexpr const char* INTERRUPTED_OBS = "Execução interrompida antes de concluir todos os testes.";
inline constexpr const char* INTERRUPTED_NEVER_RAN_ERRO = "Execução interrompida antes deste teste.";
inline constexpr const char* FOLDER_NEVER_RAN_ERRO = "Não executado: a pasta do relatório não aceita mais arquivos.";
inline constexpr const char* FOLDER_REFUSED_OBS =
    "Relatório concluído com os dados coletados: a pasta do relatório não aceita mais arquivos.";

// Why the segments left in a rebuilt report never ran, and the note the
// report gets: by default a worker that died.
struct RecoveryNotes {
  std::string never_ran = NEVER_RAN_ERRO;
  std::string observacao = RECOVERED_OBS;
};
// The notes for the final recovery `plan` of the run supervisor.
RecoveryNotes notes_for(const ExitPlan& plan);

struct RecoveryResult {
  std::filesystem::path html;
  std::optional<std::filesystem::path> pdf;
  Summary summary;
};

// `current`: the test_start event of the segment that was running (its id,
// name, desc and t), or nullopt when its failure is already recorded.
// `last_t`: the last worker time seen. Gives nothing, and writes nothing,
// when the folder holds no readable "resultados.json". A failure writing
// the files or the PDF reaches the caller.
// `eventos`: what the system logged during the running test (the parent
// watched; the worker is gone), kept in its failure record.
std::optional<RecoveryResult> recover_crashed(const std::filesystem::path& outdir, const std::optional<Json>& current,
                                              double last_t, int exit_code,
                                              const std::vector<std::string>& remaining = {}, bool pdf = true,
                                              const std::vector<SystemEvent>& eventos = {},
                                              const RecoveryNotes& notes = {});

}  // namespace orv
