/*
 * Checks the HTML page that build_html makes from a report, mostly by searching for exact pieces
 * of markup. Each page test adapts a fixture report, builds the page and looks for what must and
 * must not be there: the order of the sections, the customer's variant, escaping, missing data,
 * failures, thermal warnings, the logo and the charts. Tests that change results or samples run
 * summarize again where the verdict or the totals depend on them. TempHome gives each of these
 * tests its own directory, and an identity file has to be written there before the page is built.
 */
#include <gtest/gtest.h>

#include "report/report_text.hpp"
#include "report/findings.hpp"
#include "report/html.hpp"
#include "report/naming.hpp"
#include "report/results_json.hpp"
#include "report/verification_code.hpp"
#include "report/thermal.hpp"
#include "report_fixtures.hpp"

using namespace orv;
using namespace orv::testing;

namespace {
// An exact match, so attribute order, spacing and entity spelling all count.
bool has(const std::string& html, const std::string& s) { return html.find(s) != std::string::npos; }
// Position of a text, or npos; used to check section order.
std::size_t at(const std::string& html, const std::string& s) { return html.find(s); }
}  // namespace

TEST(Html, TechnicianPageSectionsInOrder) {
  TempHome home("html_tech");
  Report r = tech_report();
  r.results[0].info = std::vector<std::string>{"Clock reduzido pela proteção térmica"};
  apply_thermal(r);
  std::string h = build_html(r);
  // rfind with position 0 can match at the start alone, so this checks the beginning of the page.
  EXPECT_EQ(h.rfind("<!DOCTYPE html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\">", 0), 0u);
  EXPECT_TRUE(has(h, "<title>Relatório de Testes Executados - OS 2285</title>"));
  EXPECT_TRUE(has(h, "@page{size:A4;margin:12mm}"));
  EXPECT_TRUE(has(h, "<br>Responsável: "));
  // The verification code of this very record, under the issue date.
  const std::string code = verification_code(report_digest(results_json(r)));
  // Twelve digits and two hyphens. The code is derived from r after the page was built, so r must
  // not change between the two, or the codes would differ.
  ASSERT_EQ(code.size(), 14u);
  EXPECT_TRUE(has(h, "<b>N° OS: 2285</b><br>Emissão:<br>15/12/2026<br>Código de verificação:<br><b>" + code +
                         "</b></div>"));
  // The search returns the first place where a text occurs, so a new entry must be something that
  // does not already appear earlier in the page. That is why most entries include their tags.
  const char* order[] = {"<h1>Relatório de Testes Executados</h1>",
                         "<h2>Dados do atendimento</h2>",
                         ">Cliente</td><td>Loja Central</td>",
                         ">Técnico responsável</td><td>Ana Souza</td>",
                         ">Chip gráfico detectado</td><td>NVIDIA GeForce RTX 3060/PCIe/SSE2</td>",
                         "<div class=\"verdict\" style=\"background:var(--ok);color:#fff\">APROVADO</div>",
                         "<b>Conclusão</b>",
                         "<span class=\"l\">segmentos de teste</span>",
                         "<h2>Avaliação térmica</h2>",
                         "<h2>Alertas da GPU</h2>",
                         "<b>Sobre temperatura e redução automática de clock</b>",
                         "<h2>Configuração desta execução</h2>",
                         "<h2>Sistema e chip gráfico</h2>",
                         "<h2>Todos os segmentos executados</h2>",
                         "<h2>Temperatura, uso, clock e potência durante toda a execução</h2>",
                         "<h2>Detalhes de cada segmento</h2>",
                         "<h2>Notas e limitações</h2>",
                         "<div class=\"sign\">",
                         "<div class=\"foot\">"};
  std::size_t last = 0;
  for (const char* s : order) {
    auto p = at(h, s);
    // A missing text has to stop the test here: npos is greater than any position, so it would
    // pass the order check and then make the following ones fail.
    ASSERT_NE(p, std::string::npos) << s;
    EXPECT_GT(p, last) << s;
    last = p;
  }
  // Empty service-order fields are dropped; no rounds: no per-test table.
  EXPECT_FALSE(has(h, ">Número serial<"));
  // The per-test summary is for sessions with rounds; here it would merely repeat the segments.
  EXPECT_FALSE(has(h, "Resumo por teste"));
  // The total of 15 also shows that no other section, such as the history, has put a list into the
  // page.
  EXPECT_EQ(count(h, "<li>"), 8u /* conclusion */ + 7u /* notes */);
  EXPECT_TRUE(has(h, "Assinatura do Técnico Responsável<br>Ana Souza</div><div>Ciente do Cliente<br>Loja Central"));
  EXPECT_TRUE(has(h, " - OS 2285<br>Gerado por Orvalen Teste de Placa de Vídeo v1.0</div>"));
  // The contact line belongs to the customer's page; this one ends with signatures.
  EXPECT_FALSE(has(h, "Dúvidas sobre este relatório?"));
  // One line apart from the stylesheet and the texts.
  EXPECT_EQ(h.find('\n', h.find("</style>")), std::string::npos);
  // Thermal table row with the chip and the source label.
  EXPECT_TRUE(has(h, "<td>até 85 °C</td><td>93 °C<br><span class=\"mut\" style=\"font-size:11px\">" +
                         std::string(SRC_NV) + "</span></td>"));
  EXPECT_TRUE(has(h, "<span class=\"tchip ok\">OK</span>"));
  // Charts: session temperature, load, clock, power, plus the segment's
  // own series and per-segment temperature; each drawn for the screen and
  // again, narrower, for paper.
  EXPECT_EQ(count(h, "<div class=\"scr\"><svg viewBox=\"0 0 860 230\""), 4u + 1u + 2u);
  // Seven charts again: four for the session, one for the segment's own series and a temperature
  // chart for each of the two segments.
  EXPECT_EQ(count(h, "<div class=\"prt\"><svg viewBox=\"0 0 440 120\""), 4u + 1u + 2u);
  // The total of 14 leaves no chart outside the screen and print wrappers, where it would show up
  // on both.
  EXPECT_EQ(count(h, "<svg "), 2 * (4u + 1u + 2u));
  EXPECT_TRUE(has(h, "<h3 style=\"margin-top:12px\">FPS ao longo do teste</h3>"));
  EXPECT_TRUE(has(h, "<h3 style=\"margin-top:12px\">Temperatura durante o teste</h3>"));
  // Segment rows and details.
  EXPECT_TRUE(has(h, "<td>60.5 / 55.1 / 65.2</td><td>50.3</td><td>50 / 60 / 70</td><td>1800</td><td>150</td>"
                     "<td>12/0</td>"));
  EXPECT_TRUE(has(h, ">Frame time p99</td><td>20.25 ms</td>"));
  EXPECT_TRUE(has(h, ">Verificações de integridade</td><td>12 realizadas, 0 com erro</td>"));
  EXPECT_TRUE(has(h, ">Potência W</td><td>100.0 / 150.5 / 180.0</td>"));
  EXPECT_TRUE(has(h, "Início: 1min01s após abrir o app — duração: 1min00s"));
}

