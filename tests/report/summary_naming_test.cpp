/*
 * Checks how test results and sensor samples are reduced to a summary and per-test rows, and how
 * names, folders, company details and logos are resolved for a report. The Summary tests build
 * their results in memory through res and compare verdicts, counts and aggregates. The Naming
 * tests that touch the disk use temporary folders with the process id in the name, so parallel
 * processes stay apart, and remove them at the end. The identity test also redirects HOME through
 * TempHome, because the details come from a config file below it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "core/json_io.hpp"
#include "core/util.hpp"
#include "report/naming.hpp"
#include "report/summary.hpp"

using namespace orv;
namespace fs = std::filesystem;

namespace {
// The id also fills nome and base_nome, so two results built with the same id count as rounds of
// one test in aggregate.
TestResult res(const std::string& id, const std::string& status, double inicio, double dur,
               std::vector<std::string> warnings = {}) {
  TestResult r;
  r.id = id;
  r.nome = r.base_nome = id;
  r.status = status;
  r.inicio = inicio;
  r.duracao = dur;
  r.warnings = std::move(warnings);
  return r;
}

// Points HOME at a private folder for the lifetime of the object. The environment belongs to the
// whole process, so nothing else may depend on HOME while one is alive.
struct TempHome {
  fs::path dir;
  std::string old;
  TempHome() {
    dir = fs::temp_directory_path() / ("orv_naming_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The value is copied into a string before setenv runs, since the pointer from getenv may not
    // outlive a change to the environment.
    old = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", dir.c_str(), 1);
  }
  ~TempHome() {
    setenv("HOME", old.c_str(), 1);
    fs::remove_all(dir);
  }
};
}  // namespace

TEST(Summary, VerdictRules) {
  struct Case {
    std::vector<TestResult> rs;
    bool partial;
    const char* want;
  };
  // The rows fix the precedence: a failure wins even in a partial run, a partial run or a skipped
  // or interrupted test gives the incomplete verdict, and warnings count only when neither
  // applies. In the first row the skipped "b" outweighs the warning on "a".
  const Case cases[] = {
      {{res("a", ST_PASSOU, 0, 1, {"aviso"}), res("b", ST_IGNORADO, 1, 1)}, false, V_INCOMPLETO},
      {{res("a", ST_FALHOU, 0, 1)}, true, V_REPROVADO},
      {{res("a", ST_PASSOU, 0, 1)}, true, V_INCOMPLETO},
      {{res("a", ST_PASSOU, 0, 1), res("b", ST_INTERROMPIDO, 1, 1)}, false, V_INCOMPLETO},
      {{res("a", ST_PASSOU, 0, 1, {"aviso"})}, false, V_APROVADO_OBS},
      {{res("a", ST_PASSOU, 0, 1)}, false, V_APROVADO},
  };
  for (const auto& c : cases) EXPECT_EQ(summarize(c.rs, {}, c.partial).veredito, c.want);
}

// A sample or a segment figure read back from "resultados.json" may hold
// NaN or an infinity; no aggregate may take it in.
TEST(Summary, NonFiniteValuesAreSkippedInEveryAggregate) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> temps;
    std::optional<double> want;
  };
  // NaN stands first, in the middle and alone because comparisons with it are false: a running
  // maximum that started from NaN would never be replaced by 70 or 80. With no finite reading left
  // the result is empty, not 0.
  const Case cases[] = {
      {{nan, 70, 80}, 80}, {{80, nan, 70}, 80}, {{inf, 60}, 60}, {{-inf, 60}, 60}, {{nan, nan}, std::nullopt}};
  for (const auto& c : cases) {
    std::vector<SensorSample> samples;
    for (double t : c.temps) {
      SensorSample s;
      s.t = static_cast<double>(samples.size());
      s[SensorColumn::temp] = t;
      samples.push_back(s);
    }
    EXPECT_EQ(summarize({res("a", ST_PASSOU, 0, 1)}, samples).temp_max, c.want) << c.temps.size();
  }

  // The same read back from the file's text, NaN first.
  Report rep;
  from_json(parse_json(R"({"meta": {"data": "x"}, "samples": [{"t": 0, "temp": NaN}, {"t": 1, "temp": 71.5}]})"),
            rep);
  EXPECT_EQ(summarize(rep.results, rep.samples).temp_max, 71.5);

  // Per-test rows: a round whose figures are not finite adds nothing.
  TestResult a = res("geometria", ST_PASSOU, 0, 10), b = res("geometria", ST_PASSOU, 10, 30);
  // Had this round entered the average weighted by duration, (NaN * 10 + 60 * 30) / 40 would be
  // NaN. The row must show the other round's figures unchanged, and the infinite maximum must not
  // beat 75.
  a.fps = FrameRate{100, nan, nan, nan, nan, 0, 0};
  b.fps = FrameRate{100, 60, 50, 70, 45, 0, 0};
  a.sensors = SensorStats{};
  a.sensors->keys[SensorColumn::temp] = MinAvgMax{nan, nan, inf};
  b.sensors = SensorStats{};
  b.sensors->keys[SensorColumn::temp] = MinAvgMax{50, 60, 75};
  auto rows = aggregate({a, b});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].fps_avg, 60);
  EXPECT_EQ(rows[0].fps_min, 50);
  EXPECT_EQ(rows[0].temp_max, 75);
}

TEST(Summary, CountsDurationTemperatureAndChecks) {
  auto a = res("a", ST_PASSOU, 10, 60);
  a.verificacao = Verification{5, 0, {}};
  auto b = res("b", ST_INTERROMPIDO, 72, 8);
  b.verificacao = Verification{2, 1, {}};
  SensorSample s1, s2;
  s1[SensorColumn::temp] = 70.5;
  s2[SensorColumn::temp] = 71.0;
  // The middle sample has no temperature and must not disturb the maximum.
  Summary s = summarize({a, b}, {s1, SensorSample{}, s2});
  EXPECT_EQ(s.total, 2);
  EXPECT_EQ(s.passou, 1);
  // The interrupted test is counted together with the skipped ones.
  EXPECT_EQ(s.ignorado, 1);
  // The duration runs from the first start to the last end, 72 + 8 - 10 = 70, so the 2 s pause
  // between the tests is included; adding the durations would give 68.
  EXPECT_DOUBLE_EQ(s.duracao, 70);
  EXPECT_EQ(s.temp_max, 71.0);
  EXPECT_EQ(s.checks, 7);
  EXPECT_EQ(s.erros_verif, 1);
  EXPECT_EQ(summarize({}, {}).duracao, 0);
  EXPECT_FALSE(summarize({}, {}).temp_max);
}

TEST(Summary, AggregateOnlyWhenSomeTestRepeats) {
  EXPECT_TRUE(aggregate({res("a", ST_PASSOU, 0, 1), res("b", ST_PASSOU, 1, 1)}).empty());
  auto a1 = res("alu", ST_PASSOU, 0, 30);
  a1.fps = FrameRate{100, 100, 50, 200};
  auto a2 = res("alu", ST_IGNORADO, 30, 10);
  a2.fps = FrameRate{10, 60, 40, 80};
  // One repeated test is enough to give every test a row, including "vram", which ran once. Rows
  // follow first appearance, so the two "alu" rounds share row 0 although "vram" ran between them.
  auto rows = aggregate({a1, res("vram", ST_PASSOU, 40, 5), a2});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].segmentos, 2);
  EXPECT_EQ(rows[0].status, ST_IGNORADO);
  EXPECT_DOUBLE_EQ(rows[0].duracao, 40);
  // Rounds weigh by duration: (3000 + 600) / 40 = 90, not the plain mean of 80. The minimum is the
  // lowest of all rounds.
  EXPECT_DOUBLE_EQ(*rows[0].fps_avg, (100 * 30 + 60 * 10) / 40.0);
  EXPECT_DOUBLE_EQ(*rows[0].fps_min, 40);
  EXPECT_FALSE(rows[1].fps_avg);
}

TEST(Naming, SafeNameAndReportBase) {
  EXPECT_EQ(safe_name(std::string_view("Loja Central Ltda.")), "Loja_Central_Ltda");
  // Outer spaces go, the run " / " becomes a single "_", and accented letters stay.
  EXPECT_EQ(safe_name(std::string_view("  São José / Ótica  ")), "São_José_Ótica");
  EXPECT_EQ(safe_name(Json(nullptr)), "");
  // A numeric 0 counts as no number at all, like null, while 2285 becomes its digits.
  EXPECT_EQ(safe_name(Json(0)), "");
  EXPECT_EQ(safe_name(Json(2285)), "2285");
  // 39 letters then a separator: the cut leaves a trailing "_" that is stripped.
  std::string long_name = std::string(39, 'a') + " " + std::string(20, 'b');
  EXPECT_EQ(safe_name(std::string_view(long_name)), std::string(39, 'a'));
  // Traversal attempts cannot leave the folder.
  EXPECT_EQ(safe_name(std::string_view("../../etc")), "etc");
  ServiceOrder os;
  // An order without number and client falls back to the same base as no order.
  EXPECT_EQ(report_base(&os), "relatorio");
  EXPECT_EQ(report_base(nullptr), "relatorio");
  os.numero = "2285";
  os.cliente = "Loja Central";
  EXPECT_EQ(report_base(&os), "2285_Loja_Central");
}

TEST(Naming, UniqueFolderSkipsNonEmptyFolders) {
  fs::path parent = fs::temp_directory_path() / ("orv_uf_" + std::to_string(::getpid()));
  fs::create_directories(parent / "77");
  EXPECT_EQ(unique_folder(parent, "77"), parent / "77");  // empty: reused
  // The temporary stream closes at the end of the statement, so the file exists before the folder
  // is checked again.
  std::ofstream(parent / "77" / "x.txt") << "x";
  EXPECT_EQ(unique_folder(parent, "77"), parent / "77_2");
  // The third argument replaces an empty name; without it the default is "relatorio_gpu".
  EXPECT_EQ(unique_folder(parent, "", "relatorio_gpu_20260101_000000"), parent / "relatorio_gpu_20260101_000000");
  EXPECT_EQ(unique_folder(parent, ""), parent / "relatorio_gpu");
  fs::remove_all(parent);
}

TEST(Naming, FindReportFallsBackToAnyHtml) {
  fs::path dir = fs::temp_directory_path() / ("orv_fr_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  EXPECT_EQ(find_report(dir).second, "relatorio");
  std::ofstream(dir / "resultados.json") << R"({"meta": {"arquivo": "2285_Loja"}})";
  // The name recorded in the JSON has no matching page yet, so another page is taken, its
  // extension matched whatever the case. Once "2285_Loja.html" exists it wins over this one.
  std::ofstream(dir / "outro.HTML") << "<html>";
  auto [html, base] = find_report(dir);
  EXPECT_EQ(base, "outro");
  std::ofstream(dir / "2285_Loja.html") << "<html>";
  EXPECT_EQ(find_report(dir).second, "2285_Loja");
  fs::remove_all(dir);
}

TEST(Naming, IdentityOverrideAndBrokenFile) {
  // Must come before the first call to empresa, or the user's own config would be read. The file
  // changes between calls and each call must see its current content.
  TempHome home;
  EXPECT_EQ(empresa()["logo"], "logo.png");
  fs::create_directories(home.dir / ".gpu_benchmark_suite");
  std::ofstream(home.dir / ".gpu_benchmark_suite" / "config.json") << "{not json";
  EXPECT_EQ(empresa()["cnpj"], "00.000.000/0000-00");
  // The given keys are laid over the defaults: "nome" is replaced, the unknown "extra" is kept and
  // the absent "responsavel" keeps its default.
  std::ofstream(home.dir / ".gpu_benchmark_suite" / "config.json")
      << R"({"empresa": {"nome": "Loja Real", "extra": 1, "contato_fone": "(11) 99999-0000"}})";
  Json e = empresa();
  EXPECT_EQ(e["nome"], "Loja Real");
  EXPECT_EQ(e["extra"], 1);
  EXPECT_EQ(e["responsavel"], "Técnico Responsável");
  EXPECT_EQ(contato_fone(), "(11) 99999-0000");
}

TEST(Naming, LogoLookupAndDataUri) {
  fs::path dir = fs::temp_directory_path() / ("orv_logo_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "minha.png", std::ios::binary) << "PNGDATA";
  Json id = {{"logo", (dir / "minha.png").string()}};
  EXPECT_EQ(logo_path(&id), dir / "minha.png");
  EXPECT_EQ(logo_data_uri(&id), "data:image/png;base64," + base64_encode("PNGDATA"));
  // Base64 pads to groups of four characters: two leftover bytes need one "=", a single byte needs
  // two.
  EXPECT_EQ(base64_encode("Ma"), "TWE=");
  EXPECT_EQ(base64_encode("M"), "TQ==");
  fs::remove_all(dir);
}
