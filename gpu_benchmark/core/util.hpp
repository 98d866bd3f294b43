#pragma once
// Small shared pieces: the process clock, defensive readers, text helpers,
// the settings folder and the session's event log.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/json_io.hpp"

namespace orv {

// Seconds since the engine was loaded, on a monotonic clock. Every time in
// events, samples and results is on this clock.
double now();
// Moves the clock forward so that now() is at least `t` from here on. A
// worker that resumes a run calls it with the latest time the earlier
// workers recorded, so the run's times keep growing across workers.
void continue_clock_from(double t);

// Number written in a text (surrounding white space ignored, exponent
// accepted); nullopt for anything else, "N/A" included.
std::optional<double> parse_number(std::string_view text);
std::optional<double> parse_number(const Json& value);
inline std::optional<double> parse_number(const std::string& text) { return parse_number(std::string_view(text)); }
inline std::optional<double> parse_number(const char* text) { return parse_number(std::string_view(text)); }

// A text file's whole content, trimmed; nullopt when it cannot be read.
std::optional<std::string> read_text(const std::filesystem::path& path);
// A file's bytes exactly as stored; nullopt when it cannot be read.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

// Whether the bytes are well-formed UTF-8 throughout.
bool utf8_valid(std::string_view bytes);
// Bytes decoded as UTF-8 with invalid sequences dropped.
std::string utf8_clean(std::string_view bytes);
// Bytes decoded as UTF-8 with each invalid sequence replaced by U+FFFD: how
// the output of another program is read, so a reader sees where a byte was
// that could not be decoded.
std::string utf8_replace_invalid(std::string_view bytes);

// The kind of an exception as a reader knows it ("std::runtime_error"),
// not the compiler's mangled type name.
std::string exception_kind(const std::exception& e);

// Calls fn and gives its result, or nullopt when it throws.
template <class F>
auto safe_call(F&& fn) -> std::optional<decltype(fn())> {
  try {
    return fn();
  } catch (...) {
    return std::nullopt;
  }
}

std::string trim(std::string_view s);
std::string rstrip(std::string_view s);
// Last line of a trimmed text ("" for an empty text): what every consumer
// shows of a multi-line diagnostic.
std::string last_line(std::string_view s);
std::vector<std::string> split_lines(std::string_view s);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::string lower_ascii(std::string_view s);
bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);
// One code point appended as UTF-8.
void append_utf8(std::string& out, char32_t c);
// The code points of a UTF-8 text; each malformed sequence becomes U+FFFD.
std::u32string utf8_code_points(std::string_view s);

// Counts UTF-8 code points (for column alignment of Portuguese text).
std::size_t utf8_length(std::string_view s);

// Local time, formatted with strftime.
std::string local_time(const char* format);
// "20261215_083000" (command line folder stamp).
inline std::string time_stamp() { return local_time("%Y%m%d_%H%M%S"); }
// "15/12/2026 08:30:00" (report date, crash-log header).
inline std::string date_time_br() { return local_time("%d/%m/%Y %H:%M:%S"); }

// UTF-8 text <-> path, the same on every system (paths hold UTF-16 on
// Windows).
inline std::filesystem::path utf8_path(std::string_view s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}
inline std::string path_utf8(const std::filesystem::path& p) {
  auto u = p.u8string();
  return std::string(u.begin(), u.end());
}

// An environment variable as UTF-8 (read wide on Windows, where the narrow
// environment is in the ANSI code page); nullopt when unset or empty.
std::optional<std::string> env_text(const char* name);

// Why a file operation failed, in words a shop technician reads ("disco
// cheio", "permissão negada", ...).
std::string io_reason(const std::error_code& ec);

// The user's home folder (HOME / USERPROFILE), or the current folder.
std::filesystem::path home_dir();

// ".orvalen_teste_gpu" in the home folder: crash log and settings file.
std::filesystem::path config_dir();
std::filesystem::path config_path();
// The settings object; an empty object when missing, unreadable or broken.
Json load_config();
// Creates the folder when needed; failures are ignored.
void save_config(const Json& conf);

// The session's event log: "[hh:mm:ss] message" per line, appended and
// flushed per line so that it survives a driver crash. Only the constructor
// may fail (throws std::runtime_error); writes that fail are dropped.
// Thread-safe: the driver, the tests and the watchdog all log through it.
class Logger {
 public:
  explicit Logger(const std::filesystem::path& path);
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  void operator()(std::string_view message);
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  std::mutex mu_;
};

}  // namespace orv