TEST(Html, ClientModeUsesContactDataAndDropsTechnicianParts) {
  TempHome home("html_client");
  // The identity file names another e-mail and phone number. The customer's page must ignore them,
  // which the two negative checks below confirm.
  home.write_identity(R"({"empresa": {"email": "loja@override.test", "fone": "(11) 1111-1111"}})");
  Report r = client_report();
  std::string h = build_html(r);
  EXPECT_TRUE(has(h, "<title>Relatório de Testes Executados</title>"));
  EXPECT_FALSE(has(h, "Responsável:"));
  EXPECT_FALSE(has(h, "class=\"sign\""));
  EXPECT_FALSE(has(h, "N° OS"));
  EXPECT_FALSE(has(h, "loja@override.test"));
  EXPECT_FALSE(has(h, "(11) 1111-1111"));
  // The expected contact data comes from the same functions as the program's, so a changed address
  // does not break the test.
  const std::string mail = contato_email(), fone = contato_fone();
  EXPECT_TRUE(has(h, "E-mail: " + mail + " - Fone: " + fone));
  EXPECT_TRUE(has(h, "<h2>Dados do teste</h2>"));
  // The customer sees the plain card name; the technician's page keeps the full renderer string
  // with "/PCIe/SSE2".
  EXPECT_TRUE(has(h, ">Placa de vídeo</td><td>NVIDIA GeForce RTX 3060</td>"));
  EXPECT_TRUE(has(h, ">Duração dos testes</td><td>10min</td>"));
  EXPECT_TRUE(has(h, "<b>Dúvidas sobre este relatório?</b> Fale com a Orvalen pelo <a href=\""));
  EXPECT_TRUE(has(h, "\">WhatsApp " + fone + "</a> ou pelo e-mail <a href=\"mailto:" + mail + "\">" + mail + "</a>."));
  EXPECT_TRUE(has(h, "<div class=\"foot\">"));
  EXPECT_TRUE(has(h, " - " + mail + " - " + fone + "<br>Gerado por"));
  // Six notes: the one about external tools is the technician's.
  EXPECT_FALSE(has(h, "\"informada\""));
}

