#pragma once
// Report file and folder names, the shop's identity and its logo.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "core/json_io.hpp"
#include "core/records.hpp"

namespace orv {

// Text usable in a file name: runs of anything but letters (of any
// alphabet), digits, "_" and "-" become one "_", cut to 40 characters,
// underscores stripped from both ends.
std::string safe_name(const Json& value);
std::string safe_name(std::string_view text);

// "{numero}_{cliente}" from their safe names, or "relatorio".
std::string report_base(const ServiceOrder* os);

// A folder under `parent` named after the order number (or `fallback`, or
// "relatorio_gpu"), with "_2", "_3"... while a non-empty folder of that
// name exists. Not created.
std::filesystem::path unique_folder(const std::filesystem::path& parent, const std::string& numero,
                                    const std::string& fallback = "");

// The report's HTML file in a folder and its base name.
std::pair<std::filesystem::path, std::string> find_report(const std::filesystem::path& folder);

// The shop's identity: built-in placeholders, overridden key by key by the
// hand-edited "empresa" object of ~/.gpu_benchmark_suite/config.json.
Json empresa();
// Contact settings shown in the customer's report.
std::string contato_email();
std::string contato_fone();
std::string whatsapp_url();

// The logo file, looked up beside the executable, beside the report
// module's files and in the current folder.
std::optional<std::filesystem::path> logo_path(const Json* identity = nullptr);
// "data:image/png;base64,..." of the logo, or nullopt.
std::optional<std::string> logo_data_uri(const Json* identity = nullptr);

std::string base64_encode(std::string_view bytes);

}  // namespace orv
