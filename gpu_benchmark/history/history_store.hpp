#pragma once
// The shop's memory: an index of every finished report folder, so a card
// that comes back can be compared with itself and with other cards of its
// model. The report folders stay the source of truth; the store only
// indexes them and can always be rebuilt from them.
//
// The store sits behind this small interface. The program keeps it in a
// local SQLite file; a shop with several benches could put a server
// database behind the same calls (see the README's developer section).
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "report/test_figures.hpp"

namespace orv {

// What tells one card from every other: the driver's own id or serial
// (NVML's UUID, its board serial), else the service order's equipment
// serial. A session without one counts for its model but is never matched
// to a single card.
struct CardIdentity {
  std::string tipo;   // "uuid", "serial_driver", "serial_os"; empty: none
  std::string valor;  // upper case, without blanks
  bool empty() const { return valor.empty(); }
  bool operator==(const CardIdentity&) const = default;
};

// What tells one recorded session from every other: the folder its report
// is in and the moment it began. A folder used again holds the next
// session under another start time, and the earlier one keeps its record.
struct SessionKey {
  std::string pasta;  // as history_folder_key names it
  std::string data;   // the report's meta `data`
  bool empty() const { return pasta.empty(); }
  bool operator==(const SessionKey&) const = default;
};

// One recorded session: what the index keeps of a report folder.
struct SessionRecord {
  std::string pasta;   // the report folder, absolute
  std::string quando;  // "2026-12-03 14:05:00": sortable start time
  std::string data;    // as the report's meta `data`
  std::string veredito;
  std::string os_numero, cliente, tecnico, modo, perfil, versao;
  std::string digest;  // of "resultados.json"
  std::string codigo;  // the verification code printed on the report
  bool software = false;  // OpenGL ran on a software rasteriser
  std::optional<double> temp_max, hotspot_max;
  // The card.
  CardIdentity identidade;
  std::string modelo;  // model key: its PCI ids, else its name
  std::string placa_nome, fabricante, pci, driver;
  std::optional<std::int64_t> vram_mb;
  std::vector<TestFigures> testes;
};

// Why the store could not be used, as the console says it in one line.
class HistoryError : public std::runtime_error {
 public:
  enum class Kind { unavailable, busy, corrupt, full, other };
  HistoryError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

class HistoryStore {
 public:
  virtual ~HistoryStore() = default;

  // Records the sessions in one transaction: all or none. A session
  // already recorded (the same folder and start, or the very same results
  // file found in another folder, where it was moved or copied) is
  // replaced, never recorded twice.
  virtual void record(const std::vector<SessionRecord>& sessions) = 0;

  // The session `from` now lives in `to_folder` (its files were moved
  // there). False when it was never recorded.
  virtual bool relocate(const SessionKey& from, const std::string& to_folder) = 0;

  // The sessions of one card, most recent first, at most `limit` (0: all),
  // without the session `except`. An identity without `tipo` matches its
  // value under any kind.
  virtual std::vector<SessionRecord> card_sessions(const CardIdentity& card, std::size_t limit,
                                                   const SessionKey& except = {}) = 0;

  // Where `valor` (the key figure of test `teste`) falls among the other
  // cards of model `modelo`: each card counts once, by its most recent
  // passed run of the test, and each session without identity counts alone.
  // Sessions on a software rasteriser, of the card `except_card` and the
  // session `except_session` are left out.
  struct Standing {
    int others = 0;     // cards compared with
    double median = 0;  // their median
    int ahead = 0;      // how many of them are better than `valor`
  };
  virtual Standing model_standing(const std::string& modelo, const std::string& teste, double valor,
                                  bool higher_better, const CardIdentity& except_card,
                                  const SessionKey& except_session) = 0;

  // The most recent sessions first, at most `limit` (0: all); with
  // `with_tests`, each with its tests.
  virtual std::vector<SessionRecord> recent_sessions(std::size_t limit, bool with_tests) = 0;

  enum class Key { folder, digest, code };
  // The sessions whose folder, digest or verification code is `value`.
  virtual std::vector<SessionRecord> sessions_by(Key key, const std::string& value) = 0;
  // The sessions that began at `data` for the service order `os_numero`:
  // the same session, wherever its folder was copied to.
  virtual std::vector<SessionRecord> same_session(const std::string& data, const std::string& os_numero) = 0;
};

}  // namespace orv
