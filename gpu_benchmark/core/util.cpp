/*
 * Keeps the process clock, turns loosely formed text, files and environment values into plain
 * ones, and writes the settings file and the event log. Bad input mostly comes back as nullopt, an
 * empty object or repaired text, while a Logger that cannot open its file throws. Validation,
 * repair and decoding of UTF-8 share utf8_sequence, so they agree on where a broken character
 * ends. Settings paths build on each other, from home_dir through config_dir to config_path. The
 * state shared between threads is the atomic clock offset and each Logger's file, which its mutex
 * guards.
 */
#include "core/util.hpp"

#include <atomic>
#include <memory>
#include <typeinfo>
#if defined(__GNUG__)
#include <cxxabi.h>
#endif
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orv {
namespace {
// Zero point of raw_now(), taken when the program's static objects are initialised.
const auto k_start = std::chrono::steady_clock::now();
// Only ever grows (continue_clock_from), so now() stays monotonic.
std::atomic<double> k_offset{0.0};
double raw_now() { return std::chrono::duration<double>(std::chrono::steady_clock::now() - k_start).count(); }
}  // namespace

double now() { return raw_now() + k_offset.load(); }

// Raises the offset just enough: with raw_now() at 2 and t at 100 it becomes 98, so now()
// continues from 100. A time already passed gives a smaller offset than the current one and
// changes nothing.
void continue_clock_from(double t) {
  if (!std::isfinite(t)) return;
  const double want = t - raw_now();
  double cur = k_offset.load();
  // A failed exchange reloads cur, so the loop ends either when this offset is stored or when
  // another thread has stored one at least as large.
  while (want > cur && !k_offset.compare_exchange_weak(cur, want)) {
  }
}

std::optional<double> parse_number(std::string_view text) {
  // from_chars, unlike strtod, ignores the process locale: Qt switches the
  // desktop process to the user's locale, where "12.5" would not parse.
  std::string s = trim(text);
  std::string_view v(s);
  // from_chars accepts a leading minus but no plus sign, so "+5" needs its sign removed first.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  double d = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  // The number must fill the whole text: "12 MHz" stops at the space and is refused, as is
  // "1e999", which is out of range for a double.
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  // Neither "nan" nor "inf" is a reading.
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// Accepts a JSON number or a string holding one, so 12.5 and "12.5" read the same. Booleans, null,
// arrays and objects give nullopt.
std::optional<double> parse_number(const Json& value) {
  if (value.is_number()) {
    double d = value.get<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
  }
  if (value.is_string()) return parse_number(std::string_view(value.get_ref<const std::string&>()));
  return std::nullopt;
}

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
  // Binary mode keeps Windows from translating line endings, which would change the bytes.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  // For an empty file this sets the fail bit of ss, not of in, so the result is an empty string
  // and not nullopt.
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(ss).str();
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::nullopt;
  return trim(*bytes);
}

namespace {
// The well-formed UTF-8 sequence at s[i]: its length and code point, or
// length 0 and in `bad` the length of the maximal ill-formed piece there
// (the lead byte and the continuation bytes that could still have followed
// it), so that one broken character counts once.
std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t& cp, std::size_t& bad) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // 0xC0 and 0xC1 could only start overlong forms and lead bytes past 0xF4 only values beyond
  // Unicode. They fall to the last branch with stray continuation bytes, each a bad piece of
  // length 1.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;  // no overlong forms
    if (b == 0xED) hi = 0x9F;  // no UTF-16 surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    bad = 1;
    return 0;
  }
  // Keeps the payload bits of the lead byte, and each continuation byte then adds six. C3 A9
  // starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
  cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    const auto c = static_cast<unsigned char>(s[i + k]);
    // The offending byte is not part of the bad piece, because it may start a character itself. In
    // E2 82 41 the piece is two bytes long and 41 is then read as "A".
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) {
      bad = k;
      return 0;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  return len;
}

// Copies well-formed sequences and puts the replacement, which may be empty, in place of each bad
// piece. A bad piece is at least one byte long, so the loop always advances.
std::string utf8_repaired(std::string_view b, std::string_view replacement) {
  std::string out;
  out.reserve(b.size());
  std::size_t i = 0;
  while (i < b.size()) {
    char32_t cp = 0;
    std::size_t bad = 0;
    if (std::size_t len = utf8_sequence(b, i, cp, bad)) {
      out.append(b.substr(i, len));
      i += len;
    } else {
      out.append(replacement);
      i += bad;
    }
  }
  return out;
}
}  // namespace

