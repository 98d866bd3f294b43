// JSON records from files a user or a damaged disk may hand us:
// "resultados.json", "config_execucao.json", the settings file.
#include <cstdint>
#include <string_view>

#include "core/json_io.hpp"
#include "core/records.hpp"
#include "fuzz_support.hpp"

using namespace orv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Text that doesn't parse ends the run early, since there is no value to write back or convert.
  auto j = try_parse_json(text);
  if (!j) return 0;
  // What we write must read back.
  fuzz::require(try_parse_json(dump_json(*j)).has_value(), "dump_json output does not parse");
  // The indented form is checked separately, since files may be written in either layout.
  fuzz::require(try_parse_json(dump_json(*j, 2)).has_value(), "indented dump_json output does not parse");
  // Valid JSON can still have the wrong shape for a record, and that is an expected outcome. Each
  // type has its own wrapper so that a mismatch in one doesn't keep the next from being tried.
  fuzz::ignore_errors([&] {
    SessionConfig c = j->get<SessionConfig>();
    fuzz::require(try_parse_json(dump_json(Json(c), 2)).has_value(), "configuration does not write back");
  });
  // Converting back to JSON exercises the writing side on whatever values the reading side
  // accepted.
  fuzz::ignore_errors([&] { (void)Json(j->get<Report>()); });
  fuzz::ignore_errors([&] { (void)Json(j->get<TestResult>()); });
  fuzz::ignore_errors([&] { (void)Json(j->get<GpuEntry>()); });
  fuzz::ignore_errors([&] { (void)Json(j->get<SensorSample>()); });
  fuzz::ignore_errors([&] { (void)Json(j->get<SensorStats>()); });
  fuzz::ignore_errors([&] { (void)Json(j->get<Summary>()); });
  fuzz::ignore_errors([&] { (void)Json(j->get<ServiceOrder>()); });
  return 0;
}
