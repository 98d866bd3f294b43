#include "core/records.hpp"

#include "core/checked_int.hpp"

#include <cmath>
#include <stdexcept>

namespace orv {
namespace {

const Json* find(const Json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  if (it == j.end()) return nullptr;
  return &*it;
}

std::string get_str(const Json& j, const char* key, std::string def = {}) {
  const Json* v = find(j, key);
  if (!v || v->is_null()) return def;
  if (v->is_string()) return v->get<std::string>();
  return v->dump();
}

std::optional<std::string> get_opt_str(const Json& j, const char* key) {
  const Json* v = find(j, key);
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  return v->dump();
}

std::optional<double> get_opt_num(const Json& j, const char* key) {
  const Json* v = find(j, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

double get_num(const Json& j, const char* key, double def = 0) {
  return get_opt_num(j, key).value_or(def);
}

// A whole number of type T; the default when the key is missing or its
// value is not a number that fits (NaN, 1e300, a width beyond int).
template <std::integral T>
T get_int(const Json& j, const char* key, T def) {
  auto v = get_opt_num(j, key);
  if (!v) return def;
  return checked_int<T>(*v).value_or(def);
}

bool get_bool(const Json& j, const char* key, bool def) {
  const Json* v = find(j, key);
  if (!v) return def;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0;
  return def;
}

std::optional<bool> get_opt_bool(const Json& j, const char* key) {
  const Json* v = find(j, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::vector<std::string> get_str_list(const Json& j, const char* key) {
  std::vector<std::string> out;
  const Json* v = find(j, key);
  if (!v || !v->is_array()) return out;
  for (const auto& e : *v) out.push_back(e.is_string() ? e.get<std::string>() : e.dump());
  return out;
}

LabelMap get_map(const Json& j, const char* key) {
  const Json* v = find(j, key);
  if (!v || !v->is_object()) return empty_map();
  return *v;
}

template <class T>
std::optional<T> get_opt_rec(const Json& j, const char* key) {
  const Json* v = find(j, key);
  if (!v || !v->is_object()) return std::nullopt;
  T out;
  from_json(*v, out);
  return out;
}

template <class T>
std::vector<T> get_rec_list(const Json& j, const char* key) {
  std::vector<T> out;
  const Json* v = find(j, key);
  if (!v || !v->is_array()) return out;
  for (const auto& e : *v) {
    if (!e.is_object()) continue;
    T t;
    from_json(e, t);
    out.push_back(std::move(t));
  }
  return out;
}

Json opt(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }
Json opt(const std::optional<double>& d) { return d ? Json(*d) : Json(nullptr); }
Json opt(const std::optional<bool>& b) { return b ? Json(*b) : Json(nullptr); }

Json series_json(const Series& s) {
  Json a = Json::array();
  for (const auto& [x, y] : s) a.push_back(Json::array({x, y}));
  return a;
}

Series get_series(const Json& j, const char* key) {
  Series out;
  const Json* v = find(j, key);
  if (!v || !v->is_array()) return out;
  for (const auto& p : *v) {
    if (p.is_array() && p.size() >= 2 && p[0].is_number()) {
      double y = p[1].is_number() ? p[1].get<double>() : NAN;
      out.emplace_back(p[0].get<double>(), y);
    }
  }
  return out;
}

// Keys each record writes itself; everything else lands in `extra`.
bool is_result_key(const std::string& k) {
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
void from_json(const Json& j, GpuEntry& g) {
  g.name = get_str(j, "name");
  g.vendor = get_str(j, "vendor");
  g.integrated = get_bool(j, "integrated", false);
  auto v = get_opt_num(j, "vram_mb");
  g.vram_mb = v ? checked_int<std::int64_t>(*v) : std::nullopt;
  g.pnp = get_str(j, "pnp");
  g.label = get_str(j, "label", g.name);
}

// ---- ServiceOrder ----------------------------------------------------------
const std::array<const char*, 8>& ServiceOrder::keys() {
  static const std::array<const char*, 8> k = {"numero", "cliente", "equipamento", "serial",
                                               "defeito", "entrada", "tecnico", "obs"};
  return k;
}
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
  return const_cast<ServiceOrder*>(this)->field(key);
}
void to_json(Json& j, const ServiceOrder& o) {
  j = Json::object();
  for (const char* k : ServiceOrder::keys())
    if (const auto* f = o.field(k); f && *f) j[k] = **f;
}
void from_json(const Json& j, ServiceOrder& o) {
  o = ServiceOrder{};
  for (const char* k : ServiceOrder::keys()) *o.field(k) = get_opt_str(j, k);
}

// ---- SelectionItem / SessionConfig -----------------------------------------
void to_json(Json& j, const SelectionItem& s) { j = Json{{"id", s.id}, {"weight", s.weight}}; }
void from_json(const Json& j, SelectionItem& s) {
  s.id = get_str(j, "id");
  s.weight = get_num(j, "weight", 1.0);
}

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
  if (c.resume_done) j["resume"] = Json{{"done", *c.resume_done}};
  if (c.stall_seconds) j["stall_seconds"] = *c.stall_seconds;
  if (c.verify_every) j["verify_every"] = *c.verify_every;
  if (c.allow_software_renderer) j["allow_software_renderer"] = true;
  if (c.historico_db) j["historico_db"] = *c.historico_db;
}

void from_json(const Json& j, SessionConfig& c) {
  if (!j.is_object()) throw std::runtime_error("configuração inválida: não é um objeto JSON");
  for (const char* req : {"total_seconds", "tests", "output"})
    if (!j.contains(req)) throw std::runtime_error(std::string("configuração sem a chave obrigatória '") + req + "'");
  c = SessionConfig{};
  c.gpu = get_opt_rec<GpuEntry>(j, "gpu");
  if (const Json* g = find(j, "gpus"); g && g->is_array()) c.gpus = get_str_list(j, "gpus");
  if (const Json* o = find(j, "os"); o && o->is_object()) from_json(*o, c.os);
  c.total_seconds = get_num(j, "total_seconds", 0);
  c.focus = get_str(j, "focus", "equilibrado");
  c.rounds = get_int<int>(j, "rounds", 0);
  c.tests = get_rec_list<SelectionItem>(j, "tests");
  if (const Json* e = find(j, "external_tools"); e && e->is_array()) c.external_tools = *e;
  c.verify = get_bool(j, "verify", true);
  c.pdf = get_bool(j, "pdf", true);
  c.width = get_int<int>(j, "width", 1280);
  c.height = get_int<int>(j, "height", 720);
  c.fullscreen = get_bool(j, "fullscreen", false);
  c.intensity = get_str(j, "intensity", "alta");
  c.hud = get_bool(j, "hud", true);
  c.triangles = get_int<std::int64_t>(j, "triangles", 300000);
  c.vram_limit_mb = get_int<std::int64_t>(j, "vram_limit_mb", 0);
  c.output = get_str(j, "output");
  c.modo = get_opt_str(j, "modo");
  c.arquivo = get_opt_str(j, "arquivo");
  if (const Json* r = find(j, "resume"); r && r->is_object()) c.resume_done = get_int<int>(*r, "done", 0);
  c.stall_seconds = get_opt_num(j, "stall_seconds");
  c.verify_every = get_opt_num(j, "verify_every");
  c.allow_software_renderer = get_bool(j, "allow_software_renderer", false);
  c.historico_db = get_opt_str(j, "historico_db");
}

// ---- SensorSample ----------------------------------------------------------
std::optional<double> SensorSample::finite(SensorColumn c) const {
  const auto& v = values_[c];
  return v && std::isfinite(*v) ? v : std::nullopt;
}
std::size_t SensorSample::count() const {
  std::size_t n = 0;
  for (SensorColumn c : LIVE_COLS) n += values_[c].has_value();
  return n;
}
void to_json(Json& j, const SensorSample& s) {
  j = Json::object();
  j["t"] = s.t;
  for (SensorColumn c : LIVE_COLS) j[column_key(c).data()] = opt(s[c]);
  if (s.lost) j["lost"] = true;
}
void from_json(const Json& j, SensorSample& s) {
  s = SensorSample{};
  s.t = get_num(j, "t", 0);
  for (SensorColumn c : LIVE_COLS) s[c] = get_opt_num(j, column_key(c).data());
  s.lost = get_bool(j, "lost", false);
}

// ---- SensorStats -------------------------------------------------------------
void to_json(Json& j, const SensorStats& s) {
  j = Json::object();
  j["samples"] = s.samples;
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
  s.samples = get_int<int>(j, "samples", 0);
  for (SensorColumn c : KEYS) {
    const Json* k = find(j, column_key(c).data());
    if (k && k->is_object())
      s.keys[c] = MinAvgMax{get_num(*k, "min", NAN), get_num(*k, "avg", NAN), get_num(*k, "max", NAN)};
  }
  s.thermal_throttle = get_opt_bool(j, "thermal_throttle");
  s.power_cap = get_opt_bool(j, "power_cap");
  s.replay_delta = get_opt_num(j, "replay_delta");
  s.ecc_delta = get_opt_num(j, "ecc_delta");
  s.sensor_lost = get_int<int>(j, "sensor_lost", 0);
}

// ---- SystemEvent ---------------------------------------------------------------
void to_json(Json& j, const SystemEvent& e) { j = Json{{"tipo", e.tipo}, {"grave", e.grave}, {"texto", e.texto}}; }
void from_json(const Json& j, SystemEvent& e) {
  e.tipo = get_str(j, "tipo");
  e.grave = get_bool(j, "grave", false);
  e.texto = get_str(j, "texto");
}

// ---- FrameRate / verification ------------------------------------------------
void to_json(Json& j, const FrameRate& f) {
  j = Json{{"frames", f.frames},  {"avg", f.avg},       {"min", f.min},
           {"max", f.max},        {"p1_low", f.p1_low}, {"frametime_avg_ms", f.frametime_avg_ms},
           {"frametime_p99_ms", f.frametime_p99_ms}};
}
void from_json(const Json& j, FrameRate& f) {
  f.frames = get_int<std::int64_t>(j, "frames", 0);
  f.avg = get_num(j, "avg", 0);
  f.min = get_num(j, "min", 0);
  f.max = get_num(j, "max", 0);
  f.p1_low = get_num(j, "p1_low", 0);
  f.frametime_avg_ms = get_num(j, "frametime_avg_ms", 0);
  f.frametime_p99_ms = get_num(j, "frametime_p99_ms", 0);
}
void to_json(Json& j, const VerifyFailure& f) {
  j = Json{{"t", f.t}, {"detalhe", f.detalhe}, {"temp", opt(f.temp)}, {"clock", opt(f.clock)}};
}
void from_json(const Json& j, VerifyFailure& f) {
  f.t = get_num(j, "t", 0);
  f.detalhe = get_str(j, "detalhe");
  f.temp = get_opt_num(j, "temp");
  f.clock = get_opt_num(j, "clock");
}
void to_json(Json& j, const Verification& v) {
  j = Json{{"checks", v.checks}, {"erros", v.erros}, {"lista", v.lista}};
  if (v.detector_comprovado) j["detector_comprovado"] = *v.detector_comprovado;
}
void from_json(const Json& j, Verification& v) {
  v.checks = get_int<std::int64_t>(j, "checks", 0);
  v.erros = get_int<std::int64_t>(j, "erros", 0);
  v.lista = get_rec_list<VerifyFailure>(j, "lista");
  v.detector_comprovado = get_opt_bool(j, "detector_comprovado");
}

// ---- TestResult ------------------------------------------------------------------
void TestResult::take_output(const TestOutput& out) {
  fps = out.fps;
  series = out.series;
  series_label = out.series_label;
  metrics = out.metrics.is_object() ? out.metrics : empty_map();
  warnings = out.warnings;
  if (out.info) info = out.info;
  if (out.verificacao) verificacao = out.verificacao;
  for (auto it = out.extra.begin(); it != out.extra.end(); ++it) {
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
  for (auto it = r.extra.begin(); it != r.extra.end(); ++it)
    if (!j.contains(it.key())) j[it.key()] = it.value();
}

void from_json(const Json& j, TestResult& r) {
  r = TestResult{};
  r.id = get_str(j, "id");
  r.nome = get_str(j, "nome");
  r.base_nome = get_str(j, "base_nome");
  r.round = get_int<int>(j, "round", 1);
  r.descricao = get_str(j, "descricao");
  r.status = get_str(j, "status", ST_IGNORADO);
  r.erro = get_opt_str(j, "erro");
  r.fps = get_opt_rec<FrameRate>(j, "fps");
  r.metrics = get_map(j, "metrics");
  r.series = get_series(j, "series");
  r.series_label = get_str(j, "series_label");
  r.warnings = get_str_list(j, "warnings");
  if (const Json* v = find(j, "info"); v && v->is_array()) r.info = get_str_list(j, "info");
  if (const Json* v = find(j, "eventos"); v && v->is_array()) r.eventos = get_rec_list<SystemEvent>(j, "eventos");
  r.inicio = get_num(j, "inicio", 0);
  r.duracao = get_num(j, "duracao", 0);
  r.sensors = get_opt_rec<SensorStats>(j, "sensors");
  r.verificacao = get_opt_rec<Verification>(j, "verificacao");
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
  j["gpu_nome"] = opt(m.gpu_nome);
  j["modo"] = opt(m.modo);
  j["os"] = m.os;
  if (m.arquivo) j["arquivo"] = *m.arquivo;
  j["config"] = m.config.is_object() ? m.config : empty_map();
  if (m.observacao) j["observacao"] = *m.observacao;
  if (m.renderizacao_software) j["renderizacao_software"] = *m.renderizacao_software;
  for (auto it = m.extra.begin(); it != m.extra.end(); ++it)
    if (!j.contains(it.key())) j[it.key()] = it.value();
}
void from_json(const Json& j, Meta& m) {
  m = Meta{};
  m.data = get_str(j, "data");
  m.versao = get_opt_str(j, "versao");
  m.app = get_opt_str(j, "app");
  m.gpu_nome = get_opt_str(j, "gpu_nome");
  m.modo = get_opt_str(j, "modo");
  if (const Json* o = find(j, "os"); o && o->is_object()) from_json(*o, m.os);
  m.arquivo = get_opt_str(j, "arquivo");
  m.config = get_map(j, "config");
  m.observacao = get_opt_str(j, "observacao");
  m.renderizacao_software = get_opt_str(j, "renderizacao_software");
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
  l.key = get_str(j, "key");
  if (const Json* v = find(j, "limite"); v && v->is_number()) l.limite = v->get<double>();
  l.origem = get_str(j, "origem");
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
  s.adaptadores = get_str_list(j, "adaptadores");
  s.limites_driver.clear();
  if (const Json* l = find(j, "limites_driver"); l && l->is_array())
    for (const auto& e : *l)
      if (e.is_object()) {
        DriverThermalLimit d = e.get<DriverThermalLimit>();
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
  if (s.termico) j["termico"] = *s.termico;
  if (s.alertas_gpu) j["alertas_gpu"] = *s.alertas_gpu;
}
void from_json(const Json& j, Summary& s) {
  s = Summary{};
  s.total = get_int<int>(j, "total", 0);
  s.passou = get_int<int>(j, "passou", 0);
  s.falhou = get_int<int>(j, "falhou", 0);
  s.ignorado = get_int<int>(j, "ignorado", 0);
  s.veredito = get_str(j, "veredito");
  s.duracao = get_num(j, "duracao", 0);
  s.temp_max = get_opt_num(j, "temp_max");
  s.checks = get_int<std::int64_t>(j, "checks", 0);
  s.erros_verif = get_int<std::int64_t>(j, "erros_verif", 0);
  if (const Json* t = find(j, "termico")) s.termico = *t;
  if (const Json* a = find(j, "alertas_gpu")) s.alertas_gpu = *a;
}

void to_json(Json& j, const HistoryFigure& f) { j = Json{{"id", f.id}, {"nome", f.nome}, {"valor", opt(f.valor)}}; }
void from_json(const Json& j, HistoryFigure& f) {
  f = HistoryFigure{};
  f.id = get_str(j, "id");
  f.nome = get_str(j, "nome");
  f.valor = get_opt_num(j, "valor");
}

void to_json(Json& j, const EarlierSession& e) {
  j = Json{{"data", e.data}, {"os", opt(e.os)}, {"veredito", e.veredito},
           {"temp_max", opt(e.temp_max)}, {"figuras", e.figuras}};
}
void from_json(const Json& j, EarlierSession& e) {
  e = EarlierSession{};
  e.data = get_str(j, "data");
  e.os = get_opt_str(j, "os");
  e.veredito = get_str(j, "veredito");
  e.temp_max = get_opt_num(j, "temp_max");
  e.figuras = get_rec_list<HistoryFigure>(j, "figuras");
}

void to_json(Json& j, const ModelComparison& m) {
  j = Json{{"id", m.id},           {"nome", m.nome},       {"placas", m.placas},
           {"valor", m.valor},     {"mediana", m.mediana}, {"posicao", m.posicao}};
}
void from_json(const Json& j, ModelComparison& m) {
  m = ModelComparison{};
  m.id = get_str(j, "id");
  m.nome = get_str(j, "nome");
  m.placas = get_int<int>(j, "placas", 0);
  m.valor = get_num(j, "valor", 0);
  m.mediana = get_num(j, "mediana", 0);
  m.posicao = get_int<int>(j, "posicao", 1);
}

void to_json(Json& j, const CardHistory& h) { j = Json{{"anteriores", h.anteriores}, {"modelo", h.modelo}}; }
void from_json(const Json& j, CardHistory& h) {
  h = CardHistory{};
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
  if (r.historico) j["historico"] = *r.historico;
}
void from_json(const Json& j, Report& r) {
  if (!j.is_object()) throw std::runtime_error("relatório inválido: não é um objeto JSON");
  r = Report{};
  if (const Json* m = find(j, "meta"); m && m->is_object()) from_json(*m, r.meta);
  if (const Json* s = find(j, "system"); s && s->is_object()) from_json(*s, r.system);
  r.results = get_rec_list<TestResult>(j, "results");
  r.samples = get_rec_list<SensorSample>(j, "samples");
  if (const Json* s = find(j, "summary"); s && s->is_object()) from_json(*s, r.summary);
  if (const Json* h = find(j, "historico"); h && h->is_object()) r.historico = h->get<CardHistory>();
}

}  // namespace orv
