#pragma once
// The console front end: lists, validation, the session configuration and
// the header lines, then the session run.
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/records.hpp"
#include "app/cli.hpp"
#include "intake/os_intake.hpp"

namespace orv {

// What the console front end takes from the machine; the defaults are the
// real ones (tests substitute their own).
struct ConsoleDeps {
  std::function<std::vector<GpuEntry>()> list_gpus;
  std::function<std::string()> import_error;
  std::function<OsImport(const std::string&)> parse_os_pdf;
  std::function<std::string()> time_stamp;
  std::function<std::filesystem::path()> current_dir;
  std::function<int(const SessionConfig&, const CliOptions&)> run;
};
ConsoleDeps default_console_deps();

// Output of --list.
std::string list_text(const Json& tools);

// The first unknown id of --only, --skip or --external as its message, or
// nullopt when every id is known.
std::optional<std::string> check_ids(const CliOptions& o, const Json& tools);

// Catalogue tests in catalogue order, filtered by --only and --skip, then
// one "ext:" item per --external id; every weight 1.0.
std::vector<SelectionItem> build_selection(const CliOptions& o);

// The --os-pdf record (when given), overlaid by the non-empty text options.
// With `notes`, what the technician should know about the PDF's reading (a
// file that could not be read, no text, fields left empty) is added there,
// one line each.
ServiceOrder build_service_order(const CliOptions& o, const std::function<OsImport(const std::string&)>& parse_pdf,
                                 std::vector<std::string>* notes = nullptr);

// The session configuration of a console run.
SessionConfig build_session_config(const CliOptions& o, const std::vector<GpuEntry>& gpus,
                                   const std::optional<GpuEntry>& target, const ServiceOrder& os,
                                   const Json& tools, const std::string& output);

// Steps of the console front end after parsing; gives the exit status.
int console_main(const CliOptions& o, std::ostream& out, std::ostream& err, const ConsoleDeps& deps);

}  // namespace orv
