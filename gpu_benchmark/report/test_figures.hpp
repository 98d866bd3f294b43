#pragma once
// Each test's figures over all its rounds, and the one key figure that
// stands for the test when sessions are compared: what the shop's history
// records and what the report's history section compares.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.hpp"

namespace orv {

// How a test's key figure reads.
struct KeyFigure {
  const char* rotulo;    // "FPS médio"
  const char* unidade;   // " FPS"
  int casas;             // decimals shown
  bool maior_melhor;     // a higher value is the better card
  bool comparavel;       // worth a comparison with other cards of the model
};
const KeyFigure& key_figure_of(std::string_view test_id);
// "143.2 FPS"
std::string key_figure_text(std::string_view test_id, double value);
// The change with its sign: "+10.5 FPS", "−17 °C" (a true minus sign),
// "±0 FPS" when nothing changed at the shown precision.
std::string signed_change(double delta, int decimals, std::string_view unit);

struct TestFigures {
  std::string id;
  std::string nome;
  std::string status;  // the worst of its rounds
  double duracao = 0;
  std::optional<double> fps_medio;  // duration-weighted over the rounds
  std::optional<double> fps_1pct;   // the lowest of the rounds
  std::optional<double> gflops;
  std::optional<double> gbps;
  std::optional<std::int64_t> erros;  // verification errors, summed
  std::optional<double> temp_max, hotspot_max;
  std::optional<double> clock_medio, potencia_media;
  std::optional<double> chave;  // the key figure
};

// One entry per test that ran (start-up failure and never-ran records
// left out), in order of first appearance.
std::vector<TestFigures> test_figures(const Report& report);

}  // namespace orv
