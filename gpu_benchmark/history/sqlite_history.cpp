#include "history/sqlite_history.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include <functional>
#include <set>
#include <utility>

#include "core/util.hpp"
#include "report/verification_code.hpp"

namespace orv {
namespace {

using Kind = HistoryError::Kind;

// Our words for what SQLite reports; its own messages are English.
HistoryError error_of(sqlite3* db, int rc, int busy_ms) {
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return {Kind::busy, fmt::format("o arquivo do histórico está em uso por outro programa há mais de {} s",
                                      (busy_ms + 999) / 1000)};
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return {Kind::corrupt, "o arquivo do histórico está corrompido"};
    case SQLITE_FULL:
      return {Kind::full, "disco cheio"};
    case SQLITE_CANTOPEN:
      return {Kind::unavailable, "não foi possível abrir o arquivo do histórico"};
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
      return {Kind::unavailable, "sem permissão para gravar o arquivo do histórico"};
    case SQLITE_IOERR:
      return {Kind::unavailable, "erro de leitura ou gravação no arquivo do histórico"};
    default:
      return {Kind::other, fmt::format("erro do banco de dados do histórico (código {}{})", rc,
                                       db ? std::string(": ") + sqlite3_errmsg(db) : std::string())};
  }
}

// One prepared statement; every value from outside goes in through a bound
// parameter.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql, int busy_ms) : db_(db), busy_ms_(busy_ms) {
    if (int rc = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr); rc != SQLITE_OK) throw error_of(db, rc, busy_ms);
  }
  ~Stmt() { sqlite3_finalize(st_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& bind(int i, const std::string& v) {
    check(sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Stmt& bind(int i, const char* v) { return bind(i, std::string(v)); }
  Stmt& bind(int i, long long v) {
    check(sqlite3_bind_int64(st_, i, v));
    return *this;
  }
  Stmt& bind(int i, int v) { return bind(i, static_cast<long long>(v)); }
  Stmt& bind(int i, std::optional<double> v) {
    check(v ? sqlite3_bind_double(st_, i, *v) : sqlite3_bind_null(st_, i));
    return *this;
  }
  Stmt& bind(int i, std::optional<std::int64_t> v) {
    check(v ? sqlite3_bind_int64(st_, i, *v) : sqlite3_bind_null(st_, i));
    return *this;
  }
  Stmt& bind_null(int i) {
    check(sqlite3_bind_null(st_, i));
    return *this;
  }
  // True while rows come.
  bool step() {
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw error_of(db_, rc, busy_ms_);
  }
  void run() {
    while (step()) {
    }
    reset();
  }
  void reset() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  }
  std::string text(int c) const {
    const auto* p = sqlite3_column_text(st_, c);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st_, c)))
             : std::string();
  }
  long long integer(int c) const { return sqlite3_column_int64(st_, c); }
  bool null(int c) const { return sqlite3_column_type(st_, c) == SQLITE_NULL; }
  std::optional<double> real(int c) const {
    return null(c) ? std::nullopt : std::optional<double>(sqlite3_column_double(st_, c));
  }
  std::optional<std::int64_t> opt_integer(int c) const {
    return null(c) ? std::nullopt : std::optional<std::int64_t>(sqlite3_column_int64(st_, c));
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) throw error_of(db_, rc, busy_ms_);
  }
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
  int busy_ms_;
};

void exec(sqlite3* db, const char* sql, int busy_ms) {
  if (int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK) throw error_of(db, rc, busy_ms);
}

