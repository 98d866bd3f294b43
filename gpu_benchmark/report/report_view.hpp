#pragma once
// Everything a report shows, derived once from a finished report record:
// the HTML page and the simplified PDF both read it, so a rule changed in
// one place changes every output alike. It knows no format.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_io.hpp"
#include "core/records.hpp"
#include "core/sensor_columns.hpp"
#include "core/vram_errors.hpp"
#include "report/findings.hpp"
#include "report/history_view.hpp"
#include "report/summary.hpp"

namespace orv {

// What one segment's box shows besides the result itself.
struct SegmentView {
  const TestResult* result = nullptr;
  std::size_t position = 0;  // from 1
  LabelMap resultados = Json::object();  // metrics, then frame and verification figures
  LabelMap sensores = Json::object();    // empty without sensor samples
  Series temperatura;                    // core temperature during the segment, t from its start
  std::string detector_proof;            // whether its detector caught the planted fault; may be empty
  std::optional<VramErrorSummary> vram_errors;  // the VRAM test's errors, when it found any
  std::vector<std::string> vram_reading;         // what they indicate; empty without any
};

// The view of one report. It points into the record it was made from (the
// segments' results, the findings' samples), so the record must outlive it
// and stay where it is.
struct ReportView {
  const Report* report = nullptr;
  bool client = false;

  // Identity as printed: in client mode the contact e-mail and phone.
  Json identity = Json::object();
  std::string shop_name, cnpj, endereco, email, fone, responsavel;
  std::string numero;   // service-order number, trimmed; may be empty
  std::string emissao;  // date part of `data`

  // The data section: heading and its non-empty rows.
  std::string data_heading;
  std::vector<std::pair<std::string, std::string>> data_rows;
  std::string signer;  // technician who signs: the order's, else the shop's
  std::string app_name;

  Summary summary;
  ReportFindings findings;
  std::vector<std::string> conclusions;
  bool any_info = false;  // some result carries informative notes

  std::vector<AggregateRow> aggregate;
  HistoryView history;
  // The verification code of the "resultados.json" this report goes with.
  std::string codigo;
  // The session-wide curves of SESSION_CURVES (t, value), the other
  // columns empty.
  PerColumn<Series> session;
  std::vector<SegmentView> segments;
};

// The columns drawn over the whole session.
inline constexpr std::array<SensorColumn, 6> SESSION_CURVES = {SensorColumn::temp, SensorColumn::hotspot,
                                                               SensorColumn::mtemp, SensorColumn::util,
                                                               SensorColumn::clock, SensorColumn::power};

// The view of a finished record. `findings` as finish_report gave them
// (made here when the caller has none); `codigo` when the caller knows the
// bytes of the record's "resultados.json", else the code of the record as
// write_reports would store it.
ReportView make_report_view(const Report& report, std::optional<ReportFindings> findings = std::nullopt,
                            std::optional<std::string> codigo = std::nullopt);

// The label of a column's row in a segment's "Sensores durante o teste"
// block ("Temperatura °C (mín/méd/máx)"); for the columns of KEYS.
std::string sensor_row_label(SensorColumn column);

// Average of one sensor during a segment, as its stats recorded it.
std::optional<double> segment_avg(const TestResult& result, SensorColumn column);

}  // namespace orv
