#pragma once
// The session's summary and verdict, and the per-test aggregate rows.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.hpp"

namespace orv {

// "FALHOU" 4, "INTERROMPIDO" 3, "IGNORADO" 2, "PASSOU" 1, anything else 0.
int status_rank(std::string_view status);

// A new summary (without the thermal step's `termico` and `alertas_gpu`).
Summary summarize(const std::vector<TestResult>& results, const std::vector<SensorSample>& samples,
                  bool partial = false);

struct AggregateRow {
  std::string nome;
  int segmentos = 0;
  double duracao = 0;
  std::string status;
  std::optional<double> fps_avg;
  std::optional<double> fps_min;
  std::optional<double> temp_max;
  std::int64_t checks = 0;
  std::int64_t erros = 0;
};

// One row per test id when some test ran in more than one segment; else
// empty (the report then shows no per-test table).
std::vector<AggregateRow> aggregate(const std::vector<TestResult>& results);

}  // namespace orv