// A write transaction that rolls back unless committed.
class Transaction {
 public:
  Transaction(sqlite3* db, int busy_ms) : db_(db), busy_ms_(busy_ms) {
    // Taking the write lock at the start makes a second writer wait for
    // the busy time-out here rather than fail half-way.
    exec(db, "BEGIN IMMEDIATE", busy_ms);
  }
  ~Transaction() {
    if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void commit() {
    exec(db_, "COMMIT", busy_ms_);
    done_ = true;
  }

 private:
  sqlite3* db_;
  int busy_ms_;
  bool done_ = false;
};

// The first schema: models, cards, sessions and their tests.
const char* const SCHEMA_1 = R"SQL(
CREATE TABLE modelos (
  id INTEGER PRIMARY KEY,
  chave TEXT NOT NULL UNIQUE,
  nome TEXT NOT NULL
);
CREATE TABLE placas (
  id INTEGER PRIMARY KEY,
  tipo TEXT NOT NULL,
  valor TEXT NOT NULL,
  modelo_id INTEGER REFERENCES modelos(id),
  UNIQUE (tipo, valor)
);
CREATE INDEX placas_valor ON placas(valor);
CREATE TABLE sessoes (
  id INTEGER PRIMARY KEY,
  pasta TEXT NOT NULL UNIQUE,
  quando TEXT NOT NULL,
  data TEXT NOT NULL,
  veredito TEXT NOT NULL,
  os_numero TEXT,
  cliente TEXT,
  tecnico TEXT,
  modo TEXT,
  perfil TEXT,
  versao TEXT,
  digest TEXT NOT NULL,
  software INTEGER NOT NULL DEFAULT 0,
  temp_max REAL,
  hotspot_max REAL,
  placa_id INTEGER REFERENCES placas(id),
  modelo_id INTEGER NOT NULL REFERENCES modelos(id),
  placa_nome TEXT,
  fabricante TEXT,
  pci TEXT,
  driver TEXT,
  vram_mb INTEGER
);
CREATE INDEX sessoes_placa ON sessoes(placa_id, quando);
CREATE INDEX sessoes_quando ON sessoes(quando);
CREATE INDEX sessoes_digest ON sessoes(digest);
CREATE INDEX sessoes_data ON sessoes(data);
CREATE TABLE testes (
  sessao_id INTEGER NOT NULL REFERENCES sessoes(id) ON DELETE CASCADE,
  ordem INTEGER NOT NULL,
  teste TEXT NOT NULL,
  nome TEXT,
  status TEXT,
  duracao REAL,
  fps_medio REAL,
  fps_1pct REAL,
  gflops REAL,
  gbps REAL,
  erros INTEGER,
  temp_max REAL,
  hotspot_max REAL,
  clock_medio REAL,
  potencia_media REAL,
  chave REAL,
  PRIMARY KEY (sessao_id, teste)
) WITHOUT ROWID;
)SQL";

// A card's key in the comparison table: "p{id}" for an identified card,
// "s{session id}" for a session without identity (it counts alone).
const char* const CARD_KEY_SQL = "CASE WHEN s.placa_id IS NULL THEN 's' || s.id ELSE 'p' || s.placa_id END";

// Fills the comparison table with the passed, real-card runs of the
// sessions `where` selects (a condition on "s"), each card keeping its most
// recent run per model and test.
void fill_latest(sqlite3* db, const std::string& where, const std::function<void(Stmt&)>& bind, int busy_ms) {
  Stmt q(db,
         fmt::format("INSERT INTO ultimos (modelo_id, teste, placa, sessao_id, quando, chave) "
                     "SELECT s.modelo_id, t.teste, {}, s.id, s.quando, t.chave "
                     "FROM sessoes s JOIN testes t ON t.sessao_id = s.id "
                     "WHERE ({}) AND s.software = 0 AND t.status = 'PASSOU' AND t.chave IS NOT NULL "
                     "ON CONFLICT (modelo_id, teste, placa) DO UPDATE SET sessao_id = excluded.sessao_id, "
                     "quando = excluded.quando, chave = excluded.chave "
                     "WHERE excluded.quando > ultimos.quando OR "
                     "(excluded.quando = ultimos.quando AND excluded.sessao_id > ultimos.sessao_id)",
                     CARD_KEY_SQL, where)
             .c_str(),
         busy_ms);
  if (bind) bind(q);
  q.run();
}

