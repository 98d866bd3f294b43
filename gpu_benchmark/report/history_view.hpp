#pragma once
// What the report says about the shop's history of this card: earlier
// sessions of the same card, what changed since the most recent one, and
// where the card falls among other cards of its model. The texts are made
// once here and shown alike by the page and the simplified PDF; the
// customer's report gets the same facts in the customer's words.
#include <string>
#include <utility>
#include <vector>

#include "core/records.hpp"

namespace orv {

struct HistoryRow {
  std::string data;      // date, "(este teste)" on the current session's row
  std::string os;        // technician's report only
  std::string veredito;
  std::string temp_max;  // "74 °C" or "—"
  std::vector<std::string> figuras;  // "Simulação de jogo 3D: 131.0 FPS"
};

struct HistoryView {
  // Earlier sessions of this card: the table (this session first), the
  // lead above it and the changes since the most recent one.
  std::string lead;
  std::vector<std::string> headers;
  std::vector<HistoryRow> rows;
  std::vector<std::string> changes;
  // Per test: its name and its comparison with the other cards of the model.
  std::vector<std::pair<std::string, std::string>> model;

  bool has_card() const { return !rows.empty(); }
  bool empty() const { return rows.empty() && model.empty(); }
};

// A card is compared with its model only when at least this many other
// sessions of the model have the test: fewer say nothing about the model.
inline constexpr int MIN_MODEL_PEERS = 3;

inline constexpr const char* HISTORY_HEADING = "Histórico desta placa";
inline constexpr const char* MODEL_HEADING = "Comparação com placas do mesmo modelo";

HistoryView make_history_view(const Report& report, bool client);

}  // namespace orv
