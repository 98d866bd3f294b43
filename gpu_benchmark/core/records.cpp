/*
 * Converts the session's records between their structs and JSON, with a to_json and from_json pair
 * per type that the JSON library finds by argument type. Reading goes from the outside in: a
 * Report hands its sections to their own readers and its lists to get_rec_list, which calls the
 * reader of the element type. Missing or mistyped fields fall back to defaults, while a Report or
 * SessionConfig that is no object is refused with an exception. Keys that TestResult and Meta do
 * not know travel in `extra`, so they survive reading and writing again.
 */
#include "core/records.hpp"

#include "core/checked_int.hpp"
#include "core/json_fields.hpp"

#include <cmath>
#include <stdexcept>

namespace orv {
namespace {

// Gives an object whatever was stored, so callers can look up keys and iterate without testing the
// type again.
LabelMap get_map(const Json& j, const char* key) {
  const Json* v = json_field(j, key);
  if (!v || !v->is_object()) return empty_map();
  return *v;
}

// Separates "no record" from "a record with nothing in it": a missing key, null or a non-object
// gives nullopt, while {} gives a record filled with the defaults of T's from_json.
template <class T>
std::optional<T> get_opt_rec(const Json& j, const char* key) {
  const Json* v = json_field(j, key);
  if (!v || !v->is_object()) return std::nullopt;
  T out;
  from_json(*v, out);
  return out;
}

// Items that are no objects are dropped and the rest keep their order, so the result can be
// shorter than the stored array: [{...}, 3, {...}] gives two records. Positions in the result
// therefore need not match positions in the file.
template <class T>
std::vector<T> get_rec_list(const Json& j, const char* key) {
  std::vector<T> out;
  const Json* v = json_field(j, key);
  if (!v || !v->is_array()) return out;
  for (const auto& e : *v) {
    if (!e.is_object()) continue;
    T t;
    from_json(e, t);
    out.push_back(std::move(t));
  }
  return out;
}

// Writes an unset value as null, so the key stays in the file. Fields that should vanish when
// unset are written behind an `if` instead; the json_opt_ readers take null and a missing key
// alike.
Json opt(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }
Json opt(const std::optional<double>& d) { return d ? Json(*d) : Json(nullptr); }
Json opt(const std::optional<bool>& b) { return b ? Json(*b) : Json(nullptr); }

// Writes the points as an array of [x, y] pairs, the shape get_series reads back.
Json series_json(const Series& s) {
  Json a = Json::array();
  for (const auto& [x, y] : s) a.push_back(Json::array({x, y}));
  return a;
}

Series get_series(const Json& j, const char* key) {
  Series out;
  const Json* v = json_field(j, key);
  if (!v || !v->is_array()) return out;
  for (const auto& p : *v) {
    if (p.is_array() && p.size() >= 2 && p[0].is_number()) {
      // A point needs a numeric x, but a y of another type becomes NaN so that its place on the x
      // axis is kept: [1, null] reads as (1, NaN), while ["a", 2] and [3] are dropped.
      double y = p[1].is_number() ? p[1].get<double>() : NAN;
      out.emplace_back(p[0].get<double>(), y);
    }
  }
  return out;
}

// Keys each record writes itself; everything else lands in `extra`.
bool is_result_key(const std::string& k) {
  // Must name the keys that TestResult's to_json and from_json handle. A key left out here would
  // be read into its field and into `extra` as well, and the stale copy in `extra` would be
  // written if the optional field were later cleared.
  static const char* known[] = {"id", "nome", "base_nome", "round", "descricao", "status", "erro",
                                "fps", "metrics", "series", "series_label", "warnings", "info",
                                "eventos", "inicio", "duracao", "sensors", "verificacao"};
  for (const char* n : known)
    if (k == n) return true;
  return false;
}

}  // namespace

// ---- GpuEntry --------------------------------------------------------------
void to_json(Json& j, const GpuEntry& g) {
  j = Json::object();
  j["name"] = g.name;
  j["vendor"] = g.vendor;
  j["integrated"] = g.integrated;
  j["vram_mb"] = g.vram_mb ? Json(*g.vram_mb) : Json(nullptr);
  j["pnp"] = g.pnp;
  j["label"] = g.label;
}
// Assigns all the fields to_json writes, so it needs no reset of `g` first.
void from_json(const Json& j, GpuEntry& g) {
  g.name = json_text_or(j, "name");
  g.vendor = json_text_or(j, "vendor");
  g.integrated = json_bool_or(j, "integrated", false);
  auto v = json_opt_number(j, "vram_mb");
  // A size that does not fit the integer becomes unknown (nullopt), not a clamped or zero size.
  g.vram_mb = v ? checked_int<std::int64_t>(*v) : std::nullopt;
  g.pnp = json_text_or(j, "pnp");
  // Falls back to the name, so the name must be read before this line.
  g.label = json_text_or(j, "label", g.name);
}

// ---- ServiceOrder ----------------------------------------------------------
const std::array<const char*, 8>& ServiceOrder::keys() {
  // The order here is the order in which to_json writes the fields, since the JSON type keeps
  // insertion order.
  static const std::array<const char*, 8> k = {"numero", "cliente", "equipamento", "serial",
                                               "defeito", "entrada", "tecnico", "obs"};
  return k;
}
// Maps a key to its member, so that reading and writing can loop over keys(). A key added to
// keys() needs a branch here too: from_json dereferences the result without testing it for null.
std::optional<std::string>* ServiceOrder::field(std::string_view key) {
  if (key == "numero") return &numero;
  if (key == "cliente") return &cliente;
  if (key == "equipamento") return &equipamento;
  if (key == "serial") return &serial;
  if (key == "defeito") return &defeito;
  if (key == "entrada") return &entrada;
  if (key == "tecnico") return &tecnico;
  if (key == "obs") return &obs;
  return nullptr;
}
const std::optional<std::string>* ServiceOrder::field(std::string_view key) const {
  // Shares the one table of keys with the overload above. The cast is harmless because that
  // overload only takes an address, and the result is const again on return.
  return const_cast<ServiceOrder*>(this)->field(key);
}
void to_json(Json& j, const ServiceOrder& o) {
  j = Json::object();
  // Fields that are unset are left out, so an order with only a client writes a single key. A
  // field set to "" is still written.
  for (const char* k : ServiceOrder::keys())
    if (const auto* f = o.field(k); f && *f) j[k] = **f;
}
void from_json(const Json& j, ServiceOrder& o) {
  o = ServiceOrder{};
  for (const char* k : ServiceOrder::keys()) *o.field(k) = json_opt_text(j, k);
}

// ---- SelectionItem / SessionConfig -----------------------------------------
void to_json(Json& j, const SelectionItem& s) { j = Json{{"id", s.id}, {"weight", s.weight}}; }
void from_json(const Json& j, SelectionItem& s) {
  s.id = json_text_or(j, "id");
  // An item without a weight counts as 1.0, not 0.
  s.weight = json_number_or(j, "weight", 1.0);
}

// Two forms of "not set" appear below: `gpu` is written as null, while the optional settings are
// left out altogether, which from_json reads back as unset.
void to_json(Json& j, const SessionConfig& c) {
  j = Json::object();
  j["gpu"] = c.gpu ? Json(*c.gpu) : Json(nullptr);
  if (c.gpus) j["gpus"] = *c.gpus;
  j["os"] = c.os;
  j["total_seconds"] = c.total_seconds;
  j["focus"] = c.focus;
  j["rounds"] = c.rounds;
  j["tests"] = c.tests;
  j["external_tools"] = c.external_tools;
  j["verify"] = c.verify;
  j["pdf"] = c.pdf;
  j["width"] = c.width;
  j["height"] = c.height;
  j["fullscreen"] = c.fullscreen;
  j["intensity"] = c.intensity;
  j["hud"] = c.hud;
  j["triangles"] = c.triangles;
  j["vram_limit_mb"] = c.vram_limit_mb;
  j["output"] = c.output;
  if (c.modo) j["modo"] = *c.modo;
  if (c.arquivo) j["arquivo"] = *c.arquivo;
  // The number of finished steps sits one level down, as {"resume": {"done": 3}}, and from_json
  // unpacks it from there.
  if (c.resume_done) j["resume"] = Json{{"done", *c.resume_done}};
  if (c.stall_seconds) j["stall_seconds"] = *c.stall_seconds;
  if (c.verify_every) j["verify_every"] = *c.verify_every;
  // Written only when on; a missing key reads back as false.
  if (c.allow_software_renderer) j["allow_software_renderer"] = true;
  if (c.historico_db) j["historico_db"] = *c.historico_db;
}

void from_json(const Json& j, SessionConfig& c) {
  if (!j.is_object()) throw std::runtime_error("configuração inválida: não é um objeto JSON");
  // Only the presence of these keys is tested. A key of the wrong type passes and gets the lenient
  // treatment below: "total_seconds": null reads as 0, and "tests": {} as an empty list.
  for (const char* req : {"total_seconds", "tests", "output"})
    if (!j.contains(req)) throw std::runtime_error(std::string("configuração sem a chave obrigatória '") + req + "'");
  // Reset after the checks, so a refused configuration leaves the caller's `c` as it was.
  c = SessionConfig{};
  c.gpu = get_opt_rec<GpuEntry>(j, "gpu");
  // The array test keeps "no list" apart from "empty list": json_text_list returns an empty vector
  // for both, but `gpus` is set only when an array was really stored.
  if (const Json* g = json_field(j, "gpus"); g && g->is_array()) c.gpus = json_text_list(j, "gpus");
  // Without an object here the order keeps the unset fields from the reset above.
  if (const Json* o = json_field(j, "os"); o && o->is_object()) from_json(*o, c.os);
  c.total_seconds = json_number_or(j, "total_seconds", 0);
  c.focus = json_text_or(j, "focus", "equilibrado");
  c.rounds = json_int_or<int>(j, "rounds", 0);
  c.tests = get_rec_list<SelectionItem>(j, "tests");
  // Copied as raw JSON with its items unchecked; anything but an array leaves the struct's own
  // default.
  if (const Json* e = json_field(j, "external_tools"); e && e->is_array()) c.external_tools = *e;
  c.verify = json_bool_or(j, "verify", true);
  c.pdf = json_bool_or(j, "pdf", true);
  // The numbers below are stand-alone defaults: a width of "big" or 1e300 reads as 1280, so one
  // damaged setting does not discard the rest.
  c.width = json_int_or<int>(j, "width", 1280);
  c.height = json_int_or<int>(j, "height", 720);
  c.fullscreen = json_bool_or(j, "fullscreen", false);
  c.intensity = json_text_or(j, "intensity", "alta");
  c.hud = json_bool_or(j, "hud", true);
  c.triangles = json_int_or<std::int64_t>(j, "triangles", 300000);
  c.vram_limit_mb = json_int_or<std::int64_t>(j, "vram_limit_mb", 0);
  c.output = json_text_or(j, "output");
  c.modo = json_opt_text(j, "modo");
  c.arquivo = json_opt_text(j, "arquivo");
  // A `resume` object marks a resumed session even when `done` is missing, which then reads as 0;
  // without the object the field stays unset.
  if (const Json* r = json_field(j, "resume"); r && r->is_object()) c.resume_done = json_int_or<int>(*r, "done", 0);
  c.stall_seconds = json_opt_number(j, "stall_seconds");
  c.verify_every = json_opt_number(j, "verify_every");
  c.allow_software_renderer = json_bool_or(j, "allow_software_renderer", false);
  c.historico_db = json_opt_text(j, "historico_db");
}

// ---- SensorSample ----------------------------------------------------------
std::optional<double> SensorSample::finite(SensorColumn c) const {
  const auto& v = values_[c];
  return v && std::isfinite(*v) ? v : std::nullopt;
}
// Counts the columns that hold a value, NaN included, so it can exceed the number of columns for
// which finite() gives one.
std::size_t SensorSample::count() const {
  std::size_t n = 0;
  for (SensorColumn c : LIVE_COLS) n += values_[c].has_value();
  return n;
}
void to_json(Json& j, const SensorSample& s) {
  j = Json::object();
  j["t"] = s.t;
  // data() is used as a C string, so the text column_key returns must end in a NUL. A column
  // without a reading is written as null, so the samples all carry the same columns.
  for (SensorColumn c : LIVE_COLS) j[column_key(c).data()] = opt(s[c]);
  if (s.lost) j["lost"] = true;
}
void from_json(const Json& j, SensorSample& s) {
  s = SensorSample{};
  s.t = json_number_or(j, "t", 0);
  // Null and text both read as "no reading", not as 0, which would pass for a measurement.
  for (SensorColumn c : LIVE_COLS) s[c] = json_opt_number(j, column_key(c).data());
  s.lost = json_bool_or(j, "lost", false);
}

// ---- SensorStats -------------------------------------------------------------
void to_json(Json& j, const SensorStats& s) {
  j = Json::object();
  j["samples"] = s.samples;
  // Columns without statistics are left out here, unlike the null columns of a SensorSample.
  for (SensorColumn c : KEYS)
    if (const auto& m = s[c]) j[column_key(c).data()] = Json{{"min", m->min}, {"avg", m->avg}, {"max", m->max}};
  j["thermal_throttle"] = opt(s.thermal_throttle);
  j["power_cap"] = opt(s.power_cap);
  j["replay_delta"] = opt(s.replay_delta);
  j["ecc_delta"] = opt(s.ecc_delta);
  j["sensor_lost"] = s.sensor_lost;
}
void from_json(const Json& j, SensorStats& s) {
  s = SensorStats{};
  s.samples = json_int_or<int>(j, "samples", 0);
  for (SensorColumn c : KEYS) {
    const Json* k = json_field(j, column_key(c).data());
    // A missing part becomes NaN, not 0: {"avg": 60} reads as min NaN, avg 60, max NaN, so that no
    // false minimum of 0 appears. A key that is no object leaves the column without statistics.
    if (k && k->is_object())
      s.keys[c] = MinAvgMax{json_number_or(*k, "min", NAN), json_number_or(*k, "avg", NAN), json_number_or(*k, "max", NAN)};
  }
  // Three states: true, false and unknown. A stored 1 reads as unknown here, because json_opt_bool
  // takes JSON booleans alone.
  s.thermal_throttle = json_opt_bool(j, "thermal_throttle");
  s.power_cap = json_opt_bool(j, "power_cap");
  s.replay_delta = json_opt_number(j, "replay_delta");
  s.ecc_delta = json_opt_number(j, "ecc_delta");
  // Clamped as a count of faults: 1e300 gives the largest int, where json_int_or would have given
  // 0.
  s.sensor_lost = json_count<int>(j, "sensor_lost");
}

// ---- SystemEvent ---------------------------------------------------------------
void to_json(Json& j, const SystemEvent& e) { j = Json{{"tipo", e.tipo}, {"grave", e.grave}, {"texto", e.texto}}; }
void from_json(const Json& j, SystemEvent& e) {
  e.tipo = json_text_or(j, "tipo");
  e.grave = json_bool_or(j, "grave", false);
  e.texto = json_text_or(j, "texto");
}

// ---- FrameRate / verification ------------------------------------------------
void to_json(Json& j, const FrameRate& f) {
  j = Json{{"frames", f.frames},  {"avg", f.avg},       {"min", f.min},
           {"max", f.max},        {"p1_low", f.p1_low}, {"frametime_avg_ms", f.frametime_avg_ms},
           {"frametime_p99_ms", f.frametime_p99_ms}};
}
// A missing figure reads as 0. Whether there is a frame rate at all is decided one level up, where
// TestResult's reader uses get_opt_rec.
void from_json(const Json& j, FrameRate& f) {
  f.frames = json_int_or<std::int64_t>(j, "frames", 0);
  f.avg = json_number_or(j, "avg", 0);
  f.min = json_number_or(j, "min", 0);
  f.max = json_number_or(j, "max", 0);
  f.p1_low = json_number_or(j, "p1_low", 0);
  f.frametime_avg_ms = json_number_or(j, "frametime_avg_ms", 0);
  f.frametime_p99_ms = json_number_or(j, "frametime_p99_ms", 0);
}
void to_json(Json& j, const VerifyFailure& f) {
  // The temperature and clock at the failure may be unknown; they are then written as null and
  // read back as unset.
  j = Json{{"t", f.t}, {"detalhe", f.detalhe}, {"temp", opt(f.temp)}, {"clock", opt(f.clock)}};
}
void from_json(const Json& j, VerifyFailure& f) {
  f.t = json_number_or(j, "t", 0);
  f.detalhe = json_text_or(j, "detalhe");
  f.temp = json_opt_number(j, "temp");
  f.clock = json_opt_number(j, "clock");
}
void to_json(Json& j, const Verification& v) {
  j = Json{{"checks", v.checks}, {"erros", v.erros}, {"lista", v.lista}};
  // Left out when unset, so that "not known" stays distinct from false after a round trip.
  if (v.detector_comprovado) j["detector_comprovado"] = *v.detector_comprovado;
}
void from_json(const Json& j, Verification& v) {
  v.checks = json_int_or<std::int64_t>(j, "checks", 0);
  // `checks` falls back to 0 when it does not fit, while `erros` is clamped, so a damaged count of
  // errors still shows errors.
  v.erros = json_count(j, "erros");
  v.lista = get_rec_list<VerifyFailure>(j, "lista");
  v.detector_comprovado = json_opt_bool(j, "detector_comprovado");
}

// ---- TestResult ------------------------------------------------------------------
void TestResult::take_output(const TestOutput& out) {
  fps = out.fps;
  series = out.series;
  series_label = out.series_label;
  metrics = out.metrics.is_object() ? out.metrics : empty_map();
  warnings = out.warnings;
  // These two replace the present value only when the output has one; the fields above are
  // overwritten even by empty ones.
  if (out.info) info = out.info;
  if (out.verificacao) verificacao = out.verificacao;
  for (auto it = out.extra.begin(); it != out.extra.end(); ++it) {
    // These three keys are kept out of the stored result. Others are merged into `extra`, where a
    // key already present gets the new value.
    if (it.key() == "errors" || it.key() == "erro_msg" || it.key() == "ask_score") continue;
    extra[it.key()] = it.value();
  }
}

void to_json(Json& j, const TestResult& r) {
  j = Json::object();
  j["id"] = r.id;
  j["nome"] = r.nome;
  j["base_nome"] = r.base_nome;
  j["round"] = r.round;
  j["descricao"] = r.descricao;
  j["status"] = r.status;
  j["erro"] = opt(r.erro);
  j["fps"] = r.fps ? Json(*r.fps) : Json(nullptr);
  j["metrics"] = r.metrics.is_object() ? r.metrics : empty_map();
  j["series"] = series_json(r.series);
  j["series_label"] = r.series_label;
  j["warnings"] = r.warnings;
  if (r.info) j["info"] = *r.info;
  if (r.eventos) j["eventos"] = *r.eventos;
  j["inicio"] = r.inicio;
  j["duracao"] = r.duracao;
  j["sensors"] = r.sensors ? Json(*r.sensors) : Json(nullptr);
  if (r.verificacao) j["verificacao"] = *r.verificacao;
  // Added last and only where the key is still free, so a record's own field wins: an `extra`
  // entry named "status" cannot replace the status written above.
  for (auto it = r.extra.begin(); it != r.extra.end(); ++it)
    if (!j.contains(it.key())) j[it.key()] = it.value();
}

void from_json(const Json& j, TestResult& r) {
  // The reset also empties `extra`, which is filled key by key below and would otherwise keep
  // entries of an earlier read.
  r = TestResult{};
  r.id = json_text_or(j, "id");
  r.nome = json_text_or(j, "nome");
  r.base_nome = json_text_or(j, "base_nome");
  r.round = json_int_or<int>(j, "round", 1);
  r.descricao = json_text_or(j, "descricao");
  // A result without a status reads as ignored, so a damaged record counts neither as passed nor
  // as failed.
  r.status = json_text_or(j, "status", ST_IGNORADO);
  r.erro = json_opt_text(j, "erro");
  r.fps = get_opt_rec<FrameRate>(j, "fps");
  r.metrics = get_map(j, "metrics");
  r.series = get_series(j, "series");
  r.series_label = json_text_or(j, "series_label");
  r.warnings = json_text_list(j, "warnings");
  // As with `gpus`, the array test keeps an empty list apart from an absent one; to_json then
  // writes [] for the first and nothing for the second.
  if (const Json* v = json_field(j, "info"); v && v->is_array()) r.info = json_text_list(j, "info");
  if (const Json* v = json_field(j, "eventos"); v && v->is_array()) r.eventos = get_rec_list<SystemEvent>(j, "eventos");
  r.inicio = json_number_or(j, "inicio", 0);
  r.duracao = json_number_or(j, "duracao", 0);
  r.sensors = get_opt_rec<SensorStats>(j, "sensors");
  r.verificacao = get_opt_rec<Verification>(j, "verificacao");
  // Keeps the keys that is_result_key does not list, so they are written back when the result is
  // saved again. The test for an object comes first because key() on an array's iterator throws.
  if (j.is_object())
    for (auto it = j.begin(); it != j.end(); ++it)
      if (!is_result_key(it.key())) r.extra[it.key()] = it.value();
}

// ---- Meta / SystemInfo / Summary / Report --------------------------------------
void to_json(Json& j, const Meta& m) {
  j = Json::object();
  j["data"] = m.data;
  if (m.versao) j["versao"] = *m.versao;
  if (m.app) j["app"] = *m.app;
  // The card's name and the mode are written as null when unset; the other optional texts are left
  // out.
  j["gpu_nome"] = opt(m.gpu_nome);
  j["modo"] = opt(m.modo);
  j["os"] = m.os;
  if (m.arquivo) j["arquivo"] = *m.arquivo;
  j["config"] = m.config.is_object() ? m.config : empty_map();
  if (m.observacao) j["observacao"] = *m.observacao;
  if (m.renderizacao_software) j["renderizacao_software"] = *m.renderizacao_software;
  // Same rule as for TestResult: fields already written take precedence over `extra`.
  for (auto it = m.extra.begin(); it != m.extra.end(); ++it)
    if (!j.contains(it.key())) j[it.key()] = it.value();
}
void from_json(const Json& j, Meta& m) {
  m = Meta{};
  m.data = json_text_or(j, "data");
  m.versao = json_opt_text(j, "versao");
  m.app = json_opt_text(j, "app");
  m.gpu_nome = json_opt_text(j, "gpu_nome");
  m.modo = json_opt_text(j, "modo");
  if (const Json* o = json_field(j, "os"); o && o->is_object()) from_json(*o, m.os);
  m.arquivo = json_opt_text(j, "arquivo");
  m.config = get_map(j, "config");
  m.observacao = json_opt_text(j, "observacao");
  m.renderizacao_software = json_opt_text(j, "renderizacao_software");
  // Must match the keys handled above and in to_json, or a field would also land in `extra`.
  static const char* known[] = {"data",   "versao", "app",        "gpu_nome", "modo",
                                "os",     "arquivo", "config",    "observacao", "renderizacao_software"};
  if (j.is_object())
    for (auto it = j.begin(); it != j.end(); ++it) {
      bool k = false;
      for (const char* n : known) k = k || it.key() == n;
      if (!k) m.extra[it.key()] = it.value();
    }
}

void to_json(Json& j, const DriverThermalLimit& l) {
  j = Json{{"key", l.key}, {"limite", l.limite}, {"origem", l.origem}};
}
void from_json(const Json& j, DriverThermalLimit& l) {
  l = DriverThermalLimit{};
  l.key = json_text_or(j, "key");
  // Without a number the limit keeps the struct's initial value.
  if (const Json* v = json_field(j, "limite"); v && v->is_number()) l.limite = v->get<double>();
  l.origem = json_text_or(j, "origem");
}

void to_json(Json& j, const SystemInfo& s) {
  j = Json::object();
  j["sistema"] = s.sistema.is_object() ? s.sistema : empty_map();
  j["gpu"] = s.gpu.is_object() ? s.gpu : empty_map();
  j["adaptadores"] = s.adaptadores;
  if (!s.limites_driver.empty()) j["limites_driver"] = s.limites_driver;
}
void from_json(const Json& j, SystemInfo& s) {
  s.sistema = get_map(j, "sistema");
  s.gpu = get_map(j, "gpu");
  s.adaptadores = json_text_list(j, "adaptadores");
  // There is no reset of the whole struct here: the three fields above are reassigned in any case,
  // but this list is only appended to and must be emptied first.
  s.limites_driver.clear();
  if (const Json* l = json_field(j, "limites_driver"); l && l->is_array())
    for (const auto& e : *l)
      if (e.is_object()) {
        DriverThermalLimit d = e.get<DriverThermalLimit>();
        // A limit needs a key and a positive value to be of use. {"key": "", "limite": 90} and a
        // limit of 0 are dropped, and so is NaN, for which the comparison is false.
        if (!d.key.empty() && d.limite > 0) s.limites_driver.push_back(std::move(d));
      }
}

void to_json(Json& j, const Summary& s) {
  j = Json::object();
  j["total"] = s.total;
  j["passou"] = s.passou;
  j["falhou"] = s.falhou;
  j["ignorado"] = s.ignorado;
  j["veredito"] = s.veredito;
  j["duracao"] = s.duracao;
  j["temp_max"] = opt(s.temp_max);
  j["checks"] = s.checks;
  j["erros_verif"] = s.erros_verif;
  // The last two sections are left out when unset, while an unknown maximum temperature is written
  // as null.
  if (s.termico) j["termico"] = *s.termico;
  if (s.alertas_gpu) j["alertas_gpu"] = *s.alertas_gpu;
}
void from_json(const Json& j, Summary& s) {
  s = Summary{};
  s.total = json_int_or<int>(j, "total", 0);
  s.passou = json_int_or<int>(j, "passou", 0);
  // Failures, and the verification errors below, are clamped; the other counts fall back to 0 when
  // they do not fit.
  s.falhou = json_count<int>(j, "falhou");
  s.ignorado = json_int_or<int>(j, "ignorado", 0);
  s.veredito = json_text_or(j, "veredito");
  s.duracao = json_number_or(j, "duracao", 0);
  s.temp_max = json_opt_number(j, "temp_max");
  s.checks = json_int_or<std::int64_t>(j, "checks", 0);
  s.erros_verif = json_count(j, "erros_verif");
  // Both sections are taken over without a type test, so code that uses them has to check their
  // shape.
  if (const Json* t = json_field(j, "termico")) s.termico = *t;
  if (const Json* a = json_field(j, "alertas_gpu")) s.alertas_gpu = *a;
}

// A figure without a value keeps its id and name and writes null.
void to_json(Json& j, const HistoryFigure& f) { j = Json{{"id", f.id}, {"nome", f.nome}, {"valor", opt(f.valor)}}; }
void from_json(const Json& j, HistoryFigure& f) {
  f = HistoryFigure{};
  f.id = json_text_or(j, "id");
  f.nome = json_text_or(j, "nome");
  f.valor = json_opt_number(j, "valor");
}

void to_json(Json& j, const EarlierSession& e) {
  j = Json{{"data", e.data}, {"os", opt(e.os)}, {"veredito", e.veredito},
           {"temp_max", opt(e.temp_max)}, {"figuras", e.figuras}};
}
void from_json(const Json& j, EarlierSession& e) {
  // Clears the fields left from an earlier use of `e` before reading.
  e = EarlierSession{};
  e.data = json_text_or(j, "data");
  e.os = json_opt_text(j, "os");
  e.veredito = json_text_or(j, "veredito");
  e.temp_max = json_opt_number(j, "temp_max");
  // Nested list: the figures go through HistoryFigure's reader, and items that are no objects are
  // skipped.
  e.figuras = get_rec_list<HistoryFigure>(j, "figuras");
}

void to_json(Json& j, const ModelComparison& m) {
  j = Json{{"id", m.id},           {"nome", m.nome},       {"placas", m.placas},
           {"valor", m.valor},     {"mediana", m.mediana}, {"posicao", m.posicao}};
}
void from_json(const Json& j, ModelComparison& m) {
  m = ModelComparison{};
  m.id = json_text_or(j, "id");
  m.nome = json_text_or(j, "nome");
  m.placas = json_int_or<int>(j, "placas", 0);
  m.valor = json_number_or(j, "valor", 0);
  m.mediana = json_number_or(j, "mediana", 0);
  // A position starts at 1, so a missing one reads as first, while a missing number of cards reads
  // as 0.
  m.posicao = json_int_or<int>(j, "posicao", 1);
}

void to_json(Json& j, const CardHistory& h) { j = Json{{"anteriores", h.anteriores}, {"modelo", h.modelo}}; }
void from_json(const Json& j, CardHistory& h) {
  h = CardHistory{};
  // A missing list reads as empty, so a history with neither list is still a valid record.
  h.anteriores = get_rec_list<EarlierSession>(j, "anteriores");
  h.modelo = get_rec_list<ModelComparison>(j, "modelo");
}

void to_json(Json& j, const Report& r) {
  j = Json::object();
  j["meta"] = r.meta;
  j["system"] = r.system;
  j["results"] = r.results;
  j["samples"] = r.samples;
  j["summary"] = r.summary;
  // Left out when there is no history, so a reader can tell that from a history with empty lists.
  if (r.historico) j["historico"] = *r.historico;
}
void from_json(const Json& j, Report& r) {
  // A top level that is no object is refused, as there is nothing to read from it. Damage further
  // in is tolerated: a "meta" that is a text leaves Meta at its defaults, and the results are
  // still read.
  if (!j.is_object()) throw std::runtime_error("relatório inválido: não é um objeto JSON");
  r = Report{};
  if (const Json* m = json_field(j, "meta"); m && m->is_object()) from_json(*m, r.meta);
  if (const Json* s = json_field(j, "system"); s && s->is_object()) from_json(*s, r.system);
  // A broken entry costs only itself: items that are no objects are skipped and the others load.
  r.results = get_rec_list<TestResult>(j, "results");
  r.samples = get_rec_list<SensorSample>(j, "samples");
  if (const Json* s = json_field(j, "summary"); s && s->is_object()) from_json(*s, r.summary);
  if (const Json* h = json_field(j, "historico"); h && h->is_object()) r.historico = h->get<CardHistory>();
}

}  // namespace orv