// The second: the verification code, so a code read over the phone finds
// its session; and each card's latest figure per model and test, so a
// comparison with a model of thousands of cards reads an index instead of
// every session of the model.
void schema_2(sqlite3* db, int busy_ms) {
  exec(db,
       "ALTER TABLE sessoes ADD COLUMN codigo TEXT;"
       "CREATE INDEX sessoes_codigo ON sessoes(codigo);"
       "CREATE TABLE ultimos ("
       "  modelo_id INTEGER NOT NULL,"
       "  teste TEXT NOT NULL,"
       "  placa TEXT NOT NULL,"
       "  sessao_id INTEGER NOT NULL,"
       "  quando TEXT NOT NULL,"
       "  chave REAL NOT NULL,"
       "  PRIMARY KEY (modelo_id, teste, placa)"
       ") WITHOUT ROWID;"
       "CREATE INDEX ultimos_chave ON ultimos(modelo_id, teste, chave, sessao_id);"
       "CREATE INDEX ultimos_placa ON ultimos(placa);",
       busy_ms);
  std::vector<std::pair<long long, std::string>> rows;
  {
    Stmt q(db, "SELECT id, digest FROM sessoes", busy_ms);
    while (q.step()) rows.emplace_back(q.integer(0), q.text(1));
  }
  Stmt u(db, "UPDATE sessoes SET codigo = ?1 WHERE id = ?2", busy_ms);
  for (const auto& [id, digest] : rows) {
    u.bind(1, verification_code(digest)).bind(2, id);
    u.run();
  }
  fill_latest(db, "1", nullptr, busy_ms);
}

// The third: a session is its folder and its start time. A folder used
// again holds the next session, while the earlier one (its files moved to
// a subfolder) keeps its record. SQLite changes a table's constraints only
// by making the table again: a new one, the rows copied with their ids (the
// tests and the comparison table point at them), the old one dropped. Runs
// with foreign keys off, so dropping the old table takes no tests with it.
void schema_3(sqlite3* db, int busy_ms) {
  const char* const columns =
      "id, pasta, quando, data, veredito, os_numero, cliente, tecnico, modo, perfil, versao, digest, software, "
      "temp_max, hotspot_max, placa_id, modelo_id, placa_nome, fabricante, pci, driver, vram_mb, codigo";
  exec(db,
       fmt::format(R"SQL(
CREATE TABLE sessoes_v3 (
  id INTEGER PRIMARY KEY,
  pasta TEXT NOT NULL,
  quando TEXT NOT NULL,
  data TEXT NOT NULL,
  veredito TEXT NOT NULL,
  os_numero TEXT,
  cliente TEXT,
  tecnico TEXT,
  modo TEXT,
  perfil TEXT,
  versao TEXT,
  digest TEXT NOT NULL,
  software INTEGER NOT NULL DEFAULT 0,
  temp_max REAL,
  hotspot_max REAL,
  placa_id INTEGER REFERENCES placas(id),
  modelo_id INTEGER NOT NULL REFERENCES modelos(id),
  placa_nome TEXT,
  fabricante TEXT,
  pci TEXT,
  driver TEXT,
  vram_mb INTEGER,
  codigo TEXT,
  UNIQUE (pasta, data)
);
INSERT INTO sessoes_v3 ({0}) SELECT {0} FROM sessoes;
DROP TABLE sessoes;
ALTER TABLE sessoes_v3 RENAME TO sessoes;
CREATE INDEX sessoes_placa ON sessoes(placa_id, quando);
CREATE INDEX sessoes_quando ON sessoes(quando);
CREATE INDEX sessoes_digest ON sessoes(digest);
CREATE INDEX sessoes_data ON sessoes(data);
CREATE INDEX sessoes_codigo ON sessoes(codigo);
)SQL",
                   columns)
           .c_str(),
       busy_ms);
}

const std::vector<std::function<void(sqlite3*, int)>>& migrations() {
  static const std::vector<std::function<void(sqlite3*, int)>> steps = {
      [](sqlite3* db, int busy_ms) { exec(db, SCHEMA_1, busy_ms); },
      schema_2,
      schema_3,
  };
  return steps;
}

int user_version(sqlite3* db, int busy_ms) {
  Stmt q(db, "PRAGMA user_version", busy_ms);
  return q.step() ? static_cast<int>(q.integer(0)) : 0;
}

// The columns a session is read back with, in this order.
const char* const SESSION_COLUMNS =
    "s.id, s.pasta, s.quando, s.data, s.veredito, s.os_numero, s.cliente, s.tecnico, s.modo, s.perfil, s.versao, "
    "s.digest, s.codigo, s.software, s.temp_max, s.hotspot_max, p.tipo, p.valor, m.chave, s.placa_nome, "
    "s.fabricante, s.pci, s.driver, s.vram_mb";
const char* const SESSION_FROM =
    " FROM sessoes s LEFT JOIN placas p ON p.id = s.placa_id JOIN modelos m ON m.id = s.modelo_id ";

