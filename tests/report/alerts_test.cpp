/*
 * Builds small reports by hand and checks what the alert rules, the sensor statistics and the
 * conclusion text make of them. The tests of the alert rules start from bare(), change a few
 * results or fill in samples, call gpu_alerts and compare levels, titles and details with exact
 * Portuguese text, so a reworded message breaks them. Samples are made from time, core
 * temperature, load, clock and fan speed, and the trailing values may be left out. Results are
 * changed in place, but the summary is a stored field, so a test that reads the conclusion after
 * such a change runs summarize first.
 */
#include <gtest/gtest.h>

#include "core/sensor_stats.hpp"
#include "core/util.hpp"
#include "report/findings.hpp"
#include "report/detail.hpp"
#include "report/alerts.hpp"
#include "report_fixtures.hpp"

using namespace orv;
using namespace orv::testing;

namespace {
// A report on an unknown card without samples: only the results speak.
Report bare() {
  // The tests below rely on the order of the results: index 0 is Geometria and index 1 is Compute
  // FP32. Clearing the samples leaves r.summary as it was.
  Report r = tech_report("Placa Genérica");
  r.samples.clear();
  return r;
}
// Comparing the whole list of titles checks count, order and wording in one expectation.
std::vector<std::string> titles(const std::vector<GpuAlert>& a) {
  std::vector<std::string> t;
  for (const auto& x : a) t.push_back(x.titulo);
  return t;
}
// The samples lie at 0, dt, up to (n - 1) * dt, so loaded(40, 1, 1800) ends at 39 s, not 40 s. The
// 60 °C stays under the limits of both fan rules, and the 95% load is enough for the clock rule to
// count the sample.
std::vector<SensorSample> loaded(int n, double dt, double clock) {
  std::vector<SensorSample> out;
  for (int i = 0; i < n; ++i) out.push_back(sample(i * dt, 60, 95, clock));
  return out;
}
}  // namespace

TEST(Runs, OpenGrowCloseAndMinimumLength) {
  // The second value is the temperature, used here as a flag: true at 0, 5 and 10 s, false at 11
  // s, true again at 12, 13 and 30 s.
  std::vector<SensorSample> s = {sample(0, 1), sample(5, 1), sample(10, 1), sample(11, 0),
                                 sample(12, 1), sample(13, 1), sample(30, 1)};
  // The pointers refer into s, so s must not grow or go away while p is in use.
  std::vector<const SensorSample*> p;
  for (const auto& x : s) p.push_back(&x);
  // A sample without a temperature counts as 0 and would close a run.
  auto cond = [](const SensorSample& x) { return x.temp().value_or(0) > 0; };
  auto runs = detail::sensor_runs(p, cond, 10);
  ASSERT_EQ(runs.size(), 2u);
  // A run ends at its last matching sample (10 s), not at the one that breaks it (11 s). It lasts
  // exactly the minimum of 10 s and is kept, so the minimum is inclusive.
  EXPECT_EQ(runs[0], std::make_pair(0.0, 10.0));
  EXPECT_EQ(runs[1], std::make_pair(12.0, 30.0));  // still open at the end
  // The longer run lasts 30 - 12 = 18 s, so a minimum of 18.5 s drops both.
  EXPECT_EQ(detail::sensor_runs(p, cond, 18.5).size(), 0u);
  // Without samples there is no run, even when the minimum length is zero.
  EXPECT_TRUE(detail::sensor_runs({}, cond, 0).empty());
}

TEST(GpuAlerts, WatchdogHangGivesExactlyOneRedAlert) {
  Report r = bare();
  r.results[1].status = ST_FALHOU;
  // The hang is told on the second line of the error and once more in the warnings; both must melt
  // into one alert instead of giving a failure, a hang and a hardware warning.
  r.results[1].erro = "Traceback...\nA GPU/driver deixou de responder por 60 s (travamento).";
  r.results[1].warnings = {"A GPU/driver deixou de responder durante este teste."};
  auto a = gpu_alerts(r);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].nivel, AlertLevel::bad);
  EXPECT_EQ(a[0].titulo, "Travamento ou reinício do driver de vídeo");
  EXPECT_EQ(a[0].detalhe, "Compute FP32: a GPU/driver parou de responder durante o teste.");
}

// The status stays as passed, so the warning text alone has to raise the alert, and it must not be
// listed a second time as a plain hardware warning.
TEST(GpuAlerts, ResetWarningOnAPassedTestIsAHang) {
  Report r = bare();
  r.results[0].warnings = {"Driver reset detectado"};
  EXPECT_EQ(titles(gpu_alerts(r)), std::vector<std::string>{"Travamento ou reinício do driver de vídeo"});
}

