#include "sensors/live_csv.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "core/util.hpp"

namespace orv {

std::string format_live_line(const SensorSample& s) {
  std::string line = fmt::format("{:.2f}", s.t);
  for (SensorColumn c : LIVE_COLS) {
    line.push_back(',');
    if (const auto& v = s[c]) line += fmt::format("{:.1f}", *v);
  }
  line.push_back('\n');
  return line;
}

namespace {
// Empty fields count: "a,,b" gives three parts and an empty line gives one.
void split_commas(std::string_view line, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t start = 0;
  for (;;) {
    auto p = line.find(',', start);
    out.push_back(line.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
}

// A field as a number: the plain form this program writes is read
// directly, anything else ("+1", " 2 ", "1e3") the lenient way.
std::optional<double> field_number(std::string_view f) {
  double d = 0;
  auto [p, ec] = std::from_chars(f.data(), f.data() + f.size(), d);
  // from_chars stops at the first character it cannot use, so the end check turns away "12x"; the
  // finite check turns away "inf" and "nan", which from_chars accepts.
  if (ec == std::errc() && p == f.data() + f.size() && std::isfinite(d)) return d;
  return parse_number(f);
}
}  // namespace

std::vector<SensorSample> load_live_csv(const std::filesystem::path& path) {
  std::vector<SensorSample> out;
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) return out;
    std::ostringstream buf;
    buf << in.rdbuf();
    const std::string text = std::move(buf).str();
    std::string_view rest(text);
    out.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    auto next_line = [&](std::string_view& line) {
      if (rest.empty()) return false;
      auto p = rest.find('\n');
      line = rest.substr(0, p);
      rest = p == std::string_view::npos ? std::string_view() : rest.substr(p + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      return true;
    };
    std::string_view head;
    while (next_line(head) && head.empty()) {
    }
    if (head.empty()) return out;
    if (starts_with(head, "\xEF\xBB\xBF")) head.remove_prefix(3);
    std::vector<std::string_view> cols;
    split_commas(head, cols);
    // Where each column is in this file (its first mention), -1 when the
    // file has none.
    int t_col = -1;
    PerColumn<int> col;
    for (SensorColumn k : LIVE_COLS) col[k] = -1;
    for (std::size_t c = 0; c < cols.size(); ++c) {
      if (cols[c] == "t" && t_col < 0) t_col = static_cast<int>(c);
      if (auto k = sensor_column(cols[c]); k && col[*k] < 0) col[*k] = static_cast<int>(c);
    }
    std::vector<std::string_view> f;
    std::string_view line;
    while (next_line(line)) {
      if (line.empty()) continue;
      split_commas(line, f);
      // More fields than the header names: a line cut short by a crash and
      // continued by the next worker's first line. Neither half can be
      // trusted.
      if (f.size() > cols.size()) continue;
      auto field = [&](int c) -> std::optional<std::string_view> {
        if (c >= 0 && static_cast<std::size_t>(c) < f.size()) return f[static_cast<std::size_t>(c)];
        return std::nullopt;
      };
      SensorSample s;
      auto tf = field(t_col);
      auto t = tf ? field_number(*tf) : std::nullopt;
      // A row that cannot be read costs that row only: recovery and resume
      // keep every sample after it.
      if (!t) continue;
      s.t = *t;
      bool bad = false;
      for (SensorColumn k : LIVE_COLS) {
        auto vf = field(col[k]);
        if (!vf || vf->empty()) continue;
        auto v = field_number(*vf);
        if (!v) {
          bad = true;
          break;
        }
        s[k] = v;
      }
      if (bad) continue;
      out.push_back(s);
    }
  } catch (...) {
  }
  return out;
}

}  // namespace orv