SessionRecord session_row(const Stmt& q) {
  SessionRecord s;
  s.pasta = q.text(1);
  s.quando = q.text(2);
  s.data = q.text(3);
  s.veredito = q.text(4);
  s.os_numero = q.text(5);
  s.cliente = q.text(6);
  s.tecnico = q.text(7);
  s.modo = q.text(8);
  s.perfil = q.text(9);
  s.versao = q.text(10);
  s.digest = q.text(11);
  s.codigo = q.text(12);
  s.software = q.integer(13) != 0;
  s.temp_max = q.real(14);
  s.hotspot_max = q.real(15);
  s.identidade = {q.text(16), q.text(17)};
  s.modelo = q.text(18);
  s.placa_nome = q.text(19);
  s.fabricante = q.text(20);
  s.pci = q.text(21);
  s.driver = q.text(22);
  s.vram_mb = q.opt_integer(23);
  return s;
}

HistoryError newer_file_error() {
  return {Kind::unavailable, "o arquivo do histórico foi criado por uma versão mais nova do programa; atualize o programa"};
}

long long sql_limit(std::size_t limit) { return limit == 0 ? -1 : static_cast<long long>(limit); }

}  // namespace

std::unique_ptr<SqliteHistory> SqliteHistory::open(const std::filesystem::path& file, const HistoryOpenOptions& how) {
  std::error_code ec;
  if (!how.create && !std::filesystem::exists(file, ec))
    throw HistoryError(Kind::unavailable, "o arquivo do histórico não existe");
  if (std::filesystem::is_directory(file, ec))
    throw HistoryError(Kind::unavailable, "o caminho do histórico é uma pasta, não um arquivo");
  sqlite3* db = nullptr;
  // File names reach SQLite as UTF-8 on every system.
  const int flags = SQLITE_OPEN_READWRITE | (how.create ? SQLITE_OPEN_CREATE : 0);
  if (int rc = sqlite3_open_v2(path_utf8(file).c_str(), &db, flags, nullptr); rc != SQLITE_OK) {
    HistoryError e = error_of(nullptr, rc, how.busy_ms);
    sqlite3_close(db);
    throw e;
  }
  std::unique_ptr<SqliteHistory> h(new SqliteHistory(db, how.busy_ms));
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, how.busy_ms);
  // A file of a newer program is left exactly as it is.
  if (user_version(db, how.busy_ms) > HISTORY_SCHEMA_VERSION) throw newer_file_error();
  {
    // Readers and one writer at a time without blocking each other; a
    // commit needs no disk flush (the index can always be rebuilt from the
    // report folders, and the file stays consistent after a power cut).
    Stmt wal(db, "PRAGMA journal_mode = WAL", how.busy_ms);
    wal.step();
  }
  // Foreign keys are turned on only after the migrations: a table made
  // again must not take the rows that point at it along when the old one
  // is dropped (the setting cannot change inside the migration's
  // transaction).
  exec(db, "PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = OFF", how.busy_ms);
  h->migrate();
  exec(db, "PRAGMA foreign_keys = ON", how.busy_ms);
  return h;
}

SqliteHistory::~SqliteHistory() { sqlite3_close(db_); }

int SqliteHistory::schema_version() { return user_version(db_, busy_ms_); }

void SqliteHistory::migrate() {
  if (int v = user_version(db_, busy_ms_); v == HISTORY_SCHEMA_VERSION) return;
  Transaction tx(db_, busy_ms_);
  // Read again under the write lock: another program may have migrated
  // the file meanwhile.
  const int v = user_version(db_, busy_ms_);
  if (v > HISTORY_SCHEMA_VERSION) throw newer_file_error();
  const auto& steps = migrations();
  for (int i = v; i < HISTORY_SCHEMA_VERSION; ++i) steps[static_cast<std::size_t>(i)](db_, busy_ms_);
  // PRAGMA takes no bound parameter; the value is our own constant.
  exec(db_, fmt::format("PRAGMA user_version = {}", HISTORY_SCHEMA_VERSION).c_str(), busy_ms_);
  tx.commit();
}

