// The shop's history against 100,000 synthetic sessions (300 card models,
// the most common one about a tenth of them; most cards tested one to four
// times): recording one session, a card's history, the model comparison,
// and rebuilding the index from 1,000 report folders. Each prints its time
// as a ratio to its target (1 or less meets it).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>

#include "core/util.hpp"
#include "report/report_files.hpp"
#include "report/results_json.hpp"
#include "report/summary.hpp"
#include "report/verification_code.hpp"
#include "history/history.hpp"
#include "history/session_record.hpp"

using namespace orv;
namespace fs = std::filesystem;

namespace {

constexpr int SESSIONS = 100000;
constexpr int MODELS = 300;
const char* const TESTS[] = {"geometria", "fractal", "alu", "textura", "compute", "banda", "vram", "jogo", "estresse"};

fs::path work_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("orv_bench_history_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Session n's start: spread over seven years, never twice the same second.
std::string session_date(int n) {
  return fmt::format("{:02d}/{:02d}/{} {:02d}:{:02d}:{:02d}", 1 + n % 28, 1 + (n / 28) % 12, 2020 + n / 4000 % 7,
                     n / 336 % 24, n / 8064 % 60, n % 60);
}

std::string model_key(int m) { return "pci:10de:" + std::to_string(2000 + m) + " (subsistema 1458:4070)"; }

// A 20-minute session of the nine basic tests on card model `model`.
Report synthetic_report(int n, int model, const std::string& serial, std::mt19937& rng) {
  std::normal_distribution<double> jitter(0, 1);
  Report r;
  r.meta.data = session_date(n);
  r.meta.versao = "1.0";
  r.meta.gpu_nome = "NVIDIA GeForce RTX " + std::to_string(2000 + model);
  r.meta.os.numero = std::to_string(10000 + n);
  r.meta.os.cliente = "Cliente " + std::to_string(n % 977);
  r.meta.os.serial = serial;
  r.meta.config = Json::object();
  r.meta.config["Duração solicitada"] = "20min00s";
  r.meta.config["Foco"] = "Equilibrado";
  r.system.gpu = Json::object();
  r.system.gpu["GPU selecionada"] = *r.meta.gpu_nome + " (dedicada)";
  r.system.gpu["IDs PCI"] = model_key(model).substr(4);
  r.system.gpu["VRAM total"] = "8192 MB";
  r.system.gpu["Driver NVIDIA"] = "551.86";
  double t = 0;
  for (const char* id : TESTS) {
    TestResult res;
    res.id = id;
    res.nome = res.base_nome = id;
    res.status = jitter(rng) < -2.3 ? ST_FALHOU : ST_PASSOU;
    res.inicio = t;
    res.duracao = 130;
    t += 133;
    res.info = std::vector<std::string>{};
    res.eventos = std::vector<SystemEvent>{};
    res.fps = FrameRate{8000, 120 + model * 0.1 + 5 * jitter(rng), 90, 140, 95, 8.3, 12};
    res.metrics["Desempenho médio (FP32)"] = fmt::format("{:.0f} GFLOPS", 9000 + 200 * jitter(rng));
    res.metrics["Largura de banda média"] = fmt::format("{:.1f} GB/s", 350 + 10 * jitter(rng));
    SensorStats s;
    s.samples = 260;
    s.keys[SensorColumn::temp] = MinAvgMax{55, 70, 78 + 3 * jitter(rng)};
    s.keys[SensorColumn::clock] = MinAvgMax{1500, 1800, 1900};
    s.keys[SensorColumn::power] = MinAvgMax{120, 150, 170};
    res.sensors = s;
    res.verificacao = Verification{40, 0, {}};
    r.results.push_back(std::move(res));
  }
  for (int i = 0; i < 2400; ++i) {
    SensorSample s;
    s.t = i * 0.5;
    s[SensorColumn::temp] = 60 + 15 * std::sin(i * 0.01);
    s[SensorColumn::hotspot] = 72 + 15 * std::sin(i * 0.01);
    s[SensorColumn::util] = 98;
    s[SensorColumn::clock] = 1850;
    s[SensorColumn::power] = 150;
    r.samples.push_back(s);
  }
  r.summary = summarize(r.results, r.samples);
  return r;
}

// The model of session n: a few models are common, most are rare.
int model_of(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  return std::min(MODELS - 1, static_cast<int>(std::floor(std::pow(u(rng), 3.0) * MODELS)));
}

// The history of 100,000 sessions, made once per run. One report record is
// bent per session (identity, model, figures), so making them costs little
// next to the index itself.
struct Shop {
  fs::path db = work_dir() / "historico.sqlite";
  CardIdentity busy_card;  // a card with several sessions
  std::string busy_model = "pci:" + model_key(0).substr(4);
  Shop() {
    std::mt19937 rng(7);
    Report base = synthetic_report(0, 0, "", rng);
    base.samples.clear();
    std::vector<SessionRecord> batch;
    int card = 0, left_for_card = 0;
    for (int n = 0; n < SESSIONS; ++n) {
      if (left_for_card == 0) {
        ++card;
        left_for_card = 1 + static_cast<int>(rng() % 4);
      }
      --left_for_card;
      Report r = base;
      const int model = model_of(rng);
      const bool identified = rng() % 10 < 6;
      r.meta.data = session_date(n);
      r.meta.os.numero = std::to_string(10000 + n);
      r.meta.os.serial = identified ? "SN" + std::to_string(card) : "";
      r.system.gpu["IDs PCI"] = model_key(model).substr(4);
      r.meta.gpu_nome = "NVIDIA GeForce RTX " + std::to_string(2000 + model);
      for (auto& res : r.results) res.fps->avg = 120 + model * 0.1 + static_cast<double>(rng() % 100) / 10;
      SessionRecord s = session_record(r, "/lojas/relatorios/" + std::to_string(n), report_digest(r.meta.data + r.meta.os.numero.value()));
      if (identified && model == 0 && left_for_card == 0 && busy_card.empty()) busy_card = s.identidade;
      batch.push_back(std::move(s));
      if (batch.size() == 5000) {
        SqliteHistory::open(db)->record(batch);
        batch.clear();
      }
    }
    SqliteHistory::open(db)->record(batch);
  }
};

const Shop& shop() {
  static const Shop s;
  return s;
}

double elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void report_ratio(benchmark::State& state, double total_ms, double target_ms, const char* name) {
  const double ms = total_ms / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["ms"] = ms;
  state.counters[name] = ms / target_ms;
}

// The console's and the window's call after a final report: read the
// folder's record, digest it, one transaction.
void BM_RecordOneSession(benchmark::State& state) {
  const Shop& s = shop();
  std::mt19937 rng(11);
  const fs::path folder = work_dir() / "nova";
  Report r = synthetic_report(SESSIONS + 1, 0, "SN-NOVA", rng);
  write_reports(r, folder);
  double ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const RecordOutcome out = record_finished_session(folder, path_utf8(s.db));
    ms += elapsed_ms(start);
    if (!out.recorded) state.SkipWithError(out.message.c_str());
  }
  report_ratio(state, ms, 20, "ratio_to_target_20ms");
}
BENCHMARK(BM_RecordOneSession)->Unit(benchmark::kMillisecond);

// A card's history as the final report asks it: open, its last five
// sessions with their tests.
void BM_CardHistory(benchmark::State& state) {
  const Shop& s = shop();
  double ms = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    found = SqliteHistory::open(s.db, {.busy_ms = 5000, .create = false})->card_sessions(s.busy_card, 5, {"/x", ""}).size();
    ms += elapsed_ms(start);
  }
  state.counters["sessions"] = static_cast<double>(found);
  report_ratio(state, ms, 10, "ratio_to_target_10ms");
}
BENCHMARK(BM_CardHistory)->Unit(benchmark::kMillisecond);