TEST(Html, RecordTextsAreEscaped) {
  TempHome home("html_escape");
  Report r = tech_report();
  r.meta.os.cliente = "Zé <script>alert('x')</script> & \"filhos\"";
  // Line breaks in the remarks become <br>, while those in an error text stay as they are inside
  // its own block.
  r.meta.os.obs = "linha 1\nlinha <2>";
  r.meta.observacao = "Relatório refeito após falha & recuperação";
  r.results[0].nome = "Geo<b>metria</b>";
  r.results[0].erro = "falha <grave>\nsegunda linha";
  r.results[0].warnings = {"aviso \"citado\""};
  // The message has 400 letters and the page shows the first 300. The expected text closes the
  // paragraph right after them, so a longer cut would fail.
  r.results[0].eventos = std::vector<SystemEvent>{{"Tipo<1>", false, std::string(400, 'e')}};
  // Metric names come from the record just like their values, so both sides of the table need
  // escaping.
  r.results[0].metrics["<chave>"] = "<valor>";
  r.system.sistema["Processador"] = "Intel® Core™ i7 & <co>";
  std::string h = build_html(r);
  // These negative checks catch a place that prints the raw text even if another place escapes it
  // correctly.
  EXPECT_FALSE(has(h, "<script>"));
  EXPECT_FALSE(has(h, "<grave>"));
  EXPECT_FALSE(has(h, "<chave>"));
  EXPECT_TRUE(has(h, "Zé &lt;script&gt;alert(&#x27;x&#x27;)&lt;/script&gt; &amp; &quot;filhos&quot;"));
  EXPECT_TRUE(has(h, "<b>Observações do técnico:</b><br>linha 1<br>linha &lt;2&gt;</div>"));
  EXPECT_TRUE(has(h, "<p class=\"warn\">⚠ Relatório refeito após falha &amp; recuperação</p>"));
  EXPECT_TRUE(has(h, "1. Geo&lt;b&gt;metria&lt;/b&gt; <span class=\"badge PASSOU\">"));
  EXPECT_TRUE(has(h, "<div class=\"err\">falha &lt;grave&gt;\nsegunda linha</div>"));
  EXPECT_TRUE(has(h, "<p class=\"warn\">⚠ aviso &quot;citado&quot;</p>"));
  EXPECT_TRUE(has(h, "⚠ Evento do sistema: Tipo&lt;1&gt; — " + std::string(300, 'e') + "</p>"));
  EXPECT_TRUE(has(h, ">&lt;chave&gt;</td><td>&lt;valor&gt;</td>"));
  // Only the markup characters are replaced; ® and ™ stay as they are because the page is declared
  // as UTF-8.
  EXPECT_TRUE(has(h, "Intel® Core™ i7 &amp; &lt;co&gt;"));
}

