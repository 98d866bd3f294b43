#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "../report/report_fixtures.hpp"
#include "core/util.hpp"
#include "report/history_view.hpp"
#include "report/report_files.hpp"
#include "report/verification_code.hpp"
#include "history/history.hpp"
#include "history/history_console.hpp"
#include "history/session_record.hpp"

namespace orv {
namespace {

namespace fs = std::filesystem;
using testing::tech_report;

struct Scratch {
  testing::TempHome home{"history"};
  fs::path dir = home.dir / "lab";
  Scratch() { fs::create_directories(dir); }
  std::string db() const { return path_utf8(dir / "historico.sqlite"); }
};

std::string slurp(const fs::path& p) { return read_file_bytes(p).value_or(""); }

// A finished report of the test card in `folder`: its service-order
// number and serial, start time, verdict and hottest reading as given.
fs::path report_folder(const fs::path& folder, const std::string& os, const std::string& serial, const std::string& data,
                       double temp_max, const char* verdict = V_APROVADO, double fps = 60.5) {
  Report r = tech_report();
  r.meta.os.numero = os;
  r.meta.os.serial = serial;
  r.meta.data = data;
  r.results[0].fps->avg = fps;
  r.summary.temp_max = temp_max;
  if (std::string(verdict) == V_REPROVADO) r.results[1].status = ST_FALHOU;
  r.summary = summarize(r.results, r.samples);
  r.summary.temp_max = temp_max;
  write_reports(r, folder);
  return folder;
}

// Runs SQL text on a database file the way another program would.
void run_sql(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_utf8(file).c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

SessionRecord session(const std::string& pasta, const std::string& quando, CardIdentity id, double jogo,
                      const char* status = ST_PASSOU, const std::string& modelo = "pci:10de:2786") {
  SessionRecord s;
  s.pasta = pasta;
  s.quando = quando;
  s.data = quando;
  s.veredito = V_APROVADO;
  s.digest = report_digest(pasta);
  s.codigo = verification_code(s.digest);
  s.identidade = std::move(id);
  s.modelo = modelo;
  s.placa_nome = "NVIDIA GeForce RTX 4070";
  TestFigures t;
  t.id = "jogo";
  t.nome = "Simulação de jogo 3D";
  t.status = status;
  t.chave = jogo;
  s.testes = {t};
  return s;
}

TEST(HistoryIdentity, DriverIdFirstThenServiceOrderSerialThenNone) {
  LabelMap gpu = Json::object();
  ServiceOrder os;
  os.serial = " sn 4471 ";
  EXPECT_EQ(card_identity(gpu, os), (CardIdentity{"serial_os", "SN4471"}));
  gpu["Número de série (NVML)"] = "1652221001234";
  EXPECT_EQ(card_identity(gpu, os), (CardIdentity{"serial_driver", "1652221001234"}));
  gpu["UUID (NVML)"] = "GPU-3f2a9c1e";
  EXPECT_EQ(card_identity(gpu, os), (CardIdentity{"uuid", "GPU-3F2A9C1E"}));
  EXPECT_TRUE(card_identity(Json::object(), ServiceOrder{}).empty());
  EXPECT_EQ(sortable_time("03/12/2026 14:05:00"), "2026-12-03 14:05:00");
  EXPECT_EQ(sortable_time("ontem"), "ontem");
}

// A database of the first version is brought to the current one, its
// sessions kept and given their verification codes.
TEST(HistoryStore, MigratesAFirstVersionDatabase) {
  Scratch s;
  const fs::path file = s.dir / "antigo.sqlite";
  run_sql(file, slurp(fs::path(ORV_FIXTURES_DIR) / "history" / "historico_v1.sql"));
  auto store = SqliteHistory::open(file);
  EXPECT_EQ(store->schema_version(), HISTORY_SCHEMA_VERSION);
  const auto card = store->card_sessions({"serial_os", "SN4471"}, 0);
  ASSERT_EQ(card.size(), 2u);
  EXPECT_EQ(card[0].pasta, "/relatorios/4471");  // most recent first
  EXPECT_EQ(card[0].codigo, "1SBN-3G16-WN1V");
  ASSERT_EQ(card[0].testes.size(), 1u);
  EXPECT_EQ(*card[0].testes[0].chave, 110.5);
  EXPECT_EQ(store->sessions_by(HistoryStore::Key::code, "1SBN-3G16-WN1V").size(), 1u);
  // The migrated file takes new sessions and answers the model query.
  store->record({session("/relatorios/novo", "2026-12-20 10:00:00", {"uuid", "GPU-1"}, 120, ST_PASSOU,
                         "nome:nvidia geforce rtx 3060")});
  EXPECT_EQ(store->recent_sessions(0, false).size(), 4u);
  // Its sessions were put into the comparison too (the failed one left out).
  const auto standing = store->model_standing("nome:nvidia geforce rtx 3060", "jogo", 129, true, {}, {});
  EXPECT_EQ(standing.others, 3);  // the card's latest passed run, the session without identity, the new card
  EXPECT_DOUBLE_EQ(standing.median, 128);
  EXPECT_EQ(standing.ahead, 1);
  // A folder of the first version used again keeps its earlier session.
  store->record({session("/relatorios/4471", "2026-12-21 09:00:00", {"serial_os", "SN4471"}, 111)});
  EXPECT_EQ(store->card_sessions({"serial_os", "SN4471"}, 0).size(), 3u);
  store.reset();
  // Opening again changes nothing.
  EXPECT_EQ(SqliteHistory::open(file)->schema_version(), HISTORY_SCHEMA_VERSION);
}

TEST(HistoryStore, AFileOfANewerProgramIsRefusedNotTouched) {
  Scratch s;
  const fs::path file = s.dir / "novo.sqlite";
  run_sql(file, "CREATE TABLE x (a); PRAGMA user_version = 99;");
  try {
    SqliteHistory::open(file);
    FAIL() << "opened";
  } catch (const HistoryError& e) {
    EXPECT_EQ(e.kind(), HistoryError::Kind::unavailable);
    EXPECT_NE(std::string(e.what()).find("versão mais nova"), std::string::npos);
  }
  // Recording does not take it for a corrupt file: it stays as it was.
  const std::string before = slurp(file);
  const fs::path folder = report_folder(s.dir / "r", "1", "A", "01/12/2026 10:00:00", 70);
  const auto out = record_finished_session(folder, path_utf8(file));
  EXPECT_FALSE(out.recorded);
  EXPECT_NE(out.message.find("versão mais nova"), std::string::npos) << out.message;
  EXPECT_EQ(slurp(file), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(s.dir), fs::directory_iterator()), 2);  // the file and r
}

TEST(HistoryStore, CardSessionsNewestFirstOneRecordPerSessionAndLeftOut) {
  Scratch s;
  auto store = SqliteHistory::open(s.db());
  const CardIdentity card{"serial_os", "SN1"};
  store->record({session("/r/1", "2026-01-01 10:00:00", card, 100), session("/r/2", "2026-01-03 10:00:00", card, 110),
                 session("/r/3", "2026-01-02 10:00:00", card, 105),
                 session("/r/x", "2026-01-04 10:00:00", {"serial_os", "OTHER"}, 1)});
  auto got = store->card_sessions(card, 0);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].pasta, "/r/2");
  EXPECT_EQ(got[2].pasta, "/r/1");
  EXPECT_EQ(store->card_sessions(card, 2, {"/r/2", "2026-01-03 10:00:00"}).front().pasta, "/r/3");
  EXPECT_EQ(store->card_sessions({"", "SN1"}, 0).size(), 3u);  // any kind
  // The same session recorded again is one session, with its new figures.
  store->record({session("/r/2", "2026-01-03 10:00:00", card, 130)});
  got = store->card_sessions(card, 0);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].pasta, "/r/2");
  ASSERT_EQ(got[0].testes.size(), 1u);
  EXPECT_EQ(*got[0].testes[0].chave, 130);
  // A later session in the same folder is another session.
  store->record({session("/r/2", "2026-01-05 10:00:00", card, 140)});
  got = store->card_sessions(card, 0);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].quando, "2026-01-05 10:00:00");
  EXPECT_EQ(got[1].quando, "2026-01-03 10:00:00");
}

