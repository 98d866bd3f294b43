// The report files of two fixture sessions, compared byte for byte with the
// files kept under tests/fixtures/report_golden. They change only when the
// report is meant to look different; then regenerate them with
//   ORV_GOLDEN_WRITE=<repo>/tests/fixtures/report_golden ./test_report_golden
// and read the diff before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "report/report_files.hpp"
#include "report_fixtures.hpp"

using namespace orv;
using namespace orv::testing;
namespace fs = std::filesystem;

namespace {

// A technician session that exercises every section of the page: rounds
// (per-test table), a failed round with verification errors and a
// multi-line error, warnings, notes, system events, a hot card (orange and
// red thermal rows, alerts of both levels), hotspot and memory readings,
// a notice, remarks on two lines and text that needs escaping.
Report rich_report() {
  Report rep = tech_report("AMD Radeon RX 6700 XT");
  rep.meta.os.cliente = "Loja <Central> & \"Filhos\"";
  rep.meta.os.serial = "SN-42";
  rep.meta.os.entrada = "14/12/2026";
  rep.meta.os.obs = "Cliente relata travamentos.\nTrocar pasta térmica.";
  rep.meta.observacao = "Relatório refeito após o processo de teste parar.";

  TestResult g2 = result("geometria", "Geometria (rodada 2/2)", ST_FALHOU, 122, 60);
  g2.base_nome = "Geometria";
  g2.fps = FrameRate{3000, 40.0, 12.0, 61.0, 14.0, 25.0, 70.5};
  g2.sensors = stats(70, 84, 99);
  g2.sensors->keys[SensorColumn::hotspot] = MinAvgMax{80, 95, 104};  // hotspot
  g2.sensors->thermal_throttle = true;
  g2.sensors->power_cap = false;
  g2.sensors->replay_delta = 3;
  g2.verificacao = Verification{10, 2, {}};
  g2.verificacao->lista.push_back({130.4, "quadro 12 difere", 97.0, 1500.0});
  g2.verificacao->lista.push_back({150.9, "quadro 40 difere", std::nullopt, std::nullopt});
  g2.erro = "Traceback\n  linha 1\nErro de verificação: imagem corrompida";
  g2.warnings = {"Hotspot acima de 100 °C", "Clock abaixo do esperado"};
  g2.info = std::vector<std::string>{"Clock reduzido pela proteção térmica"};
  g2.eventos = std::vector<SystemEvent>{{"amdkmdag", false, "Driver recuperado"}, {"WHEA-Logger", true, "ignorar"}};
  rep.results[0].nome = "Geometria (rodada 1/2)";
  rep.results.push_back(g2);
  TestResult skip = result("jogo", "Jogo", ST_IGNORADO, 183, 1);
  skip.erro = "Não executado";
  rep.results.push_back(skip);

  for (int i = 241; i <= 380; ++i) {
    double t = i * 0.5;
    SensorSample s = sample(t, 72 + 25.0 * (i - 241) / 139, 98, 1850, 55);
    s[SensorColumn::power] = 150;
    s[SensorColumn::mem_mb] = 2048;
    rep.samples.push_back(s);
  }
  for (auto& s : rep.samples) {
    s[SensorColumn::hotspot] = *s.temp() + 8;
    s[SensorColumn::mtemp] = 60.0;
    s[SensorColumn::mclock] = 7000.0;
  }
  rep.summary = summarize(rep.results, rep.samples);
  return rep;
}

struct Case {
  const char* name;
  Report (*make)();
};

const Case CASES[] = {
    {"tecnico", [] { return rich_report(); }},
    {"cliente", [] { return client_report(); }},
};

const char* const FILES[] = {"2285_Loja_Central.html", "resultados.json", "resultados.csv", "sensores.csv"};

// Where two texts first differ, with a little of each around it.
std::string first_difference(const std::string& want, const std::string& got) {
  std::size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  std::size_t from = i > 60 ? i - 60 : 0;
  return "byte " + std::to_string(i) + "\n esperado: " + want.substr(from, 160) + "\n obtido:   " +
         got.substr(from, 160);
}

}  // namespace

TEST(ReportGolden, FilesAreByteIdentical) {
  TempHome home("golden");
  const char* write_to = std::getenv("ORV_GOLDEN_WRITE");
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    Report rep = c.make();
    fs::path out = home.dir / c.name;
    write_reports(rep, out);
    for (const char* f : FILES) {
      std::string got = read_file(out / f);
      ASSERT_FALSE(got.empty()) << f;
      if (write_to) {
        fs::create_directories(fs::path(write_to) / c.name);
        std::ofstream(fs::path(write_to) / c.name / f, std::ios::binary) << got;
        continue;
      }
      std::string want = read_file(fs::path(ORV_FIXTURES_DIR) / "report_golden" / c.name / f);
      ASSERT_FALSE(want.empty()) << "sem arquivo de referência para " << f;
      EXPECT_TRUE(want == got) << f << " difere em " << first_difference(want, got);
    }
  }
}