TEST(Html, ReducedPageWithoutSamplesOrResults) {
  TempHome home("html_reduced");
  Report r = tech_report();
  r.samples.clear();
  // An empty service order must also remove its number from the title and the footer, not just the
  // table rows.
  r.meta.os = ServiceOrder{};
  r.meta.config = Json::object();
  // Takes away the optional parts of the results, so the page has to cope with missing values and
  // not with zeros.
  for (auto& res : r.results) {
    res.fps.reset();
    res.sensors.reset();
    res.verificacao.reset();
    res.series.clear();
  }
  r.summary = summarize(r.results, r.samples);
  std::string h = build_html(r);
  EXPECT_TRUE(has(h, "<p class=\"mut\">Leitura de temperatura não disponível nesta execução.</p>"));
  // Without samples and series there is nothing to draw, so not even an empty chart frame may
  // remain.
  EXPECT_FALSE(has(h, "<svg"));
  EXPECT_FALSE(has(h, "hotspot máximo"));
  EXPECT_FALSE(has(h, "Avaliação térmica</h2>"));
  EXPECT_FALSE(has(h, "Configuração desta execução"));
  EXPECT_FALSE(has(h, "Sensores durante o teste"));
  // Six dashes stand for FPS, 1% low, temperature, clock, power and checks. The cells stay so that
  // the columns keep their places.
  EXPECT_TRUE(has(h, "<td>—</td><td>—</td><td>—</td><td>—</td><td>—</td><td>—</td></tr>"));
  EXPECT_TRUE(has(h, "<span class=\"v\">—</span><span class=\"l\">temperatura máxima (núcleo)</span>"));
  EXPECT_FALSE(has(h, " - OS "));

  r.results.clear();
  r.summary = summarize(r.results, r.samples);
  h = build_html(r);
  // No result means no failure, so the verdict stays APROVADO; the heading of the segment list
  // remains as well.
  EXPECT_TRUE(has(h, "<div class=\"verdict\" style=\"background:var(--ok);color:#fff\">APROVADO</div>"));
  EXPECT_TRUE(has(h, "<h2>Todos os segmentos executados</h2>"));
  EXPECT_FALSE(has(h, "Comportamento da GPU"));
  EXPECT_TRUE(has(h, "</html>"));
}

TEST(Html, OnlyMemoryTemperatureAndHotspotCards) {
  TempHome home("html_mem");
  Report r = tech_report();
  // Removes the core temperature and leaves the memory's as the only one. The summary is not
  // rebuilt, so the memory card has to take its value from these samples.
  for (auto& s : r.samples) {
    s[SensorColumn::temp] = std::nullopt;
    s[SensorColumn::mtemp] = 70.4;
  }
  std::string h = build_html(r);
  EXPECT_TRUE(has(h, "Leitura de temperatura não disponível nesta execução."));
  // The notice about the missing core temperature does not suppress the memory chart; the two are
  // decided separately.
  EXPECT_TRUE(has(h, "<h3 style=\"margin-top:14px\">Temperatura da memória</h3><div class=\"scr\"><svg"));
  // 70.4 is shown as a whole number.
  EXPECT_TRUE(has(h, "<span class=\"v\">70 °C</span><span class=\"l\">temperatura máxima da memória</span>"));
  EXPECT_FALSE(has(h, "hotspot máximo"));
}

TEST(Html, FailureWithVerificationErrorsHangRoundsAndAlerts) {
  TempHome home("html_fail");
  Report r = tech_report();
  // a refers to an element of r.results. The push_back further down may move the elements, so a
  // must not be used after it.
  TestResult& a = r.results[0];
  a.status = ST_FALHOU;
  a.erro = "Traceback\nA GPU/driver deixou de responder por 60 s";
  a.warnings = {"A GPU/driver deixou de responder durante este teste."};
  Verification v{100, 40, {}};
  // Time, text, temperature and clock of each error; the clock is left empty and must show as a
  // dash.
  for (int i = 0; i < 40; ++i) v.lista.push_back({double(i), "bloco " + std::to_string(i), 80, std::nullopt});
  a.verificacao = v;
  // The copy keeps the base name of the first Compute FP32 result, so the summary table can count
  // both as two rounds of one test.
  TestResult round2 = r.results[1];
  round2.nome = "Compute FP32 (rodada 2/2)";
  round2.inicio = 130;
  r.results.push_back(round2);
  r.summary = summarize(r.results, r.samples);
  apply_thermal(r);
  std::string h = build_html(r);
  EXPECT_TRUE(has(h, "<div class=\"verdict\" style=\"background:var(--bad);color:#fff\">REPROVADO</div>"));
  // 25 of the 40 verification errors.
  EXPECT_TRUE(has(h, "<td>24s</td><td>bloco 24</td><td>80 °C</td><td>—</td>"));
  // Errors are numbered from 0, so blocks 0 to 24 are the 25 rows shown and block 25 is the first
  // one dropped.
  EXPECT_FALSE(has(h, "<td>bloco 25</td>"));
  EXPECT_TRUE(has(h, "<h2>Resumo por teste (todas as rodadas)</h2>"));
  EXPECT_TRUE(has(h, "<td>Compute FP32</td><td><span class=\"badge PASSOU\">PASSOU</span></td><td>2</td>"));
  EXPECT_TRUE(has(h, "<span class=\"tchip bad\">VERMELHO</span></td><td><b>Travamento ou reinício do driver de "
                     "vídeo</b></td>"));
  EXPECT_TRUE(has(h, "<b>Erros de verificação (dados ou imagem incorretos)</b>"));
  // The card gives the full count of 40, not the number of rows in the shortened table.
  EXPECT_TRUE(has(h, "<span class=\"v\" style=\"color:var(--bad)\">40</span><span class=\"l\">erros de verificação"));
}