TEST(GpuAlerts, SystemEvents) {
  Report r = bare();
  r.results[0].eventos = std::vector<SystemEvent>{
      {"WHEA-Logger", true, "erro de hardware"},      // skipped: WHEA
      {"nvlddmkm", false, "Display driver reset"},    // driver event, not grave: orange
      {"Kernel-Power", true, "desligamento"},         // grave: red
      {"Aplicativo", false, "nada"},                  // neither
  };
  auto a = gpu_alerts(r);
  // The warn alert stands before the bad one, so the list keeps the order of the events and is not
  // sorted with the gravest first. The detail names the source of the event and leaves out its
  // message.
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].nivel, AlertLevel::warn);
  EXPECT_EQ(a[0].detalhe, "Geometria: nvlddmkm.");
  EXPECT_EQ(a[1].nivel, AlertLevel::bad);
  EXPECT_EQ(a[1].detalhe, "Geometria: Kernel-Power.");
}

TEST(GpuAlerts, VerificationErrorsBeforeGpuFailure) {
  Report r = bare();
  r.results[0].status = ST_FALHOU;
  // This error also mentions the VRAM, yet the result gives the verification alert alone. Two
  // alerts in total means the failure rule passes over a result already reported for wrong data.
  r.results[0].erro = "verificação divergente na VRAM";
  // 40 checks with 3 errors and an empty list: the alert takes its numbers from the counters, not
  // from the listed errors.
  r.results[0].verificacao = Verification{40, 3, {}};
  r.results[1].status = ST_FALHOU;
  // The detail shows the last line of the error cut to 160 characters. The words about the VRAM
  // come after 200 letters, so the rule has to search the text before it is cut.
  r.results[1].erro = "linha 1\n" + std::string(200, 'x') + " VRAM corrompida";
  auto a = gpu_alerts(r);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].titulo, "Erros de verificação (dados ou imagem incorretos)");
  EXPECT_EQ(a[0].detalhe,
            "Geometria: 3 erro(s) em 40 verificações; indica instabilidade da GPU ou da memória de vídeo.");
  EXPECT_EQ(a[1].titulo, "Falha do teste relacionada à GPU");
  EXPECT_EQ(a[1].detalhe, "Compute FP32: " + std::string(160, 'x'));
}

// A failed status is not enough for an alert; the error has to concern the card, and a missing
// shader file does not.
TEST(GpuAlerts, FailureNotAboutTheCardGivesNoAlert) {
  Report r = bare();
  r.results[0].status = ST_FALHOU;
  r.results[0].erro = "arquivo de shader não encontrado";
  EXPECT_TRUE(gpu_alerts(r).empty());
}

TEST(GpuAlerts, HardwareWarningsSkipComputerSideOnes) {
  Report r = bare();
  // The second text shares "PCIe" with the first and the third names the hotspot, but both are
  // left out, so the exclusions have to win over the hardware words.
  r.results[0].warnings = {"Erros PCIe detectados (replay)", "Utilização da GPU próxima de 0% no PCIe",
                           "V-Sync ativo: Hotspot", "Temperatura máxima muito alta"};
  auto a = gpu_alerts(r);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].detalhe, "Geometria: Erros PCIe detectados (replay)");
  EXPECT_EQ(a[1].detalhe, "Geometria: Temperatura máxima muito alta");
  EXPECT_EQ(a[0].nivel, AlertLevel::warn);
}

TEST(GpuAlerts, ClockDropNeedsTwentyLoadedSamplesAndFifteenSeconds) {
  Report r = bare();
  // 19 loaded samples with a long deep drop: not enough to judge.
  r.samples = loaded(19, 2, 1800);
  // Samples 5 to 18 lie 2 s apart, so the slow stretch runs from 10 s to 36 s. Its 26 s would be
  // long enough; the count of 19 samples is what stops the rule.
  for (int i = 5; i < 19; ++i) r.samples[i][SensorColumn::clock] = 900;
  EXPECT_TRUE(gpu_alerts(r).empty());

  // 40 loaded samples 1 s apart, 16 s below 75% of typical; idle samples in
  // between do not break the run.
  r.samples = loaded(40, 1, 1800);
  // Seventeen samples, 10 to 26, span 16 s from first to last. 75% of 1800 MHz is 1350 MHz, so
  // 1000 MHz counts as a drop, while the other 23 samples keep the typical clock at 1800 MHz.
  for (int i = 10; i <= 26; ++i) r.samples[i][SensorColumn::clock] = 1000;
  // At 10% load this sample is ignored: its 300 MHz must not become the lowest clock in the text,
  // which says 1000 MHz.
  SensorSample idle = sample(15.5, 50, 10, 300);
  r.samples.push_back(idle);
  auto a = gpu_alerts(r);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].detalhe,
            "O clock do núcleo ficou 16s abaixo de 75% do clock típico (1800 MHz), chegando a 1000 MHz, com a GPU em "
            "carga total.");

  // A 14 s drop is not sustained.
  r.samples = loaded(40, 1, 1800);
  // Fifteen samples, but only 14 s between the first and the last.
  for (int i = 10; i <= 24; ++i) r.samples[i][SensorColumn::clock] = 1000;
  EXPECT_TRUE(gpu_alerts(r).empty());
}

