/*
 * Connects finished report folders to the shop's history store: it records them, looks up earlier
 * sessions and model comparisons for a card, checks whether a folder or code matches a record, and
 * rebuilds the history from a folder tree. A report enters through one reader that checks the
 * results file and takes a digest of its bytes; the digest then feeds both the stored record and
 * later verification. Writers share a path that sets a corrupt file aside and starts again, while
 * lookups open an existing file only. Store failures are turned into messages or an empty result
 * at the public functions.
 */
#include "history/history.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/json_io.hpp"
#include "core/util.hpp"
#include "report/history_view.hpp"
#include "report/test_figures.hpp"
#include "report/verification_code.hpp"
#include "history/session_record.hpp"

namespace orv {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t EARLIER_SHOWN = 5;
// Sessions held in memory before they are written during a rebuild: 1,200 reports go out as 500,
// 500 and 200.
constexpr std::size_t REBUILD_BATCH = 500;

// Keeps what precedes the first space: "03/12/2026 14:05" gives "03/12/2026". Without a space,
// find returns npos and the whole text is kept.
std::string date_part(const std::string& data) { return data.substr(0, data.find(' ')); }

// A finished report as its folder holds it.
struct FolderReport {
  // Taken from the file's bytes, not from the parsed report, so even a change in spacing gives
  // another digest.
  std::string digest;
  Report report;
};

// Reads and checks the results file for recording, verifying and rebuilding alike. On failure
// `why` receives a phrase without a final full stop, because callers place it inside their own
// sentence.
std::optional<FolderReport> read_folder_report(const fs::path& folder, std::string& why) {
  auto bytes = read_file_bytes(folder / "resultados.json");
  if (!bytes) {
    why = "a pasta não tem um resultados.json legível";
    return std::nullopt;
  }
  std::string_view text(*bytes);
  // A UTF-8 byte order mark is skipped for the parser only; the digest below still covers it,
  // since it is part of the file.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  FolderReport out;
  try {
    // Valid JSON whose fields do not fit a Report also throws here, and is reported with the same
    // message as broken JSON.
    out.report = parse_json(text).get<Report>();
  } catch (const std::exception&) {
    why = "o resultados.json está danificado (não é JSON válido)";
    return std::nullopt;
  }
  // JSON from elsewhere can parse into an empty report, so a date and a verdict are required. The
  // date also serves as part of the session's key.
  if (out.report.meta.data.empty() || out.report.summary.veredito.empty()) {
    why = "o resultados.json não é de um relatório deste programa";
    return std::nullopt;
  }
  out.digest = report_digest(*bytes);
  return out;
}

// "historico.sqlite.corrompido-20261215-083000" beside it: a free name.
fs::path aside_name(const fs::path& file) {
  const std::string base = path_utf8(file.filename()) + ".corrompido-" + local_time("%Y%m%d-%H%M%S");
  fs::path p = file.parent_path() / utf8_path(base);
  std::error_code ec;
  // Two files set aside within the same second would share a name, so "-2", "-3" and so on are
  // tried until one is free.
  for (int n = 2; fs::exists(p, ec); ++n) p = file.parent_path() / utf8_path(base + "-" + std::to_string(n));
  return p;
}

// Moves a corrupt history file (with its write-ahead log and index, which
// belong to it) out of the way; the new name, or nullopt when it could not
// be moved.
std::optional<fs::path> move_aside(const fs::path& file) {
  const fs::path to = aside_name(file);
  std::error_code ec;
  fs::rename(file, to, ec);
  // If the main file stays, its side files stay too; separating them could lose writes held only
  // in the log.
  if (ec) return std::nullopt;
  for (const char* side : {"-wal", "-shm"}) {
    fs::path from = file;
    // += appends to the file name itself, without a separator, giving "historico.sqlite-wal"
    // beside "historico.sqlite".
    from += side;
    fs::path dest = to;
    dest += side;
    if (fs::exists(from, ec)) fs::rename(from, dest, ec);
  }
  return to;
}

// Writes the sessions: the file is opened (made when missing, migrated when
// old) and, when it turns out corrupt, moved aside and started afresh.
// `moved` tells where the corrupt file went. Throws HistoryError.
void write_sessions(const fs::path& file, const std::vector<SessionRecord>& sessions, const HistoryOpenOptions& how,
                    std::optional<fs::path>& moved) {
  std::error_code ec;
  if (!file.parent_path().empty()) fs::create_directories(file.parent_path(), ec);
  try {
    // The store is a temporary, destroyed before the handler runs. That closes the file before
    // move_aside renames it, which matters on Windows, where an open file often cannot be renamed.
    open_history(file, how)->record(sessions);
    return;
  } catch (const HistoryError& e) {
    // Only corruption justifies replacing the file. Any other failure leaves it in place and goes
    // on to the caller.
    if (e.kind() != HistoryError::Kind::corrupt) throw;
  }
  moved = move_aside(file);
  if (!moved)
    throw HistoryError(HistoryError::Kind::corrupt,
                       "o arquivo do histórico está corrompido e não pôde ser posto de lado (está aberto em outro "
                       "programa?)");
  // The second attempt has no handler: if the fresh file fails as well, the error goes out with
  // `moved` already set.
  open_history(file, how)->record(sessions);
}

std::string moved_line(const fs::path& file, const fs::path& moved) {
  return "Histórico: o arquivo " + path_utf8(file) + " estava corrompido e foi guardado como " + path_utf8(moved) +
         "; um novo histórico foi iniciado (use --reconstruir-historico PASTA para refazê-lo a partir dos relatórios).";
}

// Gives a phrase to be placed inside a sentence, with no full stop. The order number, card name
// and identity are left out when empty, for example "em 03/12/2026 (OS 4471), veredito REPROVADO".
std::string session_summary(const SessionRecord& s) {
  std::string t = "em " + s.data;
  if (!s.os_numero.empty()) t += " (OS " + s.os_numero + ")";
  t += ", veredito " + s.veredito;
  if (!s.placa_nome.empty()) t += ", placa " + s.placa_nome;
  if (!s.identidade.empty()) t += " [" + s.identidade.valor + "]";
  return t;
}

// The figures of a recorded session, one line, for the shop to read out.
std::string figures_line(const SessionRecord& s) {
  std::vector<std::string> parts;
  if (s.temp_max) parts.push_back(fmt::format("temperatura máxima {:.0f} °C", *s.temp_max));
  for (const auto& t : s.testes)
    if (t.chave) parts.push_back(t.nome + " " + key_figure_text(t.id, *t.chave));
  // The result brings its own indent and line break, or is entirely empty, so the caller can
  // append it without checking.
  return parts.empty() ? std::string() : "  " + join(parts, "; ") + "\n";
}

}  // namespace

