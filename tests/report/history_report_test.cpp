/*
 * Checks how a session is reduced to comparable figures and how those figures, the earlier
 * sessions of the card and the other cards of its model are turned into text and HTML.
 * test_figures merges rounds and picks a key figure per test; make_history_view words the changes
 * for a technician or, with its flag set, for a customer; build_html places the result in the
 * page. The verification code is tested beside them because it is a digest of the record: the page
 * has to carry the code of exactly the text that write_reports stores next to it.
 */
#include <gtest/gtest.h>

#include "report/history_view.hpp"
#include "report/html.hpp"
#include "report/report_files.hpp"
#include "report/results_json.hpp"
#include "report/test_figures.hpp"
#include "report/verification_code.hpp"
#include "report_fixtures.hpp"

using namespace orv;
using namespace orv::testing;
namespace fs = std::filesystem;

namespace {

// Finds a part of a text; has_line below wants a whole line to be equal.
bool has(const std::string& text, const std::string& s) { return text.find(s) != std::string::npos; }

bool has_line(const std::vector<std::string>& lines, const std::string& want) {
  return std::find(lines.begin(), lines.end(), want) != lines.end();
}

}  // namespace

// Rounds of one test become one entry; the key figure follows the test.
TEST(TestFigures, RoundsMergeAndEachTestHasItsKeyFigure) {
  Report r;
  // This failed start-up step and the ignored test at the end are left out of the figures, so
  // seven results become four entries.
  TestResult init = result("init", "Inicialização do OpenGL", ST_FALHOU, 0, 0);
  TestResult g1 = result("geometria", "Geometria (rodada 1/2)", ST_PASSOU, 0, 30);
  // The base name joins the rounds; g2 gets it through the copy of g1.
  g1.base_nome = "Geometria";
  g1.fps = FrameRate{100, 100, 90, 110, 80, 10, 12};
  g1.sensors = stats(50, 60, 70);
  TestResult g2 = g1;
  g2.nome = "Geometria (rodada 2/2)";
  g2.status = ST_INTERROMPIDO;
  g2.duracao = 10;
  g2.fps = FrameRate{100, 60, 50, 70, 40, 10, 12};
  g2.sensors = stats(50, 60, 77);
  TestResult c = result("compute", "Compute FP32", ST_PASSOU, 40, 20);
  // The key figure is the number at the start of the text, 1234, not the one in brackets.
  c.metrics["Desempenho médio (FP32)"] = "1234 GFLOPS (1.23 TFLOPS)";
  TestResult b = result("banda", "Largura de banda da VRAM", ST_PASSOU, 60, 20);
  b.metrics["Largura de banda média"] = "45.5 GB/s";
  TestResult v = result("vram", "Integridade e capacidade de VRAM", ST_FALHOU, 80, 20);
  v.verificacao = Verification{50, 3, {}};
  TestResult never = result("-", "Jogo", ST_IGNORADO, 100, 0);
  // Another test stands between the two Geometria rounds. They must still merge, and the entry
  // keeps the place of the first round.
  r.results = {init, g1, c, g2, b, v, never};

  const auto f = test_figures(r);
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0].id, "geometria");
  EXPECT_EQ(f[0].nome, "Geometria");
  EXPECT_EQ(f[0].status, ST_INTERROMPIDO);  // the worst round
  // Durations add up: 30 + 10 s. They are also the weights of the average FPS below, so a short
  // round counts for less.
  EXPECT_DOUBLE_EQ(f[0].duracao, 40);
  EXPECT_DOUBLE_EQ(*f[0].fps_medio, 90);  // (100·30 + 60·10) / 40
  // The other figures take the worst round: the lower 1% low (80 and 40) and the higher maximum
  // temperature (70 and 77).
  EXPECT_DOUBLE_EQ(*f[0].fps_1pct, 40);
  EXPECT_DOUBLE_EQ(*f[0].temp_max, 77);
  EXPECT_DOUBLE_EQ(*f[0].clock_medio, 1800);
  EXPECT_DOUBLE_EQ(*f[0].chave, 90);
  EXPECT_DOUBLE_EQ(*f[1].chave, 1234);
  EXPECT_DOUBLE_EQ(*f[2].chave, 45.5);
  EXPECT_EQ(*f[3].erros, 3);
  // For the memory test the key figure is the number of errors, so here a smaller one is better.
  EXPECT_DOUBLE_EQ(*f[3].chave, 3);
  // A test without a frame rate has no FPS at all, which is not the same as 0 FPS.
  EXPECT_FALSE(f[1].fps_medio);
  // Compute figures are shown as whole numbers, frame rates with one decimal even when it is zero.
  EXPECT_EQ(key_figure_text("compute", 1234.4), "1234 GFLOPS");
  EXPECT_EQ(key_figure_text("jogo", 131), "131.0 FPS");
}