TEST(GpuAlerts, StoppedFanHidesTheSaturatedFanRule) {
  Report r = bare();
  // The fan stands still from 0 to 25 s and runs at 100% from 26 to 100 s. Those 74 s at 90 °C
  // would satisfy the saturated fan rule as well, so a single alert shows that the stopped fan
  // takes precedence.
  for (int i = 0; i <= 100; ++i) r.samples.push_back(sample(i, 90, 99, 1800, i <= 25 ? 0 : 100));
  auto a = gpu_alerts(r);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].nivel, AlertLevel::bad);
  EXPECT_EQ(a[0].detalhe, "Leitura de ventoinha em 0% por 25s com o núcleo acima de 70 °C.");

  r.samples.clear();
  // 86 °C is just over the 85 °C limit of this rule, and 0 to 70 s gives the 1min10s of the text.
  for (int i = 0; i <= 70; ++i) r.samples.push_back(sample(i, 86, 99, 1800, 100));
  a = gpu_alerts(r);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].titulo, "Ventoinha no máximo por longo período");
  EXPECT_EQ(a[0].detalhe, "Ventoinha a 98% ou mais por 1min10s com o núcleo acima de 85 °C; refrigeração no limite.");

  // A cool card with the fan stopped is fine.
  r.samples.clear();
  for (int i = 0; i <= 70; ++i) r.samples.push_back(sample(i, 60, 99, 1800, 0));
  EXPECT_TRUE(gpu_alerts(r).empty());
}

TEST(GpuAlerts, HotspotDifferenceUnderLoad) {
  Report r = bare();
  SensorSample a = sample(0, 60, 95), b = sample(1, 60, 50);
  // The text rounds the difference of 30.4 to 30, while the rule compares the unrounded value.
  a[SensorColumn::hotspot] = 90.4;  // 30.4 over the core under load
  b[SensorColumn::hotspot] = 110;   // not under load
  r.samples = {a, b};
  auto al = gpu_alerts(r);
  ASSERT_EQ(al.size(), 1u);
  EXPECT_EQ(al[0].detalhe,
            "O hotspot ficou até 30 °C acima do núcleo; pode indicar pasta térmica ou contato do dissipador ruins.");
  // Now the difference is exactly 30 °C, which is not above the limit.
  r.samples[0][SensorColumn::hotspot] = 90;
  EXPECT_TRUE(gpu_alerts(r).empty());
}

TEST(GpuAlerts, PerformanceDropBetweenRounds) {
  // From 100 FPS, 85 is a drop of exactly 15% and still accepted; 84 is 16% and gives the alert.
  for (double last : {85.0, 84.0}) {
    Report r = bare();
    TestResult r1 = result("jogo", "Jogo (rodada 1/2)", ST_PASSOU, 0, 10);
    TestResult r2 = result("jogo", "Jogo (rodada 2/2)", ST_PASSOU, 20, 10);
    // The display names differ by round, so the shared base name is what ties both results
    // together and what the alert prints.
    r1.base_nome = r2.base_nome = "Jogo";
    r1.fps = FrameRate{1000, 100, 90, 110, 80, 10, 12};
    r2.fps = FrameRate{1000, last, 80, 90, 70, 10, 12};
    r.results = {r1, r2};
    auto a = gpu_alerts(r);
    if (last == 85) {
      EXPECT_TRUE(a.empty());
    } else {
      ASSERT_EQ(a.size(), 1u);
      EXPECT_EQ(a[0].detalhe, "Jogo: FPS de 100 para 84 (16% menor) entre a primeira e a última rodada.");
    }
  }
}

TEST(GpuAlerts, StutterOnlyInGameScenes) {
  Report r = bare();
  TestResult g = result("jogo_sim", "Simulação de jogo", ST_PASSOU, 0, 10);
  // The second value is the average (60) and the fifth the 1% low (20). The Geometria result below
  // gets the same numbers, so only the kind of test can explain why it stays silent.
  g.fps = FrameRate{600, 60, 10, 90, 20, 16, 50};
  TestResult o = result("geometria", "Geometria", ST_PASSOU, 10, 10);
  o.fps = FrameRate{600, 60, 10, 90, 20, 16, 50};
  r.results = {g, o};
  auto a = gpu_alerts(r);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].detalhe, "Simulação de jogo: 1% low de 20 FPS contra média de 60 FPS.");
}

