#pragma once
// The command line's options (one record) and their parser. The parser
// library stays inside cli.cpp.
#include <optional>
#include <string>
#include <vector>

namespace orv {

struct CliOptions {
  bool gui = false;
  bool nogui = false;
  std::optional<std::string> worker;  // CONFIG.json
  double minutes = 10;
  bool quick = false;
  std::string focus = "equilibrado";
  int rounds = 0;
  std::optional<std::vector<std::string>> only;
  std::vector<std::string> skip;
  std::vector<std::string> external;
  bool no_verify = false;
  bool no_pdf = false;
  bool no_hud = false;
  bool allow_software_renderer = false;
  int width = 1280;
  int height = 720;
  bool fullscreen = false;
  std::string intensity = "alta";
  long long triangles = 300000;
  long long vram_limit_mb = 0;
  std::string os;
  std::string os_pdf;
  std::string cliente, equipamento, serial, defeito, entrada, tecnico, obs;
  std::optional<std::string> output;
  bool no_open = false;
  bool list = false;
  bool list_gpus = false;
  std::string gpu;
  bool inproc = false;
  bool selftest = false;
  // The shop's history.
  std::optional<std::string> historico_db;
  bool historico = false;
  std::optional<std::string> placa;
  std::optional<std::string> exportar_historico;
  std::optional<std::string> reconstruir_historico;
  std::optional<std::string> verificar_relatorio;
};

// Either options to act on, or a finished outcome: -h/--help (usage on
// `out`, status 0) or a usage error (message and usage hint on `err`,
// status 2).
struct ParseOutcome {
  std::optional<CliOptions> options;
  int status = 0;
  std::string out;
  std::string err;
};

// `args` without the program's name.
ParseOutcome parse_args(const std::vector<std::string>& args);

// The usage text that -h prints.
std::string usage_text();

}  // namespace orv
