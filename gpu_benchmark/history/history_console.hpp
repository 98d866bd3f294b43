#pragma once
// The technician's view of the history on the console: the last sessions or
// one card's, and the export to a spreadsheet in the report's CSV dialect.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "history/history.hpp"

namespace orv {

// Sessions the plain listing shows.
inline constexpr std::size_t HISTORY_LISTED = 30;

// --historico: the last sessions as a table; with `placa` (an identity as
// the listing shows it: UUID or serial, any case) every session of that
// card, each with its key figures.
CommandOutcome history_listing(const std::optional<std::string>& db, const std::optional<std::string>& placa);

// --exportar-historico: every session (or the card's) into `csv`, one row
// per test of each session; UTF-8 with a byte-order mark, ";" and CR LF.
CommandOutcome export_history(const std::filesystem::path& csv, const std::optional<std::string>& db,
                              const std::optional<std::string>& placa);

std::string history_csv(const std::vector<SessionRecord>& sessions);

}  // namespace orv
