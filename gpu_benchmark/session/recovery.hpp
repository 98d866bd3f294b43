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

namespace orv {

inline constexpr const char* CRASH_WARNING = "O processo de teste morreu durante este segmento.";
inline constexpr const char* NEVER_RAN_ERRO = "Não executado: o teste anterior travou o processo.";
inline constexpr const char* RECOVERED_OBS = "Relatório recuperado após falha inesperada do processo de teste.";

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
                                              const std::vector<SystemEvent>& eventos = {});

}  // namespace orv