void SqliteHistory::record(const std::vector<SessionRecord>& sessions) {
  if (sessions.empty()) return;
  Transaction tx(db_, busy_ms_);
  Stmt model(db_,
             "INSERT INTO modelos (chave, nome) VALUES (?1, ?2) "
             "ON CONFLICT (chave) DO UPDATE SET nome = excluded.nome RETURNING id",
             busy_ms_);
  Stmt card(db_,
            "INSERT INTO placas (tipo, valor, modelo_id) VALUES (?1, ?2, ?3) "
            "ON CONFLICT (tipo, valor) DO UPDATE SET modelo_id = excluded.modelo_id RETURNING id",
            busy_ms_);
  // The session recorded before: the same folder and start (a rebuild of
  // the index), else the very same results file in another folder (moved
  // or copied there).
  Stmt same(db_, fmt::format("SELECT s.id, {} FROM sessoes s WHERE s.pasta = ?1 AND s.data = ?2", CARD_KEY_SQL).c_str(),
            busy_ms_);
  Stmt moved(db_,
             fmt::format("SELECT s.id, {} FROM sessoes s WHERE s.digest = ?1 AND s.digest <> '' AND s.data = ?2 "
                         "ORDER BY s.id LIMIT 1",
                         CARD_KEY_SQL)
                 .c_str(),
             busy_ms_);
  Stmt drop(db_, "DELETE FROM sessoes WHERE id = ?1", busy_ms_);
  Stmt forget(db_, "DELETE FROM ultimos WHERE placa = ?1", busy_ms_);
  Stmt session(db_,
               "INSERT INTO sessoes (pasta, quando, data, veredito, os_numero, cliente, tecnico, modo, perfil, "
               "versao, digest, codigo, software, temp_max, hotspot_max, placa_id, modelo_id, placa_nome, "
               "fabricante, pci, driver, vram_mb) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
               "?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22)",
               busy_ms_);
  Stmt test(db_,
            "INSERT INTO testes (sessao_id, ordem, teste, nome, status, duracao, fps_medio, fps_1pct, gflops, gbps, "
            "erros, temp_max, hotspot_max, clock_medio, potencia_media, chave) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
            "?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)",
            busy_ms_);
  for (const auto& s : sessions) {
    model.bind(1, s.modelo).bind(2, s.placa_nome);
    if (!model.step()) throw HistoryError(Kind::other, "o modelo da placa não foi registrado");
    const long long model_id = model.integer(0);
    model.reset();
    std::optional<long long> card_id;
    if (!s.identidade.empty()) {
      card.bind(1, s.identidade.tipo).bind(2, s.identidade.valor).bind(3, model_id);
      if (!card.step()) throw HistoryError(Kind::other, "a placa não foi registrada");
      card_id = card.integer(0);
      card.reset();
    }
    // This session recorded before goes (with its tests, through the
    // foreign key), and so do the figures its card was compared by until
    // they are made again below.
    std::optional<long long> replaced_id;
    std::optional<std::string> replaced;
    auto found = [&](Stmt& q) {
      if (q.step()) {
        replaced_id = q.integer(0);
        replaced = q.text(1);
      }
      q.reset();
      return replaced_id.has_value();
    };
    same.bind(1, s.pasta).bind(2, s.data);
    if (!found(same)) {
      moved.bind(1, s.digest).bind(2, s.data);
      found(moved);
    }
    if (replaced) {
      forget.bind(1, *replaced);
      forget.run();
      drop.bind(1, *replaced_id);
      drop.run();
    }
    session.bind(1, s.pasta).bind(2, s.quando).bind(3, s.data).bind(4, s.veredito).bind(5, s.os_numero);
    session.bind(6, s.cliente).bind(7, s.tecnico).bind(8, s.modo).bind(9, s.perfil).bind(10, s.versao);
    session.bind(11, s.digest).bind(12, s.codigo).bind(13, s.software ? 1 : 0).bind(14, s.temp_max);
    session.bind(15, s.hotspot_max);
    if (card_id) session.bind(16, *card_id);
    else session.bind_null(16);
    session.bind(17, model_id).bind(18, s.placa_nome).bind(19, s.fabricante).bind(20, s.pci).bind(21, s.driver);
    session.bind(22, s.vram_mb);
    session.run();
    const long long id = sqlite3_last_insert_rowid(db_);
    int order = 0;
    std::set<std::string> seen;
    for (const auto& t : s.testes) {
      if (!seen.insert(t.id).second) continue;
      test.bind(1, id).bind(2, order++).bind(3, t.id).bind(4, t.nome).bind(5, t.status).bind(6, std::optional<double>(t.duracao));
      test.bind(7, t.fps_medio).bind(8, t.fps_1pct).bind(9, t.gflops).bind(10, t.gbps).bind(11, t.erros);
      test.bind(12, t.temp_max).bind(13, t.hotspot_max).bind(14, t.clock_medio).bind(15, t.potencia_media);
      test.bind(16, t.chave);
      test.run();
    }
    // The comparison figures again: this card's from every session it has
    // (a session without identity stands alone), and, when the session
    // was recorded before under another card, that card's from the ones it
    // has left.
    auto refill_card = [&](long long card) {
      forget.bind(1, fmt::format("p{}", card));
      forget.run();
      fill_latest(db_, "s.placa_id = ?1", [&](Stmt& q) { q.bind(1, card); }, busy_ms_);
    };
    if (card_id) refill_card(*card_id);
    else fill_latest(db_, "s.id = ?1", [&](Stmt& q) { q.bind(1, id); }, busy_ms_);
    if (replaced && replaced->front() == 'p' && replaced->substr(1) != std::to_string(card_id.value_or(-1)))
      refill_card(std::stoll(replaced->substr(1)));
  }
  tx.commit();
}

