// The report builder fed with a results record read from a file (a report
// folder rebuilt after a crash, or handed in by a user): the page, the two
// CSV files and "resultados.json" written again. The fast JSON writer must
// give the same text as the document tree.
#include <cstdint>
#include <string_view>

#include "core/json_io.hpp"
#include "fuzz_support.hpp"
#include "report/html.hpp"
#include "report/report_files.hpp"
#include "report/results_json.hpp"
#include "report/findings.hpp"

using namespace orv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto j = try_parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!j || !j->is_object()) return 0;
  Report r;
  try {
    r = j->get<Report>();
  } catch (const std::exception&) {
    return 0;
  }
  fuzz::ignore_errors([&] { apply_thermal(r); });
  (void)build_html(r);
  (void)results_csv(r);
  (void)sensors_csv(r);
  fuzz::require(results_json(r) == dump_json(Json(r)), "results_json differs from the document tree's text");
  return 0;
}
