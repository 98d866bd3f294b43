#pragma once
// Records that cross subsystems. Each has one JSON mapping (to_json /
// from_json beside it); serialised names are the Portuguese keys of the
// files and event lines. Readers are lenient: a missing or mistyped key
// takes its default, so a hand-edited or older file still loads.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json_io.hpp"
#include "core/sensor_columns.hpp"

namespace orv {

// Ordered label -> value map (metrics, configuration block, `static`):
// a JSON object that keeps insertion order; setting an existing label keeps
// its place.
using LabelMap = Json;
inline LabelMap empty_map() { return Json::object(); }

inline constexpr const char* ST_PASSOU = "PASSOU";
inline constexpr const char* ST_FALHOU = "FALHOU";
inline constexpr const char* ST_IGNORADO = "IGNORADO";
inline constexpr const char* ST_INTERROMPIDO = "INTERROMPIDO";

// ---- GPU inventory -------------------------------------------------------
struct GpuEntry {
  std::string name;
  std::string vendor;  // "nvidia", "amd", "intel" or ""
  bool integrated = false;
  std::optional<std::int64_t> vram_mb;
  std::string pnp;
  std::string label;
};
void to_json(Json& j, const GpuEntry& g);
void from_json(const Json& j, GpuEntry& g);

// ---- service order ---------------------------------------------------------
struct ServiceOrder {
  std::optional<std::string> numero, cliente, equipamento, serial, defeito, entrada, tecnico, obs;
  // Field by key name ("numero", ...); nullptr for an unknown key.
  std::optional<std::string>* field(std::string_view key);
  const std::optional<std::string>* field(std::string_view key) const;
  static const std::array<const char*, 8>& keys();
};
void to_json(Json& j, const ServiceOrder& o);
void from_json(const Json& j, ServiceOrder& o);

// ---- session configuration ------------------------------------------------
struct SelectionItem {
  std::string id;
  double weight = 1.0;
};
void to_json(Json& j, const SelectionItem& s);
void from_json(const Json& j, SelectionItem& s);

struct SessionConfig {
  std::optional<GpuEntry> gpu;
  std::optional<std::vector<std::string>> gpus;
  ServiceOrder os;
  double total_seconds = 0;
  std::string focus = "equilibrado";
  int rounds = 0;
  std::vector<SelectionItem> tests;
  Json external_tools = Json::array();  // descriptors, kept as written
  bool verify = true;
  bool pdf = true;
  int width = 1280;
  int height = 720;
  bool fullscreen = false;
  std::string intensity = "alta";
  bool hud = true;
  std::int64_t triangles = 300000;
  std::int64_t vram_limit_mb = 0;
  std::string output;
  std::optional<std::string> modo;
  std::optional<std::string> arquivo;
  std::optional<int> resume_done;  // "resume": {"done": n}
  std::optional<double> stall_seconds;  // absent: 60
  std::optional<double> verify_every;   // absent: 4
  // Run the battery on a software rasteriser (development machines); the
  // key is written only when set, so older readers see the same file.
  bool allow_software_renderer = false;
  // The shop's history file ("historico_db"); absent: the one in the
  // settings folder. Written only when set.
  std::optional<std::string> historico_db;
};
void to_json(Json& j, const SessionConfig& c);
// Throws std::runtime_error when a required key (total_seconds, tests,
// output) is missing or the document is not an object.
void from_json(const Json& j, SessionConfig& c);

// ---- plan ---------------------------------------------------------------
using CategoryWeights = std::vector<std::pair<std::string, double>>;

struct PlanEntry {
  std::string id;
  std::string name;
  std::string kind;  // "internal" or "external"
  CategoryWeights cats;
  double weight = 1.0;
  double min_s = 0;
  double min_seg = 0;
  std::string desc;
};
struct PlanSegment {
  PlanEntry entry;
  double dur = 0;
  int round = 1;
  int rounds = 1;
};
struct SessionPlan {
  std::vector<std::pair<std::string, double>> alloc;  // entry id -> seconds
  int rounds = 1;
  std::vector<PlanSegment> segments;
};

// ---- sensors ------------------------------------------------------------
// One reading of the card: what a source family gives (its `t` still 0)
// and, stamped with the time, what the monitor keeps. A column without a
// reading holds nothing; values stay as the source delivered them.
struct SensorSample {
  double t = 0;
  bool lost = false;  // the primary NVIDIA source lost the temperature it had

