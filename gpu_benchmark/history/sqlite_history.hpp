#pragma once
// The history in one local SQLite file ("historico.sqlite"): write-ahead
// log and a busy time-out, so two sessions on one machine never corrupt it
// and one waits briefly for the other; a versioned schema (user_version)
// that every open brings up to date.
#include <filesystem>
#include <memory>

#include "history/history_store.hpp"

struct sqlite3;

namespace orv {

// The schema this program writes; older files are migrated when opened.
inline constexpr int HISTORY_SCHEMA_VERSION = 3;

struct HistoryOpenOptions {
  // How long a write waits for another program's write to finish.
  int busy_ms = 5000;
  // Make the file when it does not exist (else: HistoryError unavailable).
  bool create = true;
};

class SqliteHistory final : public HistoryStore {
 public:
  // Throws HistoryError: unavailable (cannot open or create, or written by
  // a newer program), busy, corrupt (not a database, or damaged) or full.
  static std::unique_ptr<SqliteHistory> open(const std::filesystem::path& file, const HistoryOpenOptions& how = {});
  ~SqliteHistory() override;
  SqliteHistory(const SqliteHistory&) = delete;
  SqliteHistory& operator=(const SqliteHistory&) = delete;

  int schema_version();

  void record(const std::vector<SessionRecord>& sessions) override;
  bool relocate(const SessionKey& from, const std::string& to_folder) override;
  std::vector<SessionRecord> card_sessions(const CardIdentity& card, std::size_t limit,
                                           const SessionKey& except = {}) override;
  Standing model_standing(const std::string& modelo, const std::string& teste, double valor, bool higher_better,
                          const CardIdentity& except_card, const SessionKey& except_session) override;
  std::vector<SessionRecord> recent_sessions(std::size_t limit, bool with_tests) override;
  std::vector<SessionRecord> sessions_by(Key key, const std::string& value) override;
  std::vector<SessionRecord> same_session(const std::string& data, const std::string& os_numero) override;

 private:
  explicit SqliteHistory(sqlite3* db, int busy_ms) : db_(db), busy_ms_(busy_ms) {}
  void migrate();
  void load_tests(SessionRecord& s, long long id);

  sqlite3* db_ = nullptr;
  int busy_ms_ = 5000;
};

}  // namespace orv