std::unique_ptr<HistoryStore> open_history(const fs::path& file, const HistoryOpenOptions& how) {
  return SqliteHistory::open(file, how);
}

fs::path history_path(const std::optional<std::string>& db) {
  // A blank path counts as not given, so an empty option falls back to the default file instead of
  // naming no file at all.
  if (db && !trim(*db).empty()) return utf8_path(*db);
  return config_dir() / "historico.sqlite";
}

// Gives nullopt when the configuration is unreadable, is not an object or holds no text under that
// key; history_path then picks the default file.
std::optional<std::string> session_history_db(const fs::path& folder) {
  auto cfg = read_json_file(folder / "config_execucao.json");
  if (!cfg || !cfg->is_object()) return std::nullopt;
  auto it = cfg->find("historico_db");
  if (it == cfg->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

RecordOutcome record_finished_session(const fs::path& folder, const std::optional<std::string>& db,
                                      const HistoryOpenOptions& how) {
  RecordOutcome out;
  const fs::path file = history_path(db);
  try {
    std::string why;
    auto found = read_folder_report(folder, why);
    // An unusable results file is an ordinary outcome here: it gives a message and leaves the
    // history file untouched.
    if (!found) {
      out.message = "Histórico: esta sessão não foi registrada (" + why + ").";
      return out;
    }
    SessionRecord s = session_record(found->report, folder, found->digest);
    std::optional<fs::path> moved;
    // `moved` is filled only when a corrupt file was replaced. The session is then recorded in the
    // new file, and the message tells of the replacement instead of the code.
    write_sessions(file, {s}, how, moved);
    out.recorded = true;
    out.codigo = s.codigo;
    out.message = moved ? moved_line(file, *moved)
                        : "Histórico: sessão registrada (código de verificação " + s.codigo + ").";
  } catch (const std::exception& e) {
    out.message = std::string("Histórico: esta sessão não foi registrada (") + e.what() +
                  "); o relatório foi gravado normalmente.";
  }
  return out;
}

std::optional<std::string> attach_history(Report& report, const fs::path& folder, const std::optional<std::string>& db) {
  // Cleared first, so the early returns below cannot leave history from a previous call in the
  // report.
  report.historico.reset();
  const fs::path file = history_path(db);
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;  // nothing recorded yet
  try {
    auto store = open_history(file, READ_EXISTING);
    // The report's own session, when the history has it already (a report
    // rebuilt), is no earlier session of its card.
    const SessionKey here{history_folder_key(folder), report.meta.data};
    // A card without an identity gets no list of earlier sessions, but its model can still be
    // compared further down.
    const CardIdentity card = card_identity(report.system.gpu, report.meta.os);
    CardHistory h;
    if (!card.empty())
      for (const auto& s : store->card_sessions(card, EARLIER_SHOWN, here)) {
        EarlierSession e;
        e.data = s.data;
        if (!s.os_numero.empty()) e.os = s.os_numero;
        e.veredito = s.veredito;
        e.temp_max = s.temp_max;
        for (const auto& t : s.testes) e.figuras.push_back({t.id, t.nome, t.chave});
        h.anteriores.push_back(std::move(e));
      }
    // A model is compared only on a real card: a software rasteriser's
    // figures say nothing about it.
    const SessionRecord self = session_record(report, folder, {});
    if (!self.modelo.empty() && !self.software)
      for (const auto& t : self.testes) {
        const KeyFigure& k = key_figure_of(t.id);
        // Only a passed test with a finite figure, of a kind marked as comparable, is worth
        // ranking; a NaN or infinite value has no place in an order.
        if (!k.comparavel || t.status != ST_PASSOU || !t.chave || !std::isfinite(*t.chave)) continue;
        const auto standing = store->model_standing(self.modelo, t.id, *t.chave, k.maior_melhor, card, here);
        // With too few other cards the median and position would mean little, so the test is left
        // out of the comparison.
        if (standing.others < MIN_MODEL_PEERS) continue;
        ModelComparison m;
        m.id = t.id;
        m.nome = t.nome;
        m.placas = standing.others;
        m.valor = *t.chave;
        m.mediana = standing.median;
        // The position counts from 1: with 2 cards ahead this one is third, and with none ahead it
        // is first.
        m.posicao = 1 + standing.ahead;
        h.modelo.push_back(std::move(m));
      }
    // The history is built apart and attached only when complete and not empty, so a failure
    // halfway leaves no partial section.
    if (!h.empty()) report.historico = std::move(h);
    return std::nullopt;
  } catch (const std::exception& e) {
    report.historico.reset();
    return std::string("Histórico da loja indisponível para este relatório: ") + e.what() + ".";
  }
}

std::optional<std::string> follow_moved_session(const fs::path& from, const fs::path& to,
                                                const std::optional<std::string>& db) {
  // Read from `to`, so the files must already have been moved when this is called.
  auto stored = read_json_file(to / "resultados.json");
  if (!stored || !stored->is_object()) return std::nullopt;  // it never had a report to record
  const std::string data = stored->value("meta", Json::object()).value("data", std::string());
  if (data.empty()) return std::nullopt;
  // The history that session was recorded in: the one its own configuration
  // named, else this session's.
  std::optional<std::string> its_db = db;
  // When the moved session has a readable configuration, that one decides even if it names no
  // history: the result is then nullopt, meaning the default file and not this session's `db`.
  if (auto cfg = read_json_file(to / "config_execucao.json"); cfg && cfg->is_object())
    its_db = session_history_db(to);
  const fs::path file = history_path(its_db);
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;  // nothing recorded anywhere yet
  try {
    // The record is found by its old folder and date, and only its folder key is replaced.
    open_history(file, READ_EXISTING)->relocate({history_folder_key(from), data}, history_folder_key(to));
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string("Histórico: o registro da sessão anterior não acompanhou os arquivos movidos (") + e.what() +
           "); --reconstruir-historico o corrige depois.";
  }
}

std::optional<std::string> card_seen_line(const LabelMap& gpu_facts, const std::optional<std::string>& db) {
  const CardIdentity card = card_identity(gpu_facts);
  if (card.empty()) return std::nullopt;
  const fs::path file = history_path(db);
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  try {
    // One session is enough for the line, so only one is asked for.
    auto sessions = open_history(file, READ_EXISTING)
                        ->card_sessions(card, 1);
    if (sessions.empty()) return std::nullopt;
    const SessionRecord& s = sessions.front();
    return "Esta placa já foi testada em " + date_part(s.data) +
           (s.os_numero.empty() ? std::string() : " (OS " + s.os_numero + ")") + ": " + s.veredito;
  } catch (...) {
    // This line is a mere hint for the window, so any failure simply shows nothing.
    return std::nullopt;
  }
}

CommandOutcome verify_report(const std::string& arg, const std::optional<std::string>& db) {
  const fs::path file = history_path(db);
  const fs::path folder = utf8_path(arg);
  std::error_code ec;
  const bool is_folder = fs::is_directory(folder, ec);
  // An existing folder wins over a code: a name that could be read as both is checked as a folder.
  const auto code = is_folder ? std::nullopt : normalize_code(arg);
  if (!is_folder && !code)
    return {2, "Erro: \"" + arg + "\" não é uma pasta de relatório nem um código de verificação (como " +
                   "K7QF-2M9X-HT4B).\n"};
  std::optional<FolderReport> found;
  if (is_folder) {
    std::string why;
    found = read_folder_report(folder, why);
    if (!found) return {2, "Erro: " + arg + " não é uma pasta de relatório que possa ser conferida: " + why + ".\n"};
  }
  // Checked after the argument, so a bad argument gives status 2 even where no history exists,
  // while a good one gives 1.
  if (!fs::exists(file, ec))
    return {1, "NÃO CONFERE: nenhum relatório foi registrado nesta loja ainda (histórico " + path_utf8(file) +
                   " não existe).\n"};
  try {
    auto store = open_history(file, READ_EXISTING);
    if (code) {
      auto hits = store->sessions_by(HistoryStore::Key::code, *code);
      if (hits.empty())
        return {1, "NÃO CONFERE: nenhum relatório com o código " + *code + " foi registrado nesta loja.\n"};
      return {0, "CONFERE: o código " + *code + " é do relatório registrado " + session_summary(hits.front()) +
                     ".\n" + figures_line(hits.front())};
    }
    const std::string now_code = verification_code(found->digest);
    // The digest is tried first and without regard to place, so an unchanged copy of the folder is
    // confirmed wherever it lies.
    if (auto hits = store->sessions_by(HistoryStore::Key::digest, found->digest); !hits.empty())
      return {0, "CONFERE: esta pasta é o relatório registrado " + session_summary(hits.front()) +
                     ", sem alterações (código " + now_code + ").\n"};
    // Not the recorded text: the same session, in this folder or copied
    // elsewhere, means its results were changed since.
    std::vector<SessionRecord> same;
    // A folder may have been used for more than one session, so its records count only when the
    // date also matches the report's.
    for (auto& s : store->sessions_by(HistoryStore::Key::folder, history_folder_key(folder)))
      if (s.data == found->report.meta.data) same.push_back(std::move(s));
    // For a copied folder the search falls back to the date and the order number, trimmed; a
    // missing number is searched as empty text.
    if (same.empty()) same = store->same_session(found->report.meta.data, trim(found->report.meta.os.numero.value_or("")));
    // Here the digest is already known to differ, so a matching session means changed contents.
    // Both codes are shown to let the shop compare them with the printed one.
    if (!same.empty())
      return {1, "ALTERADO: os resultados desta pasta foram modificados depois que a loja registrou o relatório " +
                     session_summary(same.front()) + " (código registrado " + same.front().codigo +
                     ", código atual " + now_code + ").\n"};
    return {1, "NÃO CONFERE: esta pasta (código " + now_code +
                   ") não corresponde a nenhum relatório registrado nesta loja.\n"};
  } catch (const std::exception& e) {
    return {1, std::string("Não foi possível consultar o histórico da loja (") + path_utf8(file) + "): " + e.what() +
                   ".\n"};
  }
}

CommandOutcome rebuild_history(const fs::path& root, const std::optional<std::string>& db,
                               const std::function<void(const std::string&)>& skipped) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return {2, "Erro: a pasta " + path_utf8(root) + " não existe.\n"};
  const fs::path file = history_path(db);
  std::vector<SessionRecord> batch;
  int recorded = 0, ignored = 0;
  std::optional<fs::path> moved;
  try {
    // Counts the sessions only after the write has succeeded, so the failure message further down
    // states what was really stored. An empty batch returns early and does not open the history.
    auto flush = [&] {
      if (batch.empty()) return;
      write_sessions(file, batch, HistoryOpenOptions{}, moved);
      recorded += static_cast<int>(batch.size());
      batch.clear();
    };
    const auto opts = fs::directory_options::skip_permission_denied;
    for (fs::recursive_directory_iterator it(root, opts, ec), end; !ec && it != end; it.increment(ec)) {
      // Separate from the walk's own error code: an entry whose type cannot be read is passed over
      // without ending the loop.
      std::error_code fe;
      if (!it->is_regular_file(fe) || it->path().filename() != "resultados.json") continue;
      std::string why;
      auto found = read_folder_report(it->path().parent_path(), why);
      if (!found) {
        ++ignored;
        // The callback may be empty, and calling an empty std::function would throw; the file is
        // counted as ignored either way.
        if (skipped) skipped("Ignorado: " + path_utf8(it->path()) + " (" + why + ")");
        continue;
      }
      batch.push_back(session_record(found->report, it->path().parent_path(), found->digest));
      if (batch.size() >= REBUILD_BATCH) flush();
    }
    // Writes the last, partly filled batch, which the size check inside the loop never reaches.
    flush();
  } catch (const std::exception& e) {
    return {1, fmt::format("Histórico não reconstruído ({}): {}. {} sessão(ões) já tinham sido registradas.\n",
                           path_utf8(file), e.what(), recorded)};
  }
  std::string text;
  if (moved) text += moved_line(file, *moved) + "\n";
  text += fmt::format("Histórico reconstruído a partir de {}: {} sessão(ões) registrada(s), {} ignorada(s) ({}).\n",
                      path_utf8(root), recorded, ignored, path_utf8(file));
  return {0, text};
}

}  // namespace orv