TEST(TestFigures, SignedChange) {
  // The second argument is the number of decimals. The minus is the typographic sign, not a
  // hyphen, so searches for "-17" would miss it.
  EXPECT_EQ(signed_change(-17, 0, " °C"), "−17 °C");
  EXPECT_EQ(signed_change(10.46, 1, " FPS"), "+10.5 FPS");
  // The sign is chosen after rounding: -0.04 becomes 0.0 at one decimal and gets ± instead of a
  // minus.
  EXPECT_EQ(signed_change(-0.04, 1, " FPS"), "±0.0 FPS");
  EXPECT_EQ(signed_change(0, 0, ""), "±0");
}

// A code holds the first 60 bits of the digest. The leading hex digits 0e575 split into the 5-bit
// values 1, 25, 11 and 21, written 1, S, B and N; the alphabet leaves out I, L, O and U.
TEST(VerificationCode, DigestCodeAndWhatPeopleType) {
  // BLAKE2b with a 32-byte digest (RFC 7693 parameters), not a truncation
  // of the 64-byte one.
  EXPECT_EQ(report_digest(""), "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8");
  const std::string d = report_digest("{\"meta\": {}}");
  ASSERT_EQ(d.size(), 64u);
  // One added space changes the digest although the JSON means the same, so a record must be
  // hashed exactly as it is stored.
  EXPECT_NE(d, report_digest("{\"meta\": {} }"));
  // 0x0e5751c026e543b: twelve 5-bit digits.
  EXPECT_EQ(verification_code(report_digest("")), "1SBN-3G16-WN1V");
  // A text that is no digest gives an empty code, not an error.
  EXPECT_EQ(verification_code("xyz"), "");
  struct Case {
    const char* typed;
    // No value means that the typed text is refused.
    std::optional<std::string> want;
  };
  for (const Case& c : {Case{"1SBN-3G16-WN1V", "1SBN-3G16-WN1V"}, Case{"isbn 3g16 wn1v", "1SBN-3G16-WN1V"},
                        Case{"LSBN3GI6WNlV", "1SBN-3G16-WN1V"}, Case{"o0o0-0000-0000", "0000-0000-0000"},
                        Case{"1SBN-3G16-WN1", std::nullopt}, Case{"1SBN-3G16-WN1U", std::nullopt},
                        Case{"", std::nullopt}})
    EXPECT_EQ(normalize_code(c.typed), c.want) << c.typed;
}

TEST(HistoryView, TechnicianSeesTheTableAndEveryChangeWithItsSign) {
  const Report r = with_history(tech_report());
  const HistoryView h = make_history_view(r, false);
  ASSERT_TRUE(h.has_card());
  EXPECT_EQ(h.headers, (std::vector<std::string>{"Data", "OS", "Veredito", "Temp. máx.", "Resultados por teste"}));
  ASSERT_EQ(h.rows.size(), 2u);
  // The current session heads the table and is marked as such; earlier ones follow.
  EXPECT_EQ(h.rows[0].data, "15/12/2026 (este teste)");
  EXPECT_EQ(h.rows[0].os, "2285");
  EXPECT_EQ(h.rows[0].temp_max, "72 °C");
  EXPECT_EQ(h.rows[0].figuras, (std::vector<std::string>{"Geometria: 60.5 FPS", "Compute FP32: 1234 GFLOPS"}));
  EXPECT_EQ(h.rows[1].data, "03/12/2026");
  EXPECT_EQ(h.rows[1].veredito, "REPROVADO");
  // Changes read from the earlier value to the current one, and the difference is current minus
  // earlier: 72 - 91 = −19, 60.5 - 48.0 = +12.5, 1234 - 1300 = −66.
  EXPECT_EQ(h.changes, (std::vector<std::string>{
                           "Veredito: REPROVADO → APROVADO desde 03/12/2026 (OS 4471)",
                           "Temperatura máxima: 91 °C → 72 °C (−19 °C) desde 03/12/2026 (OS 4471)",
                           "Geometria — FPS médio: 48.0 FPS → 60.5 FPS (+12.5 FPS) desde 03/12/2026 (OS 4471)",
                           "Compute FP32 — Desempenho FP32: 1300 GFLOPS → 1234 GFLOPS (−66 GFLOPS) desde "
                           "03/12/2026 (OS 4471)"}));
  ASSERT_EQ(h.model.size(), 1u);
  EXPECT_EQ(h.model[0].first, "Geometria");
  // The ranking includes this card: three others plus this one make "entre 4".
  EXPECT_EQ(h.model[0].second,
            "Comparado a 3 placas do mesmo modelo testadas nesta loja: FPS médio 60.5 FPS (mediana 58.0 FPS); "
            "2º lugar entre 4.");
}

