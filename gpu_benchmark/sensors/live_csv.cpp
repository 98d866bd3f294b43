#include "sensors/live_csv.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "core/util.hpp"

namespace orv {

std::string format_live_line(const SensorSample& s) {
  std::string line = fmt::format("{:.2f}", s.t);
  for (const auto& v : s.v) {
    line.push_back(',');
    if (v) line += fmt::format("{:.1f}", *v);
  }
  line.push_back('\n');
  return line;
}

namespace {
std::vector<std::string> split_commas(std::string_view line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto p = line.find(',', start);
    out.emplace_back(line.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return out;
}
}  // namespace

std::vector<SensorSample> load_live_csv(const std::filesystem::path& path) {
  std::vector<SensorSample> out;
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) return out;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto lines = split_lines(text);
    std::size_t i = 0;
    while (i < lines.size() && lines[i].empty()) ++i;
    if (i >= lines.size()) return out;
    std::string head = lines[i++];
    if (starts_with(head, "\xEF\xBB\xBF")) head.erase(0, 3);
    auto cols = split_commas(head);
    int t_col = -1;
    std::array<int, 12> col{};
    col.fill(-1);
    for (std::size_t c = 0; c < cols.size(); ++c) {
      if (cols[c] == "t" && t_col < 0) t_col = static_cast<int>(c);
      int k = live_col_index(cols[c]);
      if (k >= 0 && col[static_cast<std::size_t>(k)] < 0) col[static_cast<std::size_t>(k)] = static_cast<int>(c);
    }
    for (; i < lines.size(); ++i) {
      if (lines[i].empty()) continue;
      auto f = split_commas(lines[i]);
      auto field = [&](int c) -> const std::string* {
        return c >= 0 && static_cast<std::size_t>(c) < f.size() ? &f[static_cast<std::size_t>(c)] : nullptr;
      };
      SensorSample s;
      const std::string* tf = field(t_col);
      auto t = tf ? _num(*tf) : std::nullopt;
      if (!t) break;
      s.t = *t;
      bool bad = false;
      for (std::size_t k = 0; k < 12 && !bad; ++k) {
        const std::string* vf = field(col[k]);
        if (!vf || vf->empty()) continue;
        auto v = _num(*vf);
        if (!v) bad = true;
        else s.v[k] = v;
      }
      if (bad) break;
      out.push_back(s);
    }
  } catch (...) {
  }
  return out;
}

namespace {
// The bits of a throttle mask read as a number (the live file stores 4 as
// "4.0"). Doubles beyond the 64-bit range have no low bits set.
std::int64_t as_mask(double v) {
  if (!(std::fabs(v) < 9.2e18)) return 0;
  return static_cast<std::int64_t>(v);
}
}  // namespace

SensorStats stats_from_samples(const std::vector<SensorSample>& samples, double t0, double t1) {
  SensorStats st;
  std::array<double, 9> sum{}, mn{}, mx{};
  std::array<int, 9> n{};
  std::vector<double> throttle;
  std::optional<double> rmin, rmax, emin, emax;
  int rcount = 0, ecount = 0;
  for (const auto& s : samples) {
    if (!(s.t >= t0 && s.t <= t1)) continue;
    ++st.samples;
    for (std::size_t k = 0; k < 9; ++k) {
      if (!s.v[k]) continue;
      double x = *s.v[k];
      if (n[k] == 0) {
        mn[k] = mx[k] = x;
      } else {
        mn[k] = std::min(mn[k], x);
        mx[k] = std::max(mx[k], x);
      }
      sum[k] += x;
      ++n[k];
    }
    if (s.v[11]) throttle.push_back(*s.v[11]);
    if (s.v[9]) {
      ++rcount;
      rmin = rmin ? std::min(*rmin, *s.v[9]) : *s.v[9];
      rmax = rmax ? std::max(*rmax, *s.v[9]) : *s.v[9];
    }
    if (s.v[10]) {
      ++ecount;
      emin = emin ? std::min(*emin, *s.v[10]) : *s.v[10];
      emax = emax ? std::max(*emax, *s.v[10]) : *s.v[10];
    }
    if (s.lost) ++st.sensor_lost;
  }
  for (std::size_t k = 0; k < 9; ++k)
    if (n[k] > 0) st.keys[k] = MinAvgMax{mn[k], sum[k] / n[k], mx[k]};
  if (!throttle.empty()) {
    bool thermal = false, cap = false;
    for (double v : throttle) {
      auto m = as_mask(v);
      thermal = thermal || (m & 96) != 0;
      cap = cap || (m & 4) != 0;
    }
    st.thermal_throttle = thermal;
    st.power_cap = cap;
  }
  if (rcount >= 2) st.replay_delta = *rmax - *rmin;
  if (ecount >= 2) st.ecc_delta = *emax - *emin;
  return st;
}

}  // namespace orv
