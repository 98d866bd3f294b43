/*
 * Turns a session's record into findings, a verdict and the conclusion sentences. The sample
 * statistics are computed first and feed both the thermal assessment and the GPU alerts. Those two
 * are then stored in the summary and may lower its verdict, and the conclusion reads that summary
 * together with the same findings. The thermal step therefore has to run before the sentences are
 * built, or they state the verdict as it was before.
 */
#include "report/findings.hpp"

#include <fmt/format.h>

#include "core/format.hpp"
#include "core/util.hpp"
#include "report/report_text.hpp"

namespace orv {
namespace {

std::string list_end(std::string text) {
  text += ".";
  return text;
}

// Three verdicts are matched by name and any other text falls through to the approved sentence, so
// a new verdict needs its own branch here.
std::string verdict_line(const std::string& veredito) {
  if (veredito == V_REPROVADO)
    return "Resultado: REPROVADO. Foram detectadas falhas durante os testes; o equipamento apresentou "
           "instabilidade ou erro e não deve ser liberado sem nova análise.";
  if (veredito == V_INCOMPLETO)
    return "Resultado: INCOMPLETO. A bateria de testes não foi concluída; os resultados abaixo são parciais.";
  if (veredito == V_APROVADO_OBS)
    return "Resultado: APROVADO COM OBSERVAÇÕES. O equipamento concluiu os testes sem falhas nem erros de "
           "verificação; há observações técnicas descritas nos detalhes.";
  return "Resultado: APROVADO. O equipamento concluiu os testes de estresse sem falhas, sem erros de "
         "verificação e sem eventos de instabilidade.";
}

std::string failures_line(const Report& report) {
  std::vector<std::string> fails;
  for (const auto& r : report.results) {
    if (r.status != ST_FALHOU) continue;
    // At most eight failures are listed. The check sits after the status filter, so passed tests
    // don't use up places, and a ninth failure is left out without a mark.
    if (fails.size() == 8) break;
    std::string item = r.nome;
    std::string err = r.erro ? trim(*r.erro) : std::string();
    // Only the last line of the error text is quoted, cut to 140 characters, which keeps a
    // multi-line error from flooding the sentence.
    if (!err.empty()) item += " (" + cut_chars(last_line(err), 140) + ")";
    fails.push_back(std::move(item));
  }
  return fails.empty() ? std::string() : list_end("Falhas: " + join(fails, "; "));
}

std::string temperatures_line(const SessionSamples& samples) {
  std::vector<std::string> temps;
  // A column without statistics is skipped. If all three are missing the result is an empty
  // string, which the caller takes as "no line".
  for (auto [name, column] : {std::pair{"núcleo", SensorColumn::temp}, {"hotspot", SensorColumn::hotspot},
                              {"memória", SensorColumn::mtemp}})
    if (const auto& m = samples[column])
      temps.push_back(fmt::format("{} {:.0f} a {:.0f} {} (média {:.0f})", name, m->min, m->max, column_unit(column),
                                  m->avg));
  return temps.empty() ? std::string() : list_end("Temperaturas (mínima a máxima): " + join(temps, "; "));
}

std::string peaks_line(const SessionSamples& samples) {
  std::vector<std::string> peaks;
  for (auto [what, column] : {std::pair{"clock do núcleo", SensorColumn::clock}, {"potência", SensorColumn::power},
                              {"VRAM em uso", SensorColumn::mem_mb}})
    if (const auto& m = samples[column]) peaks.push_back(fmt::format("{} até {:.0f} {}", what, m->max, column_unit(column)));
  return peaks.empty() ? std::string() : list_end("Picos registrados: " + join(peaks, "; "));
}

}  // namespace

ReportFindings report_findings(const Report& report) {
  SessionSamples samples(report.samples);
  auto thermal = thermal_assess(report, samples);
  auto alerts = gpu_alerts(report, samples);
  // The samples are moved out only here, after both assessments have read them; moving them
  // earlier would leave those with an emptied object.
  return {std::move(samples), std::move(thermal), std::move(alerts)};
}

void apply_thermal(Report& report) { apply_thermal(report, report_findings(report)); }

void apply_thermal(Report& report, const ReportFindings& findings) {
  const auto& items = findings.thermal;
  const auto& alerts = findings.alerts;
  const ThermalLevel worst = thermal_worst(items);
  // No thermal assessment is stored as null, which keeps it distinct from an assessment whose item
  // list is empty.
  if (items) {
    Json itens = Json::array();
    for (const auto& it : *items) itens.push_back(it);
    report.summary.termico = Json{{"status", std::string(thermal_level_text(worst))}, {"itens", std::move(itens)}};
  } else {
    report.summary.termico = Json(nullptr);
  }
  Json list = Json::array();
  for (const auto& a : alerts) list.push_back(a);
  report.summary.alertas_gpu = std::move(list);
  // One alert of either level is enough, and so is any worst thermal level other than ok. Once
  // lowered, the verdict no longer equals V_APROVADO, so repeating the step leaves it alone.
  if (report.summary.veredito == V_APROVADO && (!alerts.empty() || worst != ThermalLevel::ok))
    report.summary.veredito = V_APROVADO_OBS;
}

std::optional<ReportFindings> finish_report(Report& report) {
  // The copy is taken before anything can throw, because apply_thermal writes the summary in
  // stages: a failure between them would otherwise leave the thermal part stored without the
  // alerts.
  Summary before = report.summary;
  try {
    ReportFindings findings = report_findings(report);
    apply_thermal(report, findings);
    return findings;
  } catch (...) {
    report.summary = std::move(before);
    return std::nullopt;
  }
}

std::vector<std::string> conclusao_linhas(const Report& report) {
  // Works the findings out again from the record. A caller that already holds them should pass
  // them to the other overload.
  return conclusao_linhas(report, report_findings(report));
}

std::vector<std::string> conclusao_linhas(const Report& report, const ReportFindings& findings) {
  const Summary& s = report.summary;
  const auto& items = findings.thermal;
  std::vector<std::string> out;
  out.push_back(verdict_line(s.veredito));
  out.push_back(fmt::format("Testes: {} segmentos em {} — {} passaram, {} falharam", s.total,
                            format_duration(s.duracao), s.passou, s.falhou) +
                (s.ignorado > 0 ? fmt::format(", {} ignorados/interrompidos.", s.ignorado) : std::string(".")));
  if (auto line = failures_line(report); !line.empty()) out.push_back(std::move(line));
  if (auto line = temperatures_line(findings.samples); !line.empty()) out.push_back(std::move(line));
  // Without thermal items nothing is said about temperature limits, not even the "all normal"
  // sentence, since nothing was assessed.
  if (items) {
    for (auto& l : thermal_lines(items)) out.push_back(std::move(l));
    if (thermal_worst(items) == ThermalLevel::ok)
      out.push_back("Avaliação térmica: todas as temperaturas ficaram dentro da faixa normal do fabricante.");
  }
  if (!findings.alerts.empty()) {
    // The "nothing abnormal" sentence below needs both no alerts and at least one test result, so
    // a session that ran nothing doesn't claim good behaviour.
    for (auto& l : gpu_alert_lines(findings.alerts)) out.push_back(std::move(l));
  } else if (!report.results.empty()) {
    out.push_back("Comportamento da GPU: nenhum comportamento anormal detectado (sem travamentos, erros de "
                  "verificação, quedas de clock ou problemas de refrigeração).");
  }
  if (auto line = peaks_line(findings.samples); !line.empty()) out.push_back(std::move(line));
  // With no checks made, "0 errors" would read as a pass, so the line is left out.
  if (s.checks > 0)
    out.push_back(fmt::format("Integridade: {} verificações de resultados, {} erro(s) encontrados.", s.checks,
                              s.erros_verif));
  out.push_back("Testes de software reduzem, mas não eliminam, a possibilidade de falhas futuras.");
  return out;
}

std::string conclusao(const Report& report) { return join(conclusao_linhas(report), "\n"); }

}  // namespace orv