TEST(GpuAlerts, DuplicatesReducedToTheFirst) {
  Report r = bare();
  // The detail starts with the test's name, so the names must match for the two alerts to be equal
  // and count as duplicates.
  r.results[1].nome = r.results[0].nome;
  r.results[0].erro = r.results[1].erro = "DEVICE_HUNG";
  r.results[0].status = r.results[1].status = ST_FALHOU;
  EXPECT_EQ(gpu_alerts(r).size(), 1u);
}

TEST(GpuAlerts, LinesAndRecordRoundTrip) {
  std::vector<GpuAlert> a = {{AlertLevel::bad, "T1", "d1"}, {AlertLevel::warn, "T2", "d2"}};
  auto lines = gpu_alert_lines(a);
  EXPECT_EQ(lines[0], "ALERTA: T1 — d1");
  EXPECT_EQ(lines[1], "Atenção: T2 — d2");
  Json j = a[1];
  // The level is stored as a word, and comparing the full text also fixes the order of the keys.
  EXPECT_EQ(dump_json(j), R"({"nivel": "warn", "titulo": "T2", "detalhe": "d2"})");
  // The same object is read into twice, so from_json has to overwrite the level and both texts.
  GpuAlert back;
  from_json(j, back);
  EXPECT_EQ(back, a[1]);
  j = a[0];
  EXPECT_EQ(j["nivel"], "bad");
  from_json(j, back);
  EXPECT_EQ(back, a[0]);
}

// The missing value is left out of the average: (40 + 60) / 2 = 50, where counting it as zero
// would give 33.3. A column without values yields no statistics instead of zeros.
TEST(Mma, OverPresentValuesOnly) {
  std::vector<SensorSample> s = {sample(0, 40), sample(1, std::nullopt), sample(2, 60)};
  auto m = column_stats(s, SensorColumn::temp);
  ASSERT_TRUE(m);
  EXPECT_DOUBLE_EQ(m->min, 40);
  EXPECT_DOUBLE_EQ(m->avg, 50);
  EXPECT_DOUBLE_EQ(m->max, 60);
  EXPECT_FALSE(column_stats(s, SensorColumn::fan));
}

TEST(Conclusion, LinesOfAnApprovedSession) {
  Report r = tech_report();
  auto lines = conclusao_linhas(r);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0],
            "Resultado: APROVADO. O equipamento concluiu os testes de estresse sem falhas, sem erros de verificação e "
            "sem eventos de instabilidade.");
  EXPECT_EQ(lines[1], "Testes: 2 segmentos em 2min01s — 2 passaram, 0 falharam.");
  EXPECT_EQ(lines[2], "Temperaturas (mínima a máxima): núcleo 50 a 72 °C (média 61).");
  EXPECT_EQ(lines[3], "Avaliação térmica: todas as temperaturas ficaram dentro da faixa normal do fabricante.");
  EXPECT_TRUE(starts_with(lines[4], "Comportamento da GPU: nenhum comportamento anormal"));
  EXPECT_EQ(lines[5], "Picos registrados: clock do núcleo até 1850 MHz; potência até 150 W; VRAM em uso até 2048 MB.");
  EXPECT_EQ(lines[6], "Integridade: 20 verificações de resultados, 0 erro(s) encontrados.");
  EXPECT_EQ(lines[7], "Testes de software reduzem, mas não eliminam, a possibilidade de falhas futuras.");
  // The single text is just these lines joined, so both forms stay in step.
  EXPECT_EQ(conclusao(r), join(lines, "\n"));
}

TEST(Conclusion, FailuresIgnoredAndNoResults) {
  Report r = bare();
  r.results[0].status = ST_FALHOU;
  // The conclusion quotes the last line that is not blank, trimmed: "falha final".
  r.results[0].erro = "  detalhe\nfalha final  \n";
  r.results[1].status = ST_INTERROMPIDO;
  r.summary = summarize(r.results, r.samples);
  auto lines = conclusao_linhas(r);
  EXPECT_EQ(lines[0].rfind("Resultado: REPROVADO.", 0), 0u);
  EXPECT_EQ(lines[1], "Testes: 2 segmentos em 2min01s — 0 passaram, 1 falharam, 1 ignorados/interrompidos.");
  // The interrupted segment is counted in the line before but is not named as a failure.
  EXPECT_EQ(lines[2], "Falhas: Geometria (falha final).");

  Report empty = bare();
  empty.results.clear();
  empty.summary = summarize(empty.results, empty.samples);
  // With no test run there is nothing to say about the card's behaviour, so the line is dropped
  // instead of reporting that nothing abnormal was seen.
  for (const auto& l : conclusao_linhas(empty)) EXPECT_FALSE(starts_with(l, "Comportamento da GPU")) << l;
}