TEST(HistoryView, CustomerWordsAndEdgeCases) {
  Report r = with_history(client_report());
  r.historico->anteriores[0].os.reset();
  // Equality is judged on the rounded text: 72.4 and 72 both read 72 °C, so the line says that the
  // temperature stayed the same instead of showing a change of zero.
  r.historico->anteriores[0].temp_max = 72.4;  // shows as the same 72 °C
  HistoryView h = make_history_view(r, true);
  // The customer's table has one column less than the technician's five.
  EXPECT_EQ(h.headers.size(), 4u);
  EXPECT_TRUE(has(h.lead, "já foi testada nesta loja antes")) << h.lead;
  EXPECT_TRUE(has_line(h.changes, "Resultado: antes REPROVADO, agora APROVADO.")) << h.changes[0];
  EXPECT_TRUE(has_line(h.changes, "Temperatura máxima: ficou em 72 °C, como no teste anterior."));
  // The customer also gets a verdict in words. It depends on the direction that is good for the
  // figure: more FPS is "melhorou", fewer GFLOPS is "piorou".
  EXPECT_TRUE(has_line(h.changes, "Geometria: FPS médio de 48.0 FPS para 60.5 FPS (+12.5 FPS) — melhorou."));
  EXPECT_TRUE(has_line(h.changes, "Compute FP32: Desempenho FP32 de 1300 GFLOPS para 1234 GFLOPS (−66 GFLOPS) — piorou."));
  EXPECT_EQ(h.model[0].second,
            "Comparado a 3 placas do mesmo modelo testadas nesta loja: esta placa ficou acima da mediana (60.5 FPS "
            "contra 58.0 FPS), em 2º lugar entre 4.");

  // No OS number in the earlier session: the change says only the date.
  h = make_history_view(r, false);
  EXPECT_TRUE(has_line(h.changes, "Veredito: REPROVADO → APROVADO desde 03/12/2026"));
  // Fewer than three other sessions of the model: no comparison line.
  r.historico->modelo[0].placas = 2;
  EXPECT_TRUE(make_history_view(r, false).model.empty());
  // Only the model part: no card table.
  r.historico->anteriores.clear();
  // Five others are enough again, so the model part appears although there is no earlier session
  // of this card; the two parts do not depend on each other.
  r.historico->modelo[0].placas = 5;
  h = make_history_view(r, false);
  EXPECT_FALSE(h.has_card());
  EXPECT_EQ(h.model.size(), 1u);
  r.historico.reset();
  // Without a history record the view holds neither part, and empty() says so.
  EXPECT_TRUE(make_history_view(r, false).empty());
}

TEST(HistoryHtml, SectionSitsAfterTheCardsEscapedAndOnlyWithHistory) {
  TempHome home("history_html");
  Report r = with_history(tech_report());
  // The number comes from a stored record, so it must be escaped where the changes are printed.
  r.historico->anteriores[0].os = "<4471>";
  const std::string h = build_html(r);
  const auto cards = h.find("<span class=\"l\">segmentos de teste</span>");
  const auto section = h.find("<h2>Histórico desta placa</h2>");
  const auto model = h.find("<h2>Comparação com placas do mesmo modelo</h2>");
  const auto alerts = h.find("<h2>Alertas da GPU</h2>");
  ASSERT_NE(section, std::string::npos);
  EXPECT_LT(cards, section);
  EXPECT_LT(section, model);
  EXPECT_LT(model, alerts);
  EXPECT_TRUE(has(h, "Temperatura máxima: 91 °C → 72 °C (−19 °C) desde 03/12/2026 (OS &lt;4471&gt;)"));
  EXPECT_TRUE(has(h, "<td><b>15/12/2026 (este teste)</b></td>"));
  EXPECT_TRUE(has(h, "<li><b>Geometria</b>: Comparado a 3 placas do mesmo modelo testadas nesta loja:"));
  EXPECT_FALSE(has(h, "<4471>"));

  // A report without history must not show even an empty heading.
  const std::string plain = build_html(tech_report());
  EXPECT_FALSE(has(plain, "Histórico desta placa"));
  EXPECT_FALSE(has(plain, "mesmo modelo"));
}

// The code on the page is the one of the "resultados.json" written beside it.
TEST(HistoryHtml, WrittenPageCarriesTheCodeOfItsRecordFile) {
  TempHome home("history_code");
  Report r = with_history(tech_report());
  const fs::path dir = home.dir / "rel";
  const fs::path html = write_reports(r, dir);
  // The expected code is worked out from the stored file, not from r, so the test fails if the
  // page was given the code of a text that differs by a single byte. Twelve digits and two hyphens
  // make 14 characters.
  const std::string code = results_file_code(dir);
  ASSERT_EQ(code.size(), 14u);
  std::ifstream in(html);
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(has(page, "Código de verificação:<br><b>" + code + "</b>"));
  EXPECT_TRUE(has(page, "Histórico desta placa"));
}
