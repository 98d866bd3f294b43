#include "core/util.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orv {
namespace {
const auto k_start = std::chrono::steady_clock::now();
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - k_start).count();
}

std::optional<double> parse_number(std::string_view text) {
  // from_chars, unlike strtod, ignores the process locale: Qt switches the
  // desktop process to the user's locale, where "12.5" would not parse.
  std::string s = trim(text);
  std::string_view v(s);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  double d = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  // Neither "nan" nor "inf" is a reading.
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<double> parse_number(const Json& value) {
  if (value.is_number()) {
    double d = value.get<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
  }
  if (value.is_string()) return parse_number(std::string_view(value.get_ref<const std::string&>()));
  return std::nullopt;
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return trim(ss.str());
}

std::string utf8_clean(std::string_view b) {
  std::string out;
  out.reserve(b.size());
  std::size_t i = 0;
  while (i < b.size()) {
    auto c = static_cast<unsigned char>(b[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > b.size()) { ++i; continue; }
    bool ok = true;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(b[i + k]) & 0xC0) != 0x80) ok = false;
    if (ok && len == 2 && c < 0xC2) ok = false;  // overlong
    if (!ok) { ++i; continue; }
    out.append(b.substr(i, len));
    i += len;
  }
  return out;
}

static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && is_space(s[a])) ++a;
  while (b > a && is_space(s[b - 1])) --b;
  return std::string(s.substr(a, b - a));
}

std::string rstrip(std::string_view s) {
  std::size_t b = s.size();
  while (b > 0 && is_space(s[b - 1])) --b;
  return std::string(s.substr(0, b));
}

std::string last_line(std::string_view s) {
  std::string t = trim(s);
  auto p = t.rfind('\n');
  return p == std::string::npos ? t : trim(std::string_view(t).substr(p + 1));
}

std::vector<std::string> split_lines(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= s.size()) {
    auto p = s.find('\n', start);
    if (p == std::string_view::npos) {
      if (start < s.size()) out.emplace_back(s.substr(start));
      break;
    }
    std::string_view line = s.substr(start, p - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.emplace_back(line);
    start = p + 1;
  }
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view x) {
  return s.size() >= x.size() && s.substr(s.size() - x.size()) == x;
}

std::size_t utf8_length(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string local_time(const char* format) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

std::optional<std::string> env_text(const char* name) {
#ifdef _WIN32
  const std::string n(name);
  const std::wstring wname(n.begin(), n.end());  // variable names are ASCII
  const wchar_t* w = _wgetenv(wname.c_str());
  if (!w || !*w) return std::nullopt;
  return path_utf8(std::filesystem::path(w));
#else
  const char* p = std::getenv(name);
  if (!p || !*p) return std::nullopt;
  return std::string(p);
#endif
}

std::filesystem::path home_dir() {
#ifdef _WIN32
  if (auto p = env_text("USERPROFILE")) return utf8_path(*p);
#endif
  if (auto p = env_text("HOME")) return utf8_path(*p);
  std::error_code ec;
  return std::filesystem::current_path(ec);
}

std::filesystem::path config_dir() { return home_dir() / ".orvalen_teste_gpu"; }
std::filesystem::path config_path() { return config_dir() / "config.json"; }

Json load_config() {
  auto j = read_json_file(config_path());
  if (!j || !j->is_object()) return Json::object();
  return *j;
}

void save_config(const Json& conf) {
  try {
    std::error_code ec;
    std::filesystem::create_directories(config_dir(), ec);
    write_text_file(config_path(), dump_json(conf, 2));
  } catch (...) {
  }
}

Logger::Logger(const std::filesystem::path& path) : path_(path) {
#ifdef _WIN32
  file_ = _wfopen(path.wstring().c_str(), L"ab");
#else
  file_ = std::fopen(path.c_str(), "ab");
#endif
  if (!file_) throw std::runtime_error("não foi possível abrir o log de eventos " + path_utf8(path));
}

Logger::~Logger() {
  if (file_) std::fclose(file_);
}

void Logger::operator()(std::string_view message) {
  std::string line = "[" + local_time("%H:%M:%S") + "] ";
  line.append(message);
  line += '\n';
  std::lock_guard lk(mu_);
  if (std::fwrite(line.data(), 1, line.size(), file_) == line.size()) std::fflush(file_);
}

}  // namespace orv