TEST(HistoryStore, ModelStandingOnePerCardUnidentifiedAloneNoSoftwareNorFailures) {
  Scratch s;
  auto store = SqliteHistory::open(s.db());
  const CardIdentity a{"uuid", "A"}, b{"uuid", "B"}, me{"uuid", "ME"};
  SessionRecord sw = session("/r/sw", "2026-01-09", {"uuid", "C"}, 999);
  sw.software = true;
  store->record({
      session("/r/a1", "2026-01-01", a, 100), session("/r/a2", "2026-01-05", a, 104),  // a: the newest counts
      session("/r/b1", "2026-01-02", b, 90), session("/r/b2", "2026-01-06", b, 95, ST_FALHOU),
      session("/r/n1", "2026-01-03", {}, 80), session("/r/n2", "2026-01-04", {}, 81),  // no identity: each alone
      sw, session("/r/me", "2026-01-07", me, 70),
      session("/r/other", "2026-01-08", {"uuid", "D"}, 50, ST_PASSOU, "pci:1002:73bf"),
  });
  // Compared with a1's newer a2, b1, n1 (n2 is the folder left out): 80, 90, 104.
  const SessionKey n2{"/r/n2", "2026-01-04"};
  auto st = store->model_standing("pci:10de:2786", "jogo", 85, true, me, n2);
  EXPECT_EQ(st.others, 3);
  EXPECT_DOUBLE_EQ(st.median, 90);
  EXPECT_EQ(st.ahead, 2);
  st = store->model_standing("pci:10de:2786", "jogo", 85, false, me, n2);
  EXPECT_EQ(st.ahead, 1);  // lower is better: only 80
  // With n2 and the card itself: 70, 80, 81, 90, 104; an even count takes the middle two.
  // Leaving out a card's latest folder leaves the card out (the folder left
  // out is always the card's own, when it is in the history already).
  st = store->model_standing("pci:10de:2786", "jogo", 85, true, {}, {"/r/a2", "2026-01-05"});
  EXPECT_EQ(st.others, 4);
  st = store->model_standing("pci:10de:2786", "jogo", 85, true, me, {});
  EXPECT_EQ(st.others, 4);
  EXPECT_DOUBLE_EQ(st.median, (81 + 90) / 2.0);
  EXPECT_EQ(store->model_standing("pci:10de:2786", "compute", 1, true, me, {}).others, 0);
  EXPECT_EQ(store->model_standing("pci:nenhum", "jogo", 1, true, me, {}).others, 0);

  // The session of a2 recorded again as another card's (its identity was
  // corrected): a is compared by a1 again.
  store->record({session("/r/a2", "2026-01-05", {"uuid", "E"}, 60)});
  st = store->model_standing("pci:10de:2786", "jogo", 85, true, me, {});
  EXPECT_EQ(st.others, 5);  // a1 100, b1 90, n1 80, n2 81, e 60
  EXPECT_DOUBLE_EQ(st.median, 81);
}

