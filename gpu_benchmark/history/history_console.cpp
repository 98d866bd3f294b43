/*
 * Shows recorded sessions as a text table or writes them out as CSV. Both commands take the same
 * path: the history file is located and must exist, the store is opened on it, selected() picks
 * the sessions, and table() or history_csv() turns them into text. The result is an outcome of 0
 * or 1 with the message for the console. An exception thrown while opening, reading or writing
 * becomes an outcome of 1 that carries its text.
 */
#include "history/history_console.hpp"

#include <fmt/format.h>

#include "core/format.hpp"
#include "core/util.hpp"
#include "report/report_files.hpp"
#include "report/test_figures.hpp"
#include "history/session_record.hpp"

namespace orv {
namespace fs = std::filesystem;
namespace {

// A column `width` characters wide, the last always blank: a longer text
// is cut with "…".
std::string cell(const std::string& text, std::size_t width) {
  // Width counts code points, not bytes: "série" is 6 bytes but 5 characters, so padding by size()
  // would shift the columns after it.
  const std::u32string cps = utf8_code_points(text);
  // Strictly less, so a text of exactly `width` is cut too and the closing blank stays. With width
  // 9, 8 characters get one blank, while 9 characters keep the first 7 and end in "… ".
  if (cps.size() < width) return text + std::string(width - cps.size(), ' ');
  std::string out;
  for (std::size_t i = 0; i + 2 < width; ++i) append_utf8(out, cps[i]);
  return out + "… ";
}

// The label table() puts in brackets after an identity; an unknown kind gives empty brackets.
const char* kind_word(const std::string& tipo) {
  if (tipo == "uuid") return "UUID";
  if (tipo == "serial_driver") return "série do driver";
  if (tipo == "serial_os") return "série da OS";
  return "";
}

// With `figures`, a row is followed by an indented line of test results, so the sessions must have
// been loaded with their tests. The code ends the row without going through cell(), so it is never
// cut.
std::string table(const std::vector<SessionRecord>& sessions, bool figures) {
  std::string o = cell("Data", 20) + cell("OS", 9) + cell("Veredito", 25) + cell("Temp.", 7) + cell("Placa", 31) +
                  cell("Identidade", 30) + "Código\n";
  for (const auto& s : sessions) {
    const std::string ident = s.identidade.empty() ? "—" : s.identidade.valor + " [" + kind_word(s.identidade.tipo) + "]";
    o += cell(s.data, 20) + cell(s.os_numero.empty() ? "—" : s.os_numero, 9) + cell(s.veredito, 25) +
         cell(format_number(s.temp_max, 0, " °C"), 7) + cell(s.placa_nome.empty() ? "—" : s.placa_nome, 31) +
         cell(ident, 30) + s.codigo + "\n";
    if (!figures) continue;
    // A test without a key figure still appears, with a dash and its status; a session without
    // tests adds no line.
    std::vector<std::string> parts;
    for (const auto& t : s.testes)
      parts.push_back(t.nome + ": " + (t.chave ? key_figure_text(t.id, *t.chave) : std::string("—")) + " (" +
                      t.status + ")");
    if (!parts.empty()) o += "    " + join(parts, " · ") + "\n";
  }
  return o;
}

// A missing value becomes an empty field, so it cannot be mistaken for a measured 0. With one
// decimal, 71.26 gives "71.3".
std::string num(std::optional<double> v, int decimals) { return v ? fmt::format("{:.{}f}", *v, decimals) : std::string(); }
std::string num(std::optional<std::int64_t> v) { return v ? std::to_string(*v) : std::string(); }

// The sessions a command works on: the card's, or the last ones.
std::vector<SessionRecord> selected(HistoryStore& store, const std::optional<std::string>& placa, std::size_t limit,
                                    bool with_tests) {
  // The empty kind matches the value as a UUID or as either serial, and 0 means no limit. `limit`
  // and `with_tests` play no part for a card, whose sessions come with their tests anyway.
  if (placa) return store.card_sessions({"", normalized_identity(*placa)}, 0);
  return store.recent_sessions(limit, with_tests);
}

}  // namespace

std::string history_csv(const std::vector<SessionRecord>& sessions) {
  std::string out = "\xEF\xBB\xBF";
  // 34 columns: the 21 of `head` below, then 13 for the test. The order must match both lists.
  out += csv_row({"data", "os", "cliente", "tecnico", "modo", "perfil", "versao", "veredito", "temp_max_c",
                  "hotspot_max_c", "placa", "identidade", "tipo_identidade", "fabricante", "ids_pci", "vram_mb",
                  "driver", "renderizacao_software", "codigo", "digest", "pasta", "teste", "nome_teste", "status",
                  "duracao_s", "fps_medio", "fps_1pct_low", "gflops", "gbps", "erros_verificacao", "temp_max_teste_c",
                  "hotspot_max_teste_c", "clock_medio_mhz", "potencia_media_w"});
  for (const auto& s : sessions) {
    const std::vector<std::string> head = {
        s.data, s.os_numero, s.cliente, s.tecnico, s.modo, s.perfil, s.versao, s.veredito, num(s.temp_max, 1),
        num(s.hotspot_max, 1), s.placa_nome, s.identidade.valor, s.identidade.tipo, s.fabricante, s.pci,
        num(s.vram_mb), s.driver, s.software ? "sim" : "não", s.codigo, s.digest, s.pasta};
    if (s.testes.empty()) {
      std::vector<std::string> row = head;
      // A session without tests still gets one row, with its 13 test columns empty. Adding a test
      // column means changing this number, the header and the list below together, or the rows
      // differ in length.
      row.resize(head.size() + 13);
      out += csv_row(row);
    }
    for (const auto& t : s.testes) {
      std::vector<std::string> row = head;
      for (std::string v : {t.id, t.nome, t.status, num(t.duracao, 2), num(t.fps_medio, 2), num(t.fps_1pct, 2),
                            num(t.gflops, 1), num(t.gbps, 2), num(t.erros), num(t.temp_max, 1),
                            num(t.hotspot_max, 1), num(t.clock_medio, 0), num(t.potencia_media, 1)})
        row.push_back(std::move(v));
      out += csv_row(row);
    }
  }
  return out;
}

CommandOutcome history_listing(const std::optional<std::string>& db, const std::optional<std::string>& placa) {
  const fs::path file = history_path(db);
  std::error_code ec;
  // Having no file yet is a normal state for a listing, so the outcome is 0; export_history()
  // returns 1 in the same case.
  if (!fs::exists(file, ec)) return {0, "Nenhuma sessão registrada ainda (" + path_utf8(file) + " não existe).\n"};
  try {
    auto store = open_history(file, READ_EXISTING);
    // The condition that loads the tests is the one that makes table() show them, so the plain
    // listing does not query tests it would not print.
    const auto sessions = selected(*store, placa, HISTORY_LISTED, placa.has_value());
    if (sessions.empty())
      return {0, placa ? "Nenhuma sessão registrada para a placa " + *placa + ".\n"
                       : "Nenhuma sessão registrada ainda (" + path_utf8(file) + ").\n"};
    const std::string head = placa ? fmt::format("Sessões da placa {} ({}):\n", *placa, sessions.size())
                                   : fmt::format("Últimas sessões registradas ({} de {}, a mais recente primeiro):\n",
                                                 sessions.size(), path_utf8(file));
    return {0, head + table(sessions, placa.has_value())};
  } catch (const std::exception& e) {
    return {1, std::string("Não foi possível ler o histórico da loja (") + path_utf8(file) + "): " + e.what() + ".\n"};
  }
}

CommandOutcome export_history(const fs::path& csv, const std::optional<std::string>& db,
                              const std::optional<std::string>& placa) {
  const fs::path file = history_path(db);
  std::error_code ec;
  if (!fs::exists(file, ec)) return {1, "Nenhuma sessão registrada ainda (" + path_utf8(file) + " não existe).\n"};
  try {
    auto store = open_history(file, READ_EXISTING);
    // No limit, and tests included, since each becomes a row. When no session matches, the file is
    // still written with the header row alone, and the outcome is 0.
    const auto sessions = selected(*store, placa, 0, true);
    write_text_file(csv, history_csv(sessions));
    return {0, fmt::format("Histórico exportado: {} sessão(ões) em {}.\n", sessions.size(), path_utf8(csv))};
  } catch (const std::exception& e) {
    return {1, std::string("Não foi possível exportar o histórico: ") + e.what() + ".\n"};
  }
}

}  // namespace orv
