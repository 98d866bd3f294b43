/*
 * Turns a finished report into the flat record the history stores. session_record() drives the
 * conversion: it reads the label maps through fact(), where anything absent is an empty string,
 * and builds the keys the store matches on, which are folder with start time, card identity and
 * model. The helpers normalise text before it becomes a key, because the store compares keys as
 * exact strings. Changing how a key is built can therefore keep new sessions from matching those
 * already recorded.
 */
#include "history/session_record.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/checked_int.hpp"
#include "core/sensor_stats.hpp"
#include "core/util.hpp"
#include "report/test_figures.hpp"
#include "report/verification_code.hpp"

namespace orv {
namespace {

// A missing key, a value that is not a string and a blank text all give "", so callers test only
// for empty.
std::string fact(const LabelMap& map, const char* key) {
  if (!map.is_object()) return {};
  auto it = map.find(key);
  if (it == map.end() || !it->is_string()) return {};
  return trim(it->get<std::string>());
}

// The order of `keys` is the order of preference; a blank value falls through to the next key.
std::string first_fact(const LabelMap& map, std::initializer_list<const char*> keys) {
  for (const char* k : keys)
    if (auto v = fact(map, k); !v.empty()) return v;
  return {};
}

}  // namespace

// Serials are typed by people and printed by drivers in any case and with
// stray blanks; the identity is the same card either way.
std::string normalized_identity(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    // Only ASCII letters change, whatever the locale; other bytes, such as those of accented
    // letters, pass as they are. "gpu-1a 2b" becomes "GPU-1A2B".
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

namespace {

// Lower case with single blanks: the same name written by two sources.
std::string name_key(std::string_view name) {
  std::string out;
  for (char c : lower_ascii(name)) {
    if (c == ' ' || c == '\t') {
      // Skips leading blanks and joins runs: "  GeForce  RTX 3060 " ends as "geforce rtx 3060".
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string vendor_of(const std::string& name, const LabelMap& gpu) {
  // The added blanks let whole-word patterns match at either end: "RTX 3060" becomes " rtx 3060 ",
  // which contains " rtx ".
  const std::string n = fmt::format(" {} ", lower_ascii(name));
  for (const char* w : {"nvidia", "geforce", "quadro", "tesla", " rtx ", " gtx "})
    if (n.find(w) != std::string::npos) return "NVIDIA";
  // The blanks around "ati" matter: "corporation" contains those letters, so "Intel Corporation"
  // would otherwise be taken for AMD before Intel is tried.
  for (const char* w : {" amd", "radeon", " ati "})
    if (n.find(w) != std::string::npos) return "AMD";
  for (const char* w : {"intel", " arc ", " iris ", " uhd "})
    if (n.find(w) != std::string::npos) return "Intel";
  return fact(gpu, "Fabricante (OpenGL)");
}

std::string profile_of(const LabelMap& config) {
  std::vector<std::string> parts;
  for (const char* k : {"Duração solicitada", "Foco", "Intensidade da carga"})
    if (auto v = fact(config, k); !v.empty()) parts.push_back(v);
  return join(parts, " / ");
}

}  // namespace

// The store identifies a card by kind and value together, so changing this order would file a
// known card's new sessions under another card.
CardIdentity card_identity(const LabelMap& gpu, const ServiceOrder& os) {
  if (auto v = normalized_identity(fact(gpu, "UUID (NVML)")); !v.empty()) return {"uuid", v};
  if (auto v = normalized_identity(fact(gpu, "Número de série (NVML)")); !v.empty()) return {"serial_driver", v};
  if (auto v = normalized_identity(os.serial.value_or("")); !v.empty()) return {"serial_os", v};
  return {};
}

// The result is half of a session's key, so different spellings of one folder must give the same
// text. A root such as "/" or "C:\" keeps its separator.
std::string history_folder_key(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(folder, ec);
  if (ec) p = folder;
  // Resolves links in the part of the path that exists, so a folder not yet there works too; on an
  // error the absolute path is used.
  auto canonical = std::filesystem::weakly_canonical(p, ec);
  p = (ec ? p : canonical).lexically_normal();
  // No trailing separator: "/a/b/" and "/a/b" are one folder.
  std::string s = path_utf8(p);
  while (s.size() > 1 && (s.back() == '/' || s.back() == '\\') && s[s.size() - 2] != ':') s.pop_back();
  return s;
}

// The store sorts sessions by this text, so the year must come first. Only the length and
// separators are checked, not the digits, and text past the 19th character is dropped.
std::string sortable_time(const std::string& data) {
  // "dd/mm/yyyy hh:mm:ss"
  if (data.size() >= 19 && data[2] == '/' && data[5] == '/' && data[10] == ' ')
    return data.substr(6, 4) + "-" + data.substr(3, 2) + "-" + data.substr(0, 2) + data.substr(10, 9);
  return data;
}

// With neither PCI ids nor a name, `modelo` stays empty. The "pci:" and "nome:" prefixes keep the
// two sorts of model key from colliding.
SessionRecord session_record(const Report& report, const std::filesystem::path& folder, const std::string& digest) {
  const Meta& meta = report.meta;
  const LabelMap& gpu = report.system.gpu;
  SessionRecord s;
  s.pasta = history_folder_key(folder);
  s.data = meta.data;
  s.quando = sortable_time(meta.data);
  s.veredito = report.summary.veredito;
  s.os_numero = trim(meta.os.numero.value_or(""));
  s.cliente = trim(meta.os.cliente.value_or(""));
  s.tecnico = trim(meta.os.tecnico.value_or(""));
  s.modo = meta.modo.value_or("");
  s.perfil = profile_of(meta.config);
  s.versao = meta.versao.value_or("");
  s.digest = digest;
  s.codigo = verification_code(digest);
  // The field's presence marks a software rasteriser, whatever its text; the store leaves such
  // sessions out of model comparisons.
  s.software = meta.renderizacao_software.has_value();
  s.temp_max = report.summary.temp_max;
  if (auto hotspot = column_stats(report.samples, SensorColumn::hotspot)) s.hotspot_max = hotspot->max;

  s.identidade = card_identity(gpu, meta.os);
  s.placa_nome = meta.gpu_nome ? trim(*meta.gpu_nome) : std::string();
  if (s.placa_nome.empty())
    s.placa_nome = first_fact(gpu, {"Nome (NVML)", "Nome (AMD ADL)", "Nome (nvidia-smi)", "Nome (driver)",
                                    "Chip gráfico (OpenGL renderer)"});
  // Needs the final `placa_nome`, so it comes after the fallbacks above.
  s.fabricante = vendor_of(s.placa_nome, gpu);
  s.pci = fact(gpu, "IDs PCI");
  s.driver = first_fact(gpu, {"Driver NVIDIA", "Driver", "Versão OpenGL"});
  const std::string vram = fact(gpu, "VRAM total");  // "12282 MB"
  // Takes the text before the first blank, or all of it when there is none. Zero or an unreadable
  // number leaves the size unset.
  if (auto v = parse_number(std::string_view(vram).substr(0, vram.find(' '))); v && *v > 0)
    s.vram_mb = checked_int<std::int64_t>(std::floor(*v));
  // The PCI ids (with the board maker's subsystem) name a model exactly;
  // without them, the card's name does.
  if (!s.pci.empty()) s.modelo = "pci:" + lower_ascii(s.pci);
  else if (!s.placa_nome.empty()) s.modelo = "nome:" + name_key(s.placa_nome);
  // The order is kept by the store, which records only the first of several entries with the same
  // id.
  s.testes = test_figures(report);
  return s;
}

}  // namespace orv