// Two sessions of the same card, known by its service-order serial: the
// second report shows the first, with the change.
TEST(History, SecondSessionOfACardShowsTheFirstWithTheChange) {
  Scratch s;
  const fs::path first = report_folder(s.dir / "4471", "4471", "SN-4471", "03/12/2026 14:05:00", 91, V_REPROVADO, 48);
  Report none = tech_report();
  EXPECT_FALSE(attach_history(none, s.dir / "x", s.db()));  // no file yet: nothing, silently
  EXPECT_FALSE(none.historico);
  EXPECT_FALSE(fs::exists(s.db()));

  const RecordOutcome rec = record_finished_session(first, s.db());
  ASSERT_TRUE(rec.recorded) << rec.message;
  EXPECT_EQ(rec.codigo, results_file_code(first));
  EXPECT_EQ(rec.message, "Histórico: sessão registrada (código de verificação " + rec.codigo + ").");

  Report second = tech_report();
  second.meta.os.numero = "4520";
  second.meta.os.serial = "sn-4471";
  second.summary.temp_max = 74;
  EXPECT_FALSE(attach_history(second, s.dir / "4520", s.db()));
  ASSERT_TRUE(second.historico);
  ASSERT_EQ(second.historico->anteriores.size(), 1u);
  const EarlierSession& e = second.historico->anteriores[0];
  EXPECT_EQ(e.data, "03/12/2026 14:05:00");
  EXPECT_EQ(e.os, "4471");
  EXPECT_EQ(e.veredito, V_REPROVADO);
  const HistoryView view = make_history_view(second, false);
  EXPECT_NE(std::find(view.changes.begin(), view.changes.end(),
                      "Temperatura máxima: 91 °C → 74 °C (−17 °C) desde 03/12/2026 (OS 4471)"),
            view.changes.end());
  EXPECT_NE(std::find(view.changes.begin(), view.changes.end(),
                      "Geometria — FPS médio: 48.0 FPS → 60.5 FPS (+12.5 FPS) desde 03/12/2026 (OS 4471)"),
            view.changes.end());
  EXPECT_TRUE(second.historico->modelo.empty());  // one other session of the model only

  // The first report rendered again from its own folder sees no earlier
  // session of itself.
  Report again = parse_json(slurp(first / "resultados.json")).get<Report>();
  attach_history(again, first, s.db());
  EXPECT_FALSE(again.historico);
}