bool SqliteHistory::relocate(const SessionKey& from, const std::string& to_folder) {
  Transaction tx(db_, busy_ms_);
  // A session already recorded in `to_folder` with that start keeps its
  // row; the one left behind is then harmless.
  Stmt q(db_, "UPDATE OR IGNORE sessoes SET pasta = ?3 WHERE pasta = ?1 AND data = ?2", busy_ms_);
  q.bind(1, from.pasta).bind(2, from.data).bind(3, to_folder);
  q.run();
  const bool moved = sqlite3_changes(db_) > 0;
  tx.commit();
  return moved;
}

void SqliteHistory::load_tests(SessionRecord& s, long long id) {
  Stmt q(db_,
         "SELECT teste, nome, status, duracao, fps_medio, fps_1pct, gflops, gbps, erros, temp_max, hotspot_max, "
         "clock_medio, potencia_media, chave FROM testes WHERE sessao_id = ?1 ORDER BY ordem",
         busy_ms_);
  q.bind(1, id);
  while (q.step()) {
    TestFigures t;
    t.id = q.text(0);
    t.nome = q.text(1);
    t.status = q.text(2);
    t.duracao = q.real(3).value_or(0);
    t.fps_medio = q.real(4);
    t.fps_1pct = q.real(5);
    t.gflops = q.real(6);
    t.gbps = q.real(7);
    t.erros = q.opt_integer(8);
    t.temp_max = q.real(9);
    t.hotspot_max = q.real(10);
    t.clock_medio = q.real(11);
    t.potencia_media = q.real(12);
    t.chave = q.real(13);
    s.testes.push_back(std::move(t));
  }
}

std::vector<SessionRecord> SqliteHistory::card_sessions(const CardIdentity& card, std::size_t limit,
                                                        const SessionKey& except) {
  Stmt q(db_,
         fmt::format("SELECT {}{}WHERE p.valor = ?1 AND (?2 = '' OR p.tipo = ?2) AND NOT (s.pasta = ?3 AND s.data = ?5) "
                     "ORDER BY s.quando DESC, s.id DESC LIMIT ?4",
                     SESSION_COLUMNS, SESSION_FROM)
             .c_str(),
         busy_ms_);
  q.bind(1, card.valor).bind(2, card.tipo).bind(3, except.pasta).bind(4, sql_limit(limit)).bind(5, except.data);
  std::vector<std::pair<long long, SessionRecord>> rows;
  while (q.step()) rows.emplace_back(q.integer(0), session_row(q));
  std::vector<SessionRecord> out;
  for (auto& [id, s] : rows) {
    load_tests(s, id);
    out.push_back(std::move(s));
  }
  return out;
}

