#pragma once
// The report folder's files: "{base}.html", "resultados.json",
// "resultados.csv" and "sensores.csv".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.hpp"
#include "report/report_view.hpp"

namespace orv {

// Base name of the report files: `arquivo` of meta, "relatorio" when empty.
// A name that would leave the folder (a path separator, "." or "..") is
// reduced to its safe form.
std::string report_file_base(const Report& report);

// A report's page as written, and the view it was drawn from: the PDF is
// drawn from the same view.
struct WrittenReport {
  std::filesystem::path html;
  ReportView view;  // points into the record
};

// Writes the four files of a finished record (finish_report has decided
// its verdict, thermal step included, and gave `findings`; without them
// they are made here), each from the same findings and the one view: to
// temporaries first, forced to the disk, renamed into place only when all
// were written, and the folder forced after the renames, so a power cut
// leaves one whole report or the other. Throws std::runtime_error with a
// Portuguese message naming the folder and the reason when the folder
// cannot be created or a file cannot be written; when writing failed (a
// full disk, a file held open) the previous report stays as it was. Only a
// rename refused after the writes succeeded (which the checks beforehand
// make unlikely) could leave some files of each report.
WrittenReport write_report_files(const Report& finished, std::optional<ReportFindings> findings,
                                 const std::filesystem::path& outdir);
// finish_report on the record, then its files; the HTML path.
std::filesystem::path write_reports(Report& report, const std::filesystem::path& outdir);

// A folder chosen again for a new session (the console's --output) that
// still holds an earlier session's files. `moved_to` is the subfolder
// "sessao_anterior_{stamp}" they were moved into; `error` says why they
// could not be (the folder is then left as it was, as far as possible).
struct PreviousSession {
  std::optional<std::filesystem::path> moved_to;
  std::optional<std::string> error;
};
// Moves the files of an earlier session out of the way, so that no reader
// ever takes them for this session's: the configuration, the event log,
// the live sensor file, the four report files and the PDF (named after the
// earlier record's base). Other files of the folder stay. Nothing to move
// gives an empty result.
PreviousSession set_aside_previous_session(const std::filesystem::path& folder, const std::string& stamp);

// One CSV field of the report's dialect: quoted only when it holds ";", a
// double quote, CR or LF, inner quotes doubled.
std::string csv_field(std::string_view text);
// A whole record: fields joined by ";", ended by CR LF.
std::string csv_row(const std::vector<std::string>& fields);

// The two tables, byte-order mark included.
std::string results_csv(const Report& report);
std::string sensors_csv(const Report& report);

}  // namespace orv