TEST(History, ModelComparisonNeedsThreeOtherSessionsAndPlacesTheCard) {
  Scratch s;
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(record_finished_session(report_folder(s.dir / std::to_string(i), std::to_string(i),
                                                      "OUTRA" + std::to_string(i), "0" + std::to_string(i + 1) +
                                                      "/12/2026 10:00:00", 70, V_APROVADO, 50.0 + 10 * i),
                                        s.db())
                    .recorded);
  Report mine = tech_report();
  mine.meta.os.serial = "MINHA";
  attach_history(mine, s.dir / "minha", s.db());
  ASSERT_TRUE(mine.historico);
  EXPECT_TRUE(mine.historico->anteriores.empty());
  ASSERT_EQ(mine.historico->modelo.size(), 1u);  // geometria; compute has no key figure here
  const ModelComparison& m = mine.historico->modelo[0];
  EXPECT_EQ(m.id, "geometria");
  EXPECT_EQ(m.placas, 3);
  EXPECT_DOUBLE_EQ(m.mediana, 60);
  EXPECT_DOUBLE_EQ(m.valor, 60.5);
  EXPECT_EQ(m.posicao, 2);  // behind 70, ahead of 60 and 50
  // On a software rasteriser the card is not compared.
  mine.meta.renderizacao_software = "Renderização por software";
  attach_history(mine, s.dir / "minha", s.db());
  EXPECT_FALSE(mine.historico);
}

TEST(History, CorruptFileIsMovedAsideAndANewOneStarted) {
  Scratch s;
  const std::string garbage(8192, 'x');
  std::ofstream(s.db(), std::ios::binary) << garbage;
  const fs::path folder = report_folder(s.dir / "r", "77", "SN77", "15/12/2026 08:30:00", 70);
  const std::string before = slurp(folder / "resultados.json");

  Report probe = tech_report();
  probe.meta.os.serial = "SN77";
  ASSERT_TRUE(attach_history(probe, s.dir / "outra", s.db()));  // a note, the file left alone
  EXPECT_EQ(slurp(s.db()), garbage);

  const RecordOutcome out = record_finished_session(folder, s.db());
  EXPECT_TRUE(out.recorded) << out.message;
  EXPECT_NE(out.message.find("estava corrompido e foi guardado como"), std::string::npos) << out.message;
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(s.dir))
    if (e.path().filename().string().rfind("historico.sqlite.corrompido-", 0) == 0) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(slurp(aside[0]), garbage);  // kept whole
  EXPECT_EQ(SqliteHistory::open(s.db())->recent_sessions(0, false).size(), 1u);
  EXPECT_EQ(slurp(folder / "resultados.json"), before);  // the report is never touched
}