bool utf8_valid(std::string_view b) {
  std::size_t i = 0;
  while (i < b.size()) {
    // Eight ASCII bytes at a time: the common case of long texts.
    if (i + 8 <= b.size()) {
      std::uint64_t w;
      // memcpy because the position need not be aligned for a 64-bit read. The mask tests the top
      // bit of each byte, so byte order does not matter.
      std::memcpy(&w, b.data() + i, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    char32_t cp = 0;
    std::size_t bad = 0;
    const std::size_t len = utf8_sequence(b, i, cp, bad);
    if (!len) return false;
    i += len;
  }
  return true;
}

std::string utf8_clean(std::string_view b) { return utf8_valid(b) ? std::string(b) : utf8_repaired(b, {}); }

std::string utf8_replace_invalid(std::string_view b) {
  return utf8_valid(b) ? std::string(b) : utf8_repaired(b, "\xEF\xBF\xBD");
}

// A fixed set instead of std::isspace, which depends on the locale and is undefined for negative
// char values such as UTF-8 bytes.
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

// Trimming first means a final newline does not yield an empty last line: "a\nb\n" gives "b".
std::string last_line(std::string_view s) {
  std::string t = trim(s);
  auto p = t.rfind('\n');
  return p == std::string::npos ? t : trim(std::string_view(t).substr(p + 1));
}

// Empty lines in the middle are kept, but a final newline adds no extra one: "a\r\n\nb\n" gives
// "a", "" and "b".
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

// Bytes outside A to Z stay as they are, so UTF-8 text remains valid.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view x) {
  // The size test comes first because the unsigned subtraction would wrap when the suffix is
  // longer than the text.
  return s.size() >= x.size() && s.substr(s.size() - x.size()) == x;
}

// Picks the shortest form by range, so 0xE9 becomes C3 A9. The value is not checked: the caller
// must pass no surrogate and nothing past U+10FFFF.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::u32string utf8_code_points(std::string_view s) {
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    std::size_t bad = 0;
    if (std::size_t len = utf8_sequence(s, i, cp, bad)) {
      out += cp;
      i += len;
    } else {
      out += U'\uFFFD';
      i += bad;
    }
  }
  return out;
}

// Counts the bytes that are not continuation bytes, without validating. On malformed text the
// result can differ from the size of utf8_code_points.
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
  // strftime returns 0 when the text does not fit in the buffer, and the result is then empty.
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
  // The error_code overload does not throw; on failure the path is empty.
  std::error_code ec;
  return std::filesystem::current_path(ec);
}

std::filesystem::path config_dir() { return home_dir() / ".orvalen_teste_gpu"; }
std::filesystem::path config_path() { return config_dir() / "config.json"; }

// A file holding valid JSON of another type, such as an array, also gives an empty object, so
// callers can look up keys directly.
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

std::string exception_kind(const std::exception& e) {
  // typeid on a reference to a polymorphic class gives the dynamic type, so a caught
  // std::exception& still names the class that was thrown.
  const char* raw = typeid(e).name();
#if defined(__GNUG__)
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
  if (status == 0 && readable) return readable.get();
#endif
  // MSVC already names the type ("class std::runtime_error").
  std::string name = raw;
  for (const char* prefix : {"class ", "struct "})
    if (starts_with(name, prefix)) name = name.substr(std::string_view(prefix).size());
  return name;
}

std::string io_reason(const std::error_code& ec) {
  // Maps the system's own code, such as a Win32 error, to a portable condition where one exists,
  // so the std::errc comparisons work on each platform. Other codes end up as the bare number.
  const std::error_condition c = ec.default_error_condition();
  if (c == std::errc::no_space_on_device) return "disco cheio";
  if (c == std::errc::permission_denied || c == std::errc::operation_not_permitted) return "permissão negada";
  if (c == std::errc::read_only_file_system) return "a mídia é somente leitura";
  if (c == std::errc::not_a_directory) return "parte do caminho é um arquivo, não uma pasta";
  if (c == std::errc::file_exists) return "já existe um arquivo com esse nome";
  if (c == std::errc::is_a_directory) return "já existe uma pasta com esse nome";
  if (c == std::errc::no_such_file_or_directory) return "caminho inexistente";
  if (c == std::errc::filename_too_long) return "caminho longo demais";
  if (c == std::errc::io_error) return "erro de leitura/gravação no disco";
  if (c == std::errc::too_many_files_open || c == std::errc::too_many_files_open_in_system)
    return "arquivos abertos demais no sistema";
  return "erro do sistema " + std::to_string(ec.value());
}

// Opens for appending, so earlier lines in the same file are kept.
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
  // The line is built before the lock is taken, which keeps the locked part short. Two threads may
  // therefore write their lines in the reverse order of their time stamps.
  std::string line = "[" + local_time("%H:%M:%S") + "] ";
  line.append(message);
  line += '\n';
  std::lock_guard lk(mu_);
  // One write under the lock keeps lines from mixing, and the flush hands the line to the system
  // at once.
  if (std::fwrite(line.data(), 1, line.size(), file_) == line.size()) std::fflush(file_);
}

}  // namespace orv
