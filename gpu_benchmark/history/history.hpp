#pragma once
// What the rest of the program asks of the shop's history. Each call opens
// the store, does its work and closes it again, and none lets a failure
// out: a history that cannot be used never changes a session's verdict,
// its status or its report files.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/records.hpp"
#include "history/sqlite_history.hpp"

namespace orv {

// The history file: `db` when given (--historico-db, the session's
// "historico_db"), else "historico.sqlite" in the settings folder.
std::filesystem::path history_path(const std::optional<std::string>& db);

// The store at `file`. Every caller opens the history through here: it is
// the one place that names the kind of store (a server database would be
// chosen here, see the README).
std::unique_ptr<HistoryStore> open_history(const std::filesystem::path& file, const HistoryOpenOptions& how);
// How readers open it: an existing file only, never made or moved.
inline constexpr HistoryOpenOptions READ_EXISTING{.busy_ms = 5000, .create = false};

// The history file the session in `folder` was configured with (the
// "historico_db" of its "config_execucao.json"), for whoever finishes that
// session's report without its configuration at hand.
std::optional<std::string> session_history_db(const std::filesystem::path& folder);

struct RecordOutcome {
  bool recorded = false;
  std::string codigo;   // the report's verification code
  std::string message;  // one line for the console or the window's log
};

// Records the finished report in `folder` from its "resultados.json" (the
// source of truth) in one transaction, after the final report is written,
// whichever path wrote it. A corrupt history file is moved aside (never
// deleted) and a new one started with this session.
RecordOutcome record_finished_session(const std::filesystem::path& folder, const std::optional<std::string>& db,
                                      const HistoryOpenOptions& how = {});

// Puts into the report what the history knows about its card (earlier
// sessions of the same card, the comparison with its model), just before
// the final report is written; without history, none. Gives a note for the
// event log when the history could not be read. Never creates, changes or
// moves the history file.
std::optional<std::string> attach_history(Report& report, const std::filesystem::path& folder,
                                          const std::optional<std::string>& db);

// The earlier session of a folder used again had its files moved from
// `from` into `to` (a "sessao_anterior_…" subfolder): its record follows
// them, so the shop still finds and verifies it there. Gives one line for
// the console or the window's log when the history could not be updated;
// a history file that does not exist is neither made nor needed.
std::optional<std::string> follow_moved_session(const std::filesystem::path& from, const std::filesystem::path& to,
                                                const std::optional<std::string>& db);

// The window's line for a chosen card that has history: "Esta placa já
// foi testada em 03/12/2026 (OS 4471): REPROVADO".
std::optional<std::string> card_seen_line(const LabelMap& gpu_facts, const std::optional<std::string>& db);

struct CommandOutcome {
  int status = 0;    // 0 confirmed / done, 1 not confirmed or failed, 2 bad argument
  std::string text;  // what the console prints (lines)
};

// Whether a report folder (or a verification code read from a report) is
// one this shop recorded, unchanged.
CommandOutcome verify_report(const std::string& folder_or_code, const std::optional<std::string>& db);

// Records every report under `root` (each "resultados.json" found), telling
// `skipped` one line for each file that cannot be read.
CommandOutcome rebuild_history(const std::filesystem::path& root, const std::optional<std::string>& db,
                               const std::function<void(const std::string&)>& skipped);

}  // namespace orv