TEST(History, UnusableStoreGivesOneLineAndChangesNothing) {
  Scratch s;
  const fs::path folder = report_folder(s.dir / "r", "5", "SN5", "15/12/2026 08:30:00", 70);
  const std::string before = slurp(folder / "resultados.json");
  std::ofstream(s.dir / "arquivo") << "x";
  struct Case {
    const char* what;
    std::string db;
    const char* reason;
  };
  // Busy: another program holds the write lock past the time-out.
  sqlite3* other = nullptr;
  ASSERT_TRUE(record_finished_session(folder, s.db()).recorded);
  ASSERT_EQ(sqlite3_open(s.db().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  for (const Case& c : {Case{"locked", s.db(), "em uso por outro programa"},
                        Case{"under a file", path_utf8(s.dir / "arquivo" / "h.sqlite"), "não foi possível abrir"},
                        Case{"a folder", path_utf8(s.dir), "é uma pasta"}}) {
    const RecordOutcome out = record_finished_session(folder, c.db, HistoryOpenOptions{.busy_ms = 50});
    EXPECT_FALSE(out.recorded) << c.what;
    EXPECT_EQ(out.message.find('\n'), std::string::npos) << c.what;
    EXPECT_NE(out.message.find(c.reason), std::string::npos) << c.what << ": " << out.message;
    EXPECT_NE(out.message.find("o relatório foi gravado normalmente"), std::string::npos) << c.what;
  }
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(slurp(folder / "resultados.json"), before);
  // A folder without a report is not recorded either.
  EXPECT_FALSE(record_finished_session(s.dir / "vazia", s.db()).recorded);
}

TEST(History, VerifiesAFolderOrACodeAndCatchesEditedResults) {
  Scratch s;
  const fs::path folder = report_folder(s.dir / "4471", "4471", "SN1", "03/12/2026 14:05:00", 72);
  EXPECT_EQ(verify_report(path_utf8(folder), s.db()).status, 1);  // nothing recorded yet
  const RecordOutcome rec = record_finished_session(folder, s.db());
  ASSERT_TRUE(rec.recorded);
  fs::copy(folder, s.dir / "copia");

  CommandOutcome v = verify_report(path_utf8(folder), s.db());
  EXPECT_EQ(v.status, 0) << v.text;
  EXPECT_EQ(v.text.rfind("CONFERE: ", 0), 0u) << v.text;
  EXPECT_EQ(verify_report(path_utf8(s.dir / "copia"), s.db()).status, 0);  // an unchanged copy
  v = verify_report(rec.codigo, s.db());
  EXPECT_EQ(v.status, 0) << v.text;
  EXPECT_NE(v.text.find("OS 4471"), std::string::npos) << v.text;
  v = verify_report("0000-0000-0000", s.db());
  EXPECT_EQ(v.status, 1);
  EXPECT_EQ(v.text.rfind("NÃO CONFERE", 0), 0u) << v.text;

  // One figure changed, in the recorded folder and in the copy.
  for (const char* name : {"4471", "copia"}) {
    const fs::path json = s.dir / name / "resultados.json";
    std::string text = slurp(json);
    const auto at = text.find("\"avg\": 60.5");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 11, "\"avg\": 99.5");
    std::ofstream(json, std::ios::binary) << text;
    v = verify_report(path_utf8(s.dir / name), s.db());
    EXPECT_EQ(v.status, 1) << name;
    EXPECT_EQ(v.text.rfind("ALTERADO: ", 0), 0u) << name << ": " << v.text;
    EXPECT_NE(v.text.find(rec.codigo), std::string::npos) << v.text;
  }
  EXPECT_EQ(verify_report(path_utf8(s.dir / "nada"), s.db()).status, 2);
  EXPECT_EQ(verify_report(path_utf8(s.dir), s.db()).status, 2);  // a folder without a report
}

TEST(History, AFolderUsedAgainKeepsTheEarlierSessionInTheHistory) {
  // A technician runs the next card's session with the same --output: the
  // earlier session's files move to a subfolder before the new one starts,
  // and that earlier report stays what this shop recorded.
  Scratch s;
  const fs::path folder = s.dir / "bancada";
  report_folder(folder, "4471", "SN1", "03/12/2026 14:05:00", 91);
  const RecordOutcome first = record_finished_session(folder, s.db());
  ASSERT_TRUE(first.recorded) << first.message;
  const PreviousSession prev = set_aside_previous_session(folder, "20261215_083000");
  ASSERT_TRUE(prev.moved_to) << prev.error.value_or("");
  report_folder(folder, "4520", "SN1", "15/12/2026 08:30:00", 74, V_REPROVADO);

  // The new report shows the card's earlier session...
  Report second = parse_json(slurp(folder / "resultados.json")).get<Report>();
  attach_history(second, folder, s.db());
  EXPECT_TRUE(second.historico && second.historico->anteriores.size() == 1 &&
              second.historico->anteriores[0].os == "4471");

  // ...and recording it leaves that session, its folder and its code known.
  ASSERT_TRUE(record_finished_session(folder, s.db()).recorded);
  EXPECT_EQ(SqliteHistory::open(s.db())->card_sessions({"", "SN1"}, 0).size(), 2u);
  CommandOutcome v = verify_report(path_utf8(*prev.moved_to), s.db());
  EXPECT_EQ(v.status, 0) << v.text;
  v = verify_report(first.codigo, s.db());
  EXPECT_EQ(v.status, 0) << v.text;
}

// The record of an earlier session follows its files into the subfolder
// they were moved to, and an index rebuilt from the folders (which finds
// both sessions, one inside the other) holds each session once.
TEST(History, AMovedSessionIsFollowedAndARebuildHoldsEachSessionOnce) {
  Scratch s;
  const fs::path folder = s.dir / "bancada";
  report_folder(folder, "4471", "SN1", "03/12/2026 14:05:00", 91);
  ASSERT_TRUE(record_finished_session(folder, s.db()).recorded);
  const PreviousSession prev = set_aside_previous_session(folder, "20261215_083000");
  ASSERT_TRUE(prev.moved_to);
  EXPECT_EQ(follow_moved_session(folder, *prev.moved_to, s.db()), std::nullopt);
  auto store = SqliteHistory::open(s.db());
  EXPECT_TRUE(store->sessions_by(HistoryStore::Key::folder, history_folder_key(folder)).empty());
  ASSERT_EQ(store->sessions_by(HistoryStore::Key::folder, history_folder_key(*prev.moved_to)).size(), 1u);
  store.reset();

  report_folder(folder, "4520", "SN1", "15/12/2026 08:30:00", 74);
  ASSERT_TRUE(record_finished_session(folder, s.db()).recorded);
  // A session moved by hand, whose record was not told, is found again by
  // its results file.
  const fs::path by_hand = s.dir / "arquivo_morto";
  fs::rename(*prev.moved_to, by_hand);
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(rebuild_history(s.dir, s.db(), nullptr).status, 0);
    store = SqliteHistory::open(s.db());
    const auto all = store->card_sessions({"", "SN1"}, 0);
    ASSERT_EQ(all.size(), 2u) << run;
    EXPECT_EQ(all[0].pasta, history_folder_key(folder));
    EXPECT_EQ(all[1].pasta, history_folder_key(by_hand));
    store.reset();
  }
  // Nothing to follow: a history file that does not exist stays absent.
  const fs::path other = s.dir / "outra";
  report_folder(other, "1", "SN2", "16/12/2026 08:00:00", 70);
  const PreviousSession again = set_aside_previous_session(other, "20261216_090000");
  ASSERT_TRUE(again.moved_to);
  EXPECT_EQ(follow_moved_session(other, *again.moved_to, path_utf8(s.dir / "nenhum.sqlite")), std::nullopt);
  EXPECT_FALSE(fs::exists(s.dir / "nenhum.sqlite"));
}

