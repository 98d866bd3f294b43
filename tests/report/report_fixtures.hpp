/*
 * Builds the records and scratch places that report tests start from. sample(), result() and
 * stats() make the parts, tech_report() joins them and calls summarize() last, and client_report()
 * and with_history() derive variants without summarising again. TempHome redirects the
 * process-wide HOME for as long as it lives, so it must be constructed before the code that reads
 * HOME runs. The functions are inline so that several test sources can include them.
 */
#pragma once
// Small report records for the report tests: a technician session with
// samples, the same in client mode, and helpers to bend them into the
// cases under test (hang, verification failure, rounds, stopped fan...).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/records.hpp"
#include "report/summary.hpp"

namespace orv::testing {

// Readings not passed stay empty, which means "no value" and not zero. Columns without a
// parameter, such as power, are set by the caller afterwards.
inline SensorSample sample(double t, std::optional<double> temp, std::optional<double> util = std::nullopt,
                           std::optional<double> clock = std::nullopt, std::optional<double> fan = std::nullopt) {
  SensorSample s;
  s.t = t;
  s[SensorColumn::temp] = temp;
  s[SensorColumn::util] = util;
  s[SensorColumn::clock] = clock;
  s[SensorColumn::fan] = fan;
  return s;
}

// Fills identity, status and timing only. Frame rate, sensor statistics and verification are left
// for the caller, so a bare result stands for a test that measured nothing.
inline TestResult result(const std::string& id, const std::string& nome, const std::string& status, double inicio,
                         double duracao) {
  TestResult r;
  r.id = id;
  r.nome = nome;
  r.base_nome = nome;
  r.descricao = "Descrição de " + nome;
  r.status = status;
  r.inicio = inicio;
  r.duracao = duracao;
  r.info = std::vector<std::string>{};
  r.eventos = std::vector<SystemEvent>{};
  return r;
}

// Only the temperatures vary; load, clock and power are fixed, and the CSV test expects their
// averages 97, 1800 and 150.5. Changing them here breaks that row.
inline SensorStats stats(double tmin, double tavg, double tmax, int n = 10) {
  SensorStats s;
  s.samples = n;
  s.keys[SensorColumn::temp] = MinAvgMax{tmin, tavg, tmax};       // temp
  s.keys[SensorColumn::util] = MinAvgMax{90, 97, 100};            // util
  s.keys[SensorColumn::clock] = MinAvgMax{1500, 1800, 1900};       // clock
  s.keys[SensorColumn::power] = MinAvgMax{100, 150.5, 180};        // power
  return s;
}

// A finished technician session on a known card: two tests, samples with
// temperature, load, clock, power and fan.
inline Report tech_report(const std::string& gpu = "NVIDIA GeForce RTX 3060") {
  Report rep;
  rep.meta.data = "15/12/2026 08:30:00";
  rep.meta.versao = "1.0";
  rep.meta.app = "Orvalen Teste de Placa de Vídeo";
  rep.meta.gpu_nome = gpu;
  rep.meta.os.numero = "2285";
  rep.meta.os.cliente = "Loja Central";
  rep.meta.os.equipamento = "PC gamer";
  rep.meta.os.defeito = "Tela preta em jogos";
  rep.meta.os.tecnico = "Ana Souza";
  // The base of the page's file name: the write tests expect 2285_Loja_Central.html from it.
  rep.meta.arquivo = "2285_Loja_Central";
  rep.meta.config = Json::object();
  rep.meta.config["Duração solicitada"] = "10min";
  rep.meta.config["Intensidade"] = "Alta";
  rep.system.gpu = Json::object();
  rep.system.gpu["GPU selecionada"] = gpu;
  rep.system.gpu["Chip gráfico (OpenGL renderer)"] = gpu + "/PCIe/SSE2";
  rep.system.sistema = Json::object();
  rep.system.sistema["Sistema operacional"] = "Linux";
  rep.system.sistema["Processador"] = "CPU de teste";

  TestResult a = result("geometria", "Geometria", ST_PASSOU, 0, 60);
  // The second to fifth values are the average, minimum, maximum and 1% low, as the CSV columns
  // print them: 60.50, 55.10, 65.20, 50.30.
  a.fps = FrameRate{3600, 60.5, 55.1, 65.2, 50.3, 16.5, 20.25};
  a.sensors = stats(50, 60, 70);
  a.metrics["Triângulos"] = 300000;
  a.verificacao = Verification{12, 0, {}};
  a.series = {{0, 60}, {30, 61}, {60, 59}};
  a.series_label = "FPS";
  // Starts at 61, one second after the first test ends, so the two do not share a moment of the
  // samples.
  TestResult b = result("compute", "Compute FP32", ST_PASSOU, 61, 60);
  b.sensors = stats(60, 66, 72);
  b.metrics["GFLOPS"] = 1234.5;
  b.verificacao = Verification{8, 0, {}};
  rep.results = {a, b};

  // 241 samples, one every half second from 0 to 120. The temperature climbs evenly from 50 to 72:
  // i = 120 gives t = 60 and 50 + 22 * 120 / 240 = 61.
  for (int i = 0; i <= 240; ++i) {
    double t = i * 0.5;
    SensorSample s = sample(t, 50 + 22.0 * i / 240, 98, 1850, 55);
    s[SensorColumn::power] = 150;
    s[SensorColumn::mem_mb] = 2048;
    rep.samples.push_back(s);
  }
  // Has to come after results and samples are filled, since it reads both. A test that changes
  // either one later holds an outdated summary until the report is finished or summarised again.
  rep.summary = summarize(rep.results, rep.samples);
  return rep;
}

// The same session with an emptied service order. The file base and the summary remain those of
// the technician report.
inline Report client_report() {
  Report rep = tech_report();
  rep.meta.modo = "cliente";
  rep.meta.os = ServiceOrder{};
  return rep;
}

// The shop's history as the final report saw it: one earlier session of
// the card (worse: failed and hotter) and three other cards of the model.
inline Report with_history(Report rep) {
  for (auto& r : rep.results)
    if (r.id == "compute") r.metrics["Desempenho médio (FP32)"] = "1234 GFLOPS (1.23 TFLOPS)";
  CardHistory h;
  EarlierSession e;
  e.data = "03/12/2026 14:05:00";
  e.os = "4471";
  e.veredito = V_REPROVADO;
  e.temp_max = 91;
  // The earlier figures differ in both directions: 48.0 against 60.5 now for geometry, but 1300
  // against about 1234 for compute.
  e.figuras = {{"geometria", "Geometria", 48.0}, {"compute", "Compute FP32", 1300.0}};
  h.anteriores = {e};
  h.modelo = {{"geometria", "Geometria", 3, 60.5, 58.0, 2}};
  rep.historico = h;
  return rep;
}

// HOME pointed at a fresh folder (the identity override file lives there),
// restored afterwards.
struct TempHome {
  std::filesystem::path dir;
  std::string old;
  explicit TempHome(const std::string& tag) {
    dir = std::filesystem::temp_directory_path() / ("orv_rep_" + tag + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Copied into a string before setenv, because the pointer from getenv may stop being valid
    // once the variable changes.
    old = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", dir.c_str(), 1);
  }
  ~TempHome() {
    setenv("HOME", old.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // The folder is made first, since opening a stream does not create directories. The temporary
  // stream closes at the end of its statement, so the file is complete on return, and a second
  // call replaces its contents.
  void write_identity(const std::string& json) {
    std::filesystem::create_directories(dir / ".gpu_benchmark_suite");
    std::ofstream(dir / ".gpu_benchmark_suite" / "config.json") << json;
  }
};

// A 4x4 PNG, for the logo.
inline void write_logo(const std::filesystem::path& p) {
  // An array and not a pointer, so that sizeof gives its length. The data contains zero bytes,
  // which would cut a strlen short, and the 1 taken off drops the literal's own terminator.
  static const char png[] =
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00\x04\x08"
      "\x02\x00\x00\x00\x26\x93\x09\x29\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63\xb8\x60\x60\x00\x47\x0c"
      "\xc4\x71\x00\xf8\x43\x13\x01\xae\xe8\xe9\x1b\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
  std::ofstream(p, std::ios::binary).write(png, sizeof png - 1);
}

// Binary mode keeps CR LF and the BOM as stored. A file that cannot be opened gives an empty
// string, not an error.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts matches that do not overlap: "aa" in "aaaa" gives 2. The needle must not be empty,
// because each search moves on by its length.
inline std::size_t count(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (auto pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + needle.size())) ++n;
  return n;
}

}  // namespace orv::testing
