#include "report/results_json.hpp"

#include "core/json_io.hpp"

namespace orv {
namespace {

void put_key(std::string& out, const char* key) {
  append_json_string(out, key);
  out += ": ";
}

void put_optional(std::string& out, const std::optional<double>& v) {
  if (v) append_json_number(out, *v);
  else out += "null";
}

// One sample as to_json(SensorSample) lays it out. The separators and keys
// between its values are made once.
void put_sample(std::string& out, const SensorSample& s) {
  static const auto keys = [] {
    PerColumn<std::string> k;
    for (SensorColumn c : LIVE_COLS) {
      k[c] = ", ";
      put_key(k[c], column_key(c).data());
    }
    return k;
  }();
  out += "{\"t\": ";
  append_json_number(out, s.t);
  for (SensorColumn c : LIVE_COLS) {
    out += keys[c];
    put_optional(out, s[c]);
  }
  if (s.lost) out += ", \"lost\": true";
  out += '}';
}

void put_series(std::string& out, const Series& series) {
  if (series.empty()) {
    out += "[]";
    return;
  }
  out += '[';
  bool first = true;
  for (const auto& [x, y] : series) {
    if (!first) out += ", ";
    first = false;
    out += '[';
    append_json_number(out, x);
    out += ", ";
    append_json_number(out, y);
    out += ']';
  }
  out += ']';
}

// A result through its own mapping, so every key it has (and any added to
// it later) is written in its order, except the series: that one is left
// out of the tree and written from the record in its place.
void put_result(std::string& out, const TestResult& r) {
  TestResult light = r;
  light.series.clear();
  const Json j = light;
  out += '{';
  bool first = true;
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (!first) out += ", ";
    first = false;
    append_json_string(out, it.key());
    out += ": ";
    if (it.key() == "series") put_series(out, r.series);
    else append_json(out, it.value());
  }
  out += '}';
}

template <class T, class Put>
void put_list(std::string& out, const std::vector<T>& items, Put put) {
  if (items.empty()) {
    out += "[]";
    return;
  }
  out += '[';
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ", ";
    first = false;
    put(out, item);
  }
  out += ']';
}

}  // namespace

std::string results_json(const Report& report) {
  std::string out;
  // About 300 bytes a sample and 40 a series point: one allocation.
  std::size_t points = 0;
  for (const auto& r : report.results) points += r.series.size();
  out.reserve(4096 + 320 * report.samples.size() + 48 * points + 2048 * report.results.size());
  // The small records keep going through their own mappings, so a field
  // added to one of them is written without a change here.
  out += "{\"meta\": ";
  append_json(out, Json(report.meta));
  out += ", \"system\": ";
  append_json(out, Json(report.system));
  out += ", \"results\": ";
  put_list(out, report.results, put_result);
  out += ", \"samples\": ";
  put_list(out, report.samples, put_sample);
  out += ", \"summary\": ";
  append_json(out, Json(report.summary));
  if (report.historico) {
    out += ", \"historico\": ";
    append_json(out, Json(*report.historico));
  }
  out += '}';
  return out;
}

}  // namespace orv