TEST(Html, ThermalWarningLinesListAtMostSixTests) {
  TempHome home("html_thermal");
  Report r = tech_report("NVIDIA GeForce RTX 2080");  // limit 88, green to 80
  r.results.clear();
  for (int i = 0; i < 8; ++i) {
    TestResult t = result("t" + std::to_string(i), "T" + std::to_string(i), ST_PASSOU, i * 10, 10);
    // The maxima run from 81 to 88 °C, so all eight tests lie above the green range and compete
    // for the six places.
    t.sensors = stats(60, 70, 81 + i);
    r.results.push_back(t);
  }
  // 87 °C lies between the green range and the limit, which makes the session's row a warning and
  // not a failure.
  r.samples.push_back(sample(500, 87));
  r.summary = summarize(r.results, r.samples);
  std::string h = build_html(r);
  // The first six tests are taken in the order they ran, not the hottest: T6 and T7 reached 87 and
  // 88 °C and are left out.
  EXPECT_TRUE(has(h, "<p class=\"warn\">⚠ Núcleo / borda: acima de 80 °C em T0 (81 °C); T1 (82 °C); T2 (83 °C); T3 "
                     "(84 °C); T4 (85 °C); T5 (86 °C).</p>"));
  EXPECT_TRUE(has(h, "<span class=\"tchip warn\">ATENÇÃO</span>"));

  // warn without any test above the green range: no extra line.
  for (auto& t : r.results) t.sensors.reset();
  // The sample at 87 °C still gives the warning, but no test can be blamed for it, so the line
  // must disappear instead of ending in an empty list.
  h = build_html(r);
  EXPECT_FALSE(has(h, "acima de 80 °C em"));
}

TEST(KvTableAndSensorCell, Formats) {
  Json m = Json::object();
  m["a"] = 1;
  m["b"] = 2.5;
  // A null value is printed as a dash, and numbers keep their own form: 1 without decimals, 2.5
  // with one.
  m["c"] = nullptr;
  EXPECT_EQ(kv_table(m),
            "<table><tr><td class=\"mut\" style=\"width:46%\">a</td><td>1</td></tr><tr><td class=\"mut\" "
            "style=\"width:46%\">b</td><td>2.5</td></tr><tr><td class=\"mut\" style=\"width:46%\">c</td><td>—</td></tr>"
            "</table>");
  SensorStats s = stats(50.04, 60.55, 70.96);
  // The order is minimum, average, maximum, rounded to whole numbers unless told otherwise: 60.55
  // becomes 61 and 70.96 becomes 71.
  EXPECT_EQ(sensor_cell(s, SensorColumn::temp), "50 / 61 / 71");
  // With one decimal 60.55 gives 60.5, not 60.6, because the nearest double lies slightly below
  // 60.55. The unit is added once, after the last number.
  EXPECT_EQ(sensor_cell(s, SensorColumn::temp, 1, " °C"), "50.0 / 60.5 / 71.0 °C");
  // A column without statistics gives one dash for the whole cell, and so does a missing set of
  // sensors.
  EXPECT_EQ(sensor_cell(s, SensorColumn::fan), "—");
  EXPECT_EQ(sensor_cell(std::nullopt, SensorColumn::temp), "—");
}