TEST(History, RebuildFromFoldersSkipsUnreadableOnesAndCanRunAgain) {
  Scratch s;
  const fs::path root = s.dir / "relatorios";
  report_folder(root / "a", "1", "SN1", "01/12/2026 10:00:00", 70);
  report_folder(root / "b" / "c", "2", "SN1", "02/12/2026 10:00:00", 71);
  report_folder(root / "d", "3", "", "03/12/2026 10:00:00", 72);
  fs::create_directories(root / "quebrado");
  std::ofstream(root / "quebrado" / "resultados.json") << "{\"meta\": ";
  std::vector<std::string> skipped;
  CommandOutcome out = rebuild_history(root, s.db(), [&](const std::string& l) { skipped.push_back(l); });
  EXPECT_EQ(out.status, 0) << out.text;
  EXPECT_NE(out.text.find("3 sessão(ões) registrada(s), 1 ignorada(s)"), std::string::npos) << out.text;
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_NE(skipped[0].find("quebrado"), std::string::npos);
  out = rebuild_history(root, s.db(), nullptr);
  EXPECT_EQ(out.status, 0);
  auto store = SqliteHistory::open(s.db());
  EXPECT_EQ(store->recent_sessions(0, false).size(), 3u);
  EXPECT_EQ(store->card_sessions({"serial_os", "SN1"}, 0).size(), 2u);
  EXPECT_EQ(verify_report(path_utf8(root / "d"), s.db()).status, 0);
  EXPECT_EQ(rebuild_history(s.dir / "nao-existe", s.db(), nullptr).status, 2);
}

