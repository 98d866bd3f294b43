/*
 * Saves a session configuration as a JSON text file and loads it back, turning an unopenable file
 * or malformed JSON into a runtime_error that names the path.
 */
#include "core/session_config_io.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/util.hpp"

namespace orv {

void write_session_config(const SessionConfig& cfg, const std::string& path) {
  write_text_file(utf8_path(path), dump_json(Json(cfg), 2) + "\n");
}

SessionConfig read_session_config(const std::string& path) {
  std::ifstream in(utf8_path(path), std::ios::binary);
  if (!in) throw std::runtime_error("não foi possível ler o arquivo de configuração " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  // Some editors put a UTF-8 byte order mark first; it is not part of the JSON.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  auto j = try_parse_json(text);
  if (!j) throw std::runtime_error("arquivo de configuração inválido (JSON malformado): " + path);
  SessionConfig cfg;
  from_json(*j, cfg);
  return cfg;
}

}  // namespace orv