HistoryStore::Standing SqliteHistory::model_standing(const std::string& modelo, const std::string& teste, double valor,
                                                    bool higher_better, const CardIdentity& except_card,
                                                    const SessionKey& except) {
  Standing out;
  long long model_id = -1, except_session = -1;
  std::string except_key;
  {
    Stmt q(db_, "SELECT id FROM modelos WHERE chave = ?1", busy_ms_);
    q.bind(1, modelo);
    if (!q.step()) return out;
    model_id = q.integer(0);
  }
  if (!except_card.empty()) {
    Stmt q(db_, "SELECT id FROM placas WHERE tipo = ?1 AND valor = ?2", busy_ms_);
    q.bind(1, except_card.tipo).bind(2, except_card.valor);
    if (q.step()) except_key = fmt::format("p{}", q.integer(0));
  }
  if (!except.empty()) {
    Stmt q(db_, "SELECT id FROM sessoes WHERE pasta = ?1 AND data = ?2", busy_ms_);
    q.bind(1, except.pasta).bind(2, except.data);
    if (q.step()) except_session = q.integer(0);
  }
  // Counted and ranked on the index of the figures: one card, one entry.
  const std::string others = "FROM ultimos WHERE modelo_id = ?1 AND teste = ?2 AND placa <> ?3 AND sessao_id <> ?4";
  auto bind_common = [&](Stmt& q) { q.bind(1, model_id).bind(2, teste).bind(3, except_key).bind(4, except_session); };
  {
    Stmt q(db_, ("SELECT count(*) " + others).c_str(), busy_ms_);
    bind_common(q);
    if (q.step()) out.others = static_cast<int>(q.integer(0));
  }
  if (out.others == 0) return out;
  {
    Stmt q(db_, ("SELECT count(*) " + others + (higher_better ? " AND chave > ?5" : " AND chave < ?5")).c_str(),
           busy_ms_);
    bind_common(q);
    q.bind(5, std::optional<double>(valor));
    if (q.step()) out.ahead = static_cast<int>(q.integer(0));
  }
  {
    // The middle one, or the mean of the middle two.
    Stmt q(db_, ("SELECT chave " + others + " ORDER BY chave LIMIT ?5 OFFSET ?6").c_str(), busy_ms_);
    bind_common(q);
    q.bind(5, out.others % 2 ? 1 : 2).bind(6, (out.others - 1) / 2);
    double sum = 0;
    int n = 0;
    while (q.step()) {
      sum += *q.real(0);
      ++n;
    }
    out.median = n ? sum / n : 0;
  }
  return out;
}

std::vector<SessionRecord> SqliteHistory::recent_sessions(std::size_t limit, bool with_tests) {
  Stmt q(db_, fmt::format("SELECT {}{}ORDER BY s.quando DESC, s.id DESC LIMIT ?1", SESSION_COLUMNS, SESSION_FROM).c_str(),
         busy_ms_);
  q.bind(1, sql_limit(limit));
  std::vector<std::pair<long long, SessionRecord>> rows;
  while (q.step()) rows.emplace_back(q.integer(0), session_row(q));
  std::vector<SessionRecord> out;
  out.reserve(rows.size());
  for (auto& [id, s] : rows) {
    if (with_tests) load_tests(s, id);
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<SessionRecord> SqliteHistory::sessions_by(Key key, const std::string& value) {
  const char* column = key == Key::folder ? "s.pasta" : key == Key::digest ? "s.digest" : "s.codigo";
  Stmt q(db_,
         fmt::format("SELECT {}{}WHERE {} = ?1 ORDER BY s.quando DESC, s.id DESC", SESSION_COLUMNS, SESSION_FROM, column)
             .c_str(),
         busy_ms_);
  q.bind(1, value);
  std::vector<std::pair<long long, SessionRecord>> rows;
  while (q.step()) rows.emplace_back(q.integer(0), session_row(q));
  std::vector<SessionRecord> out;
  for (auto& [id, s] : rows) {
    load_tests(s, id);
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<SessionRecord> SqliteHistory::same_session(const std::string& data, const std::string& os_numero) {
  Stmt q(db_,
         fmt::format("SELECT {}{}WHERE s.data = ?1 AND coalesce(s.os_numero, '') = ?2 ORDER BY s.id DESC",
                     SESSION_COLUMNS, SESSION_FROM)
             .c_str(),
         busy_ms_);
  q.bind(1, data).bind(2, os_numero);
  std::vector<SessionRecord> out;
  while (q.step()) out.push_back(session_row(q));
  return out;
}

}  // namespace orv