TEST(HistoryConsole, ListingCardSessionsAndCsvExport) {
  Scratch s;
  EXPECT_NE(history_listing(s.db(), std::nullopt).text.find("Nenhuma sessão registrada"), std::string::npos);
  record_finished_session(report_folder(s.dir / "1", "4471", "SN 1", "03/12/2026 14:05:00", 91, V_REPROVADO), s.db());
  record_finished_session(report_folder(s.dir / "2", "4520", "sn1", "15/12/2026 08:30:00", 74), s.db());
  record_finished_session(report_folder(s.dir / "3", "4600", "OUTRA;\"X\"", "16/12/2026 08:30:00", 60), s.db());

  CommandOutcome all = history_listing(s.db(), std::nullopt);
  EXPECT_EQ(all.status, 0);
  EXPECT_LT(all.text.find("16/12/2026"), all.text.find("03/12/2026"));  // newest first
  CommandOutcome card = history_listing(s.db(), std::string("Sn1"));
  EXPECT_NE(card.text.find("Sessões da placa Sn1 (2):"), std::string::npos) << card.text;
  EXPECT_EQ(card.text.find("16/12/2026"), std::string::npos);
  EXPECT_NE(card.text.find("Geometria: 60.5 FPS (PASSOU)"), std::string::npos) << card.text;

  const fs::path csv = s.dir / "historico.csv";
  CommandOutcome exp = export_history(csv, s.db(), std::nullopt);
  EXPECT_EQ(exp.status, 0) << exp.text;
  const std::string text = slurp(csv);
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF" "data;os;cliente;", 0), 0u);
  // A header and two tests per session, every line ended by CR LF.
  std::size_t crlf = 0;
  for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++crlf;
  EXPECT_EQ(crlf, 1u + 3 * 2);
  EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), crlf);
  EXPECT_NE(text.find(";\"OUTRA;\"\"X\"\"\";serial_os;"), std::string::npos);  // quoted as in the report's CSV
  EXPECT_EQ(export_history(s.dir / "sem" / "pasta" / "x.csv", s.db(), std::nullopt).status, 1);
}

TEST(History, WindowLineForACardWithHistory) {
  Scratch s;
  LabelMap gpu = Json::object();
  gpu["UUID (NVML)"] = "GPU-AAA";
  EXPECT_FALSE(card_seen_line(gpu, s.db()));
  Report r = tech_report();
  r.system.gpu["UUID (NVML)"] = "GPU-AAA";
  r.meta.os.numero = "4471";
  r.meta.data = "03/12/2026 14:05:00";
  r.results[1].status = ST_FALHOU;
  r.summary = summarize(r.results, r.samples);
  write_reports(r, s.dir / "r");
  ASSERT_TRUE(record_finished_session(s.dir / "r", s.db()).recorded);
  EXPECT_EQ(card_seen_line(gpu, s.db()), "Esta placa já foi testada em 03/12/2026 (OS 4471): REPROVADO");
  gpu["UUID (NVML)"] = "GPU-BBB";
  EXPECT_FALSE(card_seen_line(gpu, s.db()));
  EXPECT_FALSE(card_seen_line(Json::object(), s.db()));
}

}  // namespace
}  // namespace orv