  std::optional<double>& operator[](SensorColumn c) { return values_[c]; }
  const std::optional<double>& operator[](SensorColumn c) const { return values_[c]; }
  // The value when it is a finite number (a value read back from a file
  // may be NaN or infinite).
  std::optional<double> finite(SensorColumn c) const;
  const std::optional<double>& temp() const { return values_[SensorColumn::temp]; }
  // How many columns hold a value.
  std::size_t count() const;
  bool empty() const { return count() == 0; }

 private:
  PerColumn<std::optional<double>> values_;
};
void to_json(Json& j, const SensorSample& s);
void from_json(const Json& j, SensorSample& s);

struct MinAvgMax {
  double min = 0, avg = 0, max = 0;
};
struct SensorStats {
  int samples = 0;
  // One entry per column of KEYS that had a value in the window.
  PerColumn<std::optional<MinAvgMax>> keys;
  std::optional<bool> thermal_throttle;
  std::optional<bool> power_cap;
  std::optional<double> replay_delta;
  std::optional<double> ecc_delta;
  int sensor_lost = 0;

  const std::optional<MinAvgMax>& operator[](SensorColumn c) const { return keys[c]; }
};
void to_json(Json& j, const SensorStats& s);
void from_json(const Json& j, SensorStats& s);

struct SystemEvent {
  std::string tipo;
  bool grave = false;
  std::string texto;
};
void to_json(Json& j, const SystemEvent& e);
void from_json(const Json& j, SystemEvent& e);

// ---- test output --------------------------------------------------------
struct FrameRate {
  std::int64_t frames = 0;
  double avg = 0, min = 0, max = 0, p1_low = 0, frametime_avg_ms = 0, frametime_p99_ms = 0;
};
void to_json(Json& j, const FrameRate& f);
void from_json(const Json& j, FrameRate& f);

using SeriesPoint = std::pair<double, double>;  // [x, y] in JSON
using Series = std::vector<SeriesPoint>;

struct VerifyFailure {
  double t = 0;
  std::string detalhe;
  std::optional<double> temp;
  std::optional<double> clock;
};
void to_json(Json& j, const VerifyFailure& f);
void from_json(const Json& j, VerifyFailure& f);

struct Verification {
  std::int64_t checks = 0;
  std::int64_t erros = 0;
  std::vector<VerifyFailure> lista;
  // Whether every detector of the test caught a fault planted in a copy of
  // its reference data; absent when no detector ran.
  std::optional<bool> detector_comprovado;
};
void to_json(Json& j, const Verification& v);
void from_json(const Json& j, Verification& v);

// What a test function returns.
struct TestOutput {
  std::optional<FrameRate> fps;
  Series series;
  std::string series_label;
  LabelMap metrics = empty_map();
  std::vector<std::string> warnings;
  std::optional<std::vector<std::string>> info;  // absent in compute/banda/vram
  std::optional<Verification> verificacao;
  std::optional<std::int64_t> errors;
  std::optional<std::string> erro_msg;
  std::optional<std::string> ask_score;
  Json extra = Json::object();  // further keys, copied into the result unchanged
};

// ---- test result --------------------------------------------------------
struct TestResult {
  std::string id;
  std::string nome;
  std::string base_nome;
  int round = 1;
  std::string descricao;
  std::string status = ST_IGNORADO;
  std::optional<std::string> erro;
  std::optional<FrameRate> fps;
  LabelMap metrics = empty_map();
  Series series;
  std::string series_label;
  std::vector<std::string> warnings;
  std::optional<std::vector<std::string>> info;     // absent in the start-up failure record
  std::optional<std::vector<SystemEvent>> eventos;  // likewise
  double inicio = 0;
  double duracao = 0;
  std::optional<SensorStats> sensors;
  std::optional<Verification> verificacao;
  Json extra = Json::object();