// Where a card of the most common model falls, for every test of a session.
void BM_ModelComparison(benchmark::State& state) {
  const Shop& s = shop();
  double ms = 0;
  std::size_t peers = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto store = SqliteHistory::open(s.db, {.busy_ms = 5000, .create = false});
    peers = 0;
    for (const char* id : TESTS) {
      const auto st = store->model_standing(s.busy_model, id, 125.0, true, s.busy_card, {"/x", ""});
      peers = std::max(peers, static_cast<std::size_t>(st.others));
      benchmark::DoNotOptimize(st);
    }
    ms += elapsed_ms(start);
  }
  state.counters["other_cards"] = static_cast<double>(peers);
  report_ratio(state, ms, 30, "ratio_to_target_30ms");
}
BENCHMARK(BM_ModelComparison)->Unit(benchmark::kMillisecond);

// The index rebuilt from 1,000 report folders of 20-minute sessions.
void BM_RebuildFromThousandFolders(benchmark::State& state) {
  const fs::path root = work_dir() / "relatorios";
  std::mt19937 rng(13);
  for (int n = 0; n < 1000; ++n) {
    const fs::path folder = root / std::to_string(n);
    fs::create_directories(folder);
    write_text_file(folder / "resultados.json",
                    results_json(synthetic_report(n, model_of(rng), "SN" + std::to_string(n / 3), rng)));
  }
  double ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path db = work_dir() / "refeito.sqlite";
    std::error_code ec;
    for (const char* side : {"", "-wal", "-shm"}) fs::remove(path_utf8(db) + side, ec);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const CommandOutcome out = rebuild_history(root, path_utf8(db), nullptr);
    ms += elapsed_ms(start);
    if (out.status != 0) state.SkipWithError(out.text.c_str());
  }
  report_ratio(state, ms, 30000, "ratio_to_target_30s");
}
BENCHMARK(BM_RebuildFromThousandFolders)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(work_dir(), ec);
  return 0;
}