TEST(Html, LogoEmbeddedAsDataUri) {
  TempHome home("html_logo");
  write_logo(home.dir / "marca.png");
  home.write_identity(R"({"empresa": {"logo": ")" + (home.dir / "marca.png").string() + R"("}})");
  std::string h = build_html(tech_report());
  // The image travels inside the page, so the report still shows its logo when the file is moved
  // or sent alone.
  EXPECT_TRUE(has(h, "<div class=\"hdr\"><img src=\"data:image/png;base64,iVBORw0KGgo"));
  EXPECT_TRUE(has(h, "\" alt=\"logo\"><div class=\"co\">"));
}

TEST(Html, SoftwareRendererNoticeBelowTheVerdictInBothModes) {
  TempHome home("html_swr");
  for (const char* modo : {"tecnico", "cliente"}) {
    SCOPED_TRACE(modo);
    Report r = tech_report();
    r.meta.modo = modo;
    // Built before the notice is set, as proof that an ordinary report carries no trace of it.
    std::string plain = build_html(r);
    EXPECT_FALSE(has(plain, "sw-render"));
    // The blank line splits the notice into two paragraphs, the first of them bold. The quotes and
    // <x> stand for a driver name that needs escaping.
    r.meta.renderizacao_software =
        "Renderização por software: a placa de vídeo não foi testada. O OpenGL abriu em \"llvmpipe <x>\".\n\n"
        "O que fazer: instale ou repare o driver da placa de vídeo.";
    std::string h = build_html(r);
    const auto notice = at(h, "<p style=\"margin:0 0 6px\"><b>⚠ Renderização por software: a placa de vídeo não "
                              "foi testada. O OpenGL abriu em &quot;llvmpipe &lt;x&gt;&quot;.</b></p>");
    ASSERT_NE(notice, std::string::npos);
    // If the verdict were missing, its position would be npos and this check would fail too.
    EXPECT_LT(at(h, "<div class=\"verdict\""), notice);
    EXPECT_TRUE(has(h, "<p style=\"margin:0\">O que fazer: instale ou repare o driver da placa de vídeo.</p>"));
  }
}

// A long session's curve: the screen's chart keeps at most 700 points,
// the paper's copy (half as wide) at most 380, and a point without a value
// (NaN read back from a file) is left out of both rather than spoiling
// its neighbours.
TEST(Html, PrintedChartsCarryFewerPoints) {
  TempHome home("html_print_points");
  Report r = tech_report();
  // Keeps one segment so that the page is smaller; the session's own temperature chart is the one
  // measured below.
  r.results.resize(1);
  r.samples.clear();
  // 3000 samples at 0.5 s are well above both limits, so both copies have to be thinned. Only the
  // temperature is set, which makes its chart the first in the page.
  for (int i = 0; i < 3000; ++i) r.samples.push_back(sample(i * 0.5, 50 + i % 7));
  // NaN is a value, not an empty reading, so a check for presence alone would let it through to
  // the drawing code.
  r.samples[10][SensorColumn::temp] = std::nan("");
  r.summary = summarize(r.results, r.samples);
  const std::string h = build_html(r);
  // Finds the first curve after the marker and counts its commas, one for each "x,y" pair. The 18
  // is the length of the searched text, so the second search starts inside the quotes. A missing
  // curve counts as 0 points.
  auto points_after = [&](const std::string& marker) {
    const auto start = h.find("<polyline points=\"", h.find(marker));
    if (start == std::string::npos) return std::size_t{0};
    const auto end = h.find('"', start + 18);
    return count(h.substr(start, end - start), ",");
  };
  const std::size_t screen = points_after("<div class=\"scr\"><svg"), paper = points_after("<div class=\"prt\"><svg");
  EXPECT_LE(screen, 700u);
  EXPECT_LE(paper, 380u);
  EXPECT_LT(paper, screen);
  // The lower bound, half of 380, keeps the paper's curve from being thinned too far and also
  // fails when no curve was found.
  EXPECT_GT(paper, 190u);
  EXPECT_FALSE(has(h, "nan"));
}