  // Copies a test's output into this record (every key but errors,
  // erro_msg and ask_score).
  void take_output(const TestOutput& out);
};
void to_json(Json& j, const TestResult& r);
void from_json(const Json& j, TestResult& r);

// ---- report -------------------------------------------------------------
struct Meta {
  std::string data;
  std::optional<std::string> versao;
  std::optional<std::string> app;
  std::optional<std::string> gpu_nome;
  std::optional<std::string> modo;
  ServiceOrder os;
  std::optional<std::string> arquivo;
  LabelMap config = empty_map();
  std::optional<std::string> observacao;
  // Present only when OpenGL ran on a software rasteriser: the notice that
  // the card was not tested and what to do, as paragraphs split by an
  // empty line.
  std::optional<std::string> renderizacao_software;
  Json extra = Json::object();
};
void to_json(Json& j, const Meta& m);
void from_json(const Json& j, Meta& m);

// A temperature limit the card's own driver states (NVML thresholds, the
// hwmon crit/emergency files): for sensor `key` ("temp", "hotspot",
// "mtemp"), in °C, with where it was read.
struct DriverThermalLimit {
  std::string key;
  double limite = 0;
  std::string origem;
};
void to_json(Json& j, const DriverThermalLimit& l);
void from_json(const Json& j, DriverThermalLimit& l);

struct SystemInfo {
  LabelMap sistema = empty_map();
  LabelMap gpu = empty_map();
  std::vector<std::string> adaptadores;
  // Written only when the driver stated any ("limites_driver").
  std::vector<DriverThermalLimit> limites_driver;
};
void to_json(Json& j, const SystemInfo& s);
void from_json(const Json& j, SystemInfo& s);

inline constexpr const char* V_APROVADO = "APROVADO";
inline constexpr const char* V_APROVADO_OBS = "APROVADO COM OBSERVAÇÕES";
inline constexpr const char* V_REPROVADO = "REPROVADO";
inline constexpr const char* V_INCOMPLETO = "INCOMPLETO";

struct Summary {
  int total = 0;
  int passou = 0;
  int falhou = 0;
  int ignorado = 0;
  std::string veredito;
  double duracao = 0;
  std::optional<double> temp_max;
  std::int64_t checks = 0;
  std::int64_t erros_verif = 0;
  std::optional<Json> termico;      // thermal step: {status, itens} or null
  std::optional<Json> alertas_gpu;  // thermal step: list of GPU alerts
};
void to_json(Json& j, const Summary& s);
void from_json(const Json& j, Summary& s);

// What the shop's history knew when the final report was written: the
// earlier sessions of this same card and where this card falls among the
// other cards of its model. Kept in the report ("historico"), so a report
// always renders the same from its own folder.
struct HistoryFigure {  // one test's key figure in an earlier session
  std::string id;
  std::string nome;
  std::optional<double> valor;
};
void to_json(Json& j, const HistoryFigure& f);
void from_json(const Json& j, HistoryFigure& f);

struct EarlierSession {
  std::string data;  // as the report's meta `data`
  std::optional<std::string> os;
  std::string veredito;
  std::optional<double> temp_max;
  std::vector<HistoryFigure> figuras;
};
void to_json(Json& j, const EarlierSession& e);
void from_json(const Json& j, EarlierSession& e);

struct ModelComparison {
  std::string id;
  std::string nome;
  int placas = 0;      // other cards of the model with this test
  double valor = 0;    // this card's key figure
  double mediana = 0;  // the others' median
  int posicao = 1;     // this card's place among placas + 1, 1 = best
};
void to_json(Json& j, const ModelComparison& m);
void from_json(const Json& j, ModelComparison& m);

struct CardHistory {
  std::vector<EarlierSession> anteriores;  // most recent first
  std::vector<ModelComparison> modelo;
  bool empty() const { return anteriores.empty() && modelo.empty(); }
};
void to_json(Json& j, const CardHistory& h);
void from_json(const Json& j, CardHistory& h);

struct Report {
  Meta meta;
  SystemInfo system;
  std::vector<TestResult> results;
  std::vector<SensorSample> samples;
  Summary summary;
  // Only in a final report written where the history could be read.
  std::optional<CardHistory> historico;
};
void to_json(Json& j, const Report& r);
void from_json(const Json& j, Report& r);

}  // namespace orv
