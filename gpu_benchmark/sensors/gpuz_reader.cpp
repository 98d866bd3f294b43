/*
 * Turns GPU-Z's shared-memory block into a SensorSample. GpuzReader::read opens the block through
 * the injected opener while it has no usable view, copies the bytes and hands them to parse_gpuz.
 * That parses the copy under both record layouts, keeps the better-scoring result and relies on
 * gpuz_key to turn sensor names into columns. The view, its usable size, the state flag and the
 * note persist between reads, so a successful opening is not repeated.
 */
#include "sensors/gpuz_reader.hpp"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>

#include "core/regex.hpp"
#include "core/util.hpp"

namespace orv {

namespace {

struct Layout {
  std::size_t start, size, value_at;
};
// A record begins with its name and ends with an 8-byte double: 532 + 8 = 540 bytes when packed.
// The aligned form puts the double on an 8-byte boundary, so records start at 131088 and take 536
// + 8 = 544 bytes.
constexpr Layout PACKED{131084, 540, 532};
constexpr Layout ALIGNED{131088, 544, 536};
constexpr std::size_t NAME_BYTES = 512;

// UTF-16LE name up to the first NUL; unpaired surrogates are dropped.
std::string decode_name(const unsigned char* p, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i + 1 < n; i += 2) {
    char32_t u = static_cast<char32_t>(p[i] | (p[i + 1] << 8));
    if (u == 0) break;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 < n) {
        char32_t lo = static_cast<char32_t>(p[i + 2] | (p[i + 3] << 8));
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
          // In hex, the pair D83D DE00 gives 10000 + F400 + 200 = 1F600; the extra step of i then
          // skips the low half.
          append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
          i += 2;
        }
      }
      continue;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) continue;
    append_utf8(out, u);
  }
  return out;
}

double read_le_double(const unsigned char* p) {
  std::uint64_t bits = 0;
  // Built from the highest byte down, so neither the host's byte order nor the alignment of p
  // matters; packed records lie 540 bytes apart, which is no multiple of 8.
  for (int k = 7; k >= 0; --k) bits = (bits << 8) | p[k];
  return std::bit_cast<double>(bits);
}

// Control, format, surrogate, private-use and unassigned characters, and
// separators other than the plain space: never part of a real sensor name.
const Regex& unprintable() {
  static const Regex rx("(?! )[\\p{C}\\p{Z}]", false);
  return rx;
}

struct Parsed {
  SensorSample values;
  std::optional<double> aux_power;
  int score = 0;
};

// A readable name earns its point even when its value is not finite or has no column, because the
// score judges the layout and not the readings. Under the wrong layout the name position slips 4
// bytes further with each record.
Parsed parse_layout(std::string_view raw, const Layout& lay) {
  Parsed r;
  const auto* base = reinterpret_cast<const unsigned char*>(raw.data());
  for (std::size_t i = 0; i < 128; ++i) {
    std::size_t a = lay.start + i * lay.size;
    if (a + lay.size > raw.size()) break;
    std::string name = decode_name(base + a, NAME_BYTES);
    if (name.empty()) break;
    if (unprintable().search(name)) {
      r.score -= 5;
      break;
    }
    r.score += 1;
    double v = read_le_double(base + a + lay.value_at);
    if (!std::isfinite(v)) continue;
    auto key = gpuz_key(name);
    if (!key) continue;
    // The first finite value for a place wins; later sensors with the same meaning do not
    // overwrite it.
    if (std::holds_alternative<GpuzChipPower>(*key)) {
      if (!r.aux_power) r.aux_power = v;
    } else if (auto& slot = r.values[std::get<SensorColumn>(*key)]; !slot) {
      slot = v;
    }
  }
  return r;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

double wall_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::optional<GpuzKey> gpuz_key(std::string_view name) {
  std::string n = lower_ascii(trim(name));
  // Must precede the temperature test: "GPU Temperature (Hot Spot)" would otherwise land in temp.
  if (contains(n, "hot spot") || contains(n, "hotspot") || contains(n, "junction")) return SensorColumn::hotspot;
  if (contains(n, "temperature") || ends_with(n, " temp")) {
    if (contains(n, "memory") || contains(n, "mem ")) return SensorColumn::mtemp;
    if (starts_with(n, "gpu temperature") && !contains(n, "gpu temperature 2")) return SensorColumn::temp;
    return std::nullopt;
  }
  if (n == "gpu clock") return SensorColumn::clock;
  if (n == "memory clock") return SensorColumn::mclock;
  if (n == "gpu load") return SensorColumn::util;
  if (starts_with(n, "memory used") && !contains(n, "dynamic")) return SensorColumn::mem_mb;
  if (starts_with(n, "board power draw")) return SensorColumn::power;
  if (starts_with(n, "gpu chip power draw") || starts_with(n, "gpu only power draw")) return GpuzChipPower{};
  if (starts_with(n, "fan speed") && contains(n, "%")) return SensorColumn::fan;
  return std::nullopt;
}

SensorSample parse_gpuz(std::string_view raw) {
  Parsed packed = parse_layout(raw, PACKED);
  Parsed aligned = parse_layout(raw, ALIGNED);
  // A tie goes to packed, including 0 to 0 for a block without names.
  Parsed& win = aligned.score > packed.score ? aligned : packed;
  if (auto& power = win.values[SensorColumn::power]; !power && win.aux_power) power = win.aux_power;
  return win.values;
}

GpuzReader::GpuzReader(GpuzOpener opener, std::function<double()> wall_clock)
    : opener_(std::move(opener)), clock_(wall_clock ? std::move(wall_clock) : std::function<double()>(wall_seconds)) {}

void GpuzReader::open() {
  double t = clock_();
  if (t < next_try_) return;
  // Set before the attempt, so failures and throws also wait: a try at 100 s blocks the next until
  // 105 s.
  next_try_ = t + 5.0;
  if (!opener_) return;
  try {
    GpuzOpen o = opener_();
    if (!o.error.empty()) {
      ok_ = false;
      note_ = "erro ao abrir: " + o.error;
      return;
    }
    if (!o.view) return;  // GPU-Z is not running: the note stays
    view_ = std::move(o.view);
    usable_ = std::min(view_->region_size(), GPUZ_SIZE);
    // Demands room beyond the start of the sensor records; parse_layout still checks that each
    // record fits.
    ok_ = usable_ > GPUZ_SENSORS_AT + 1024;
    note_ = "ok";
  } catch (const std::exception& e) {
    ok_ = false;
    note_ = std::string("erro ao abrir: ") + e.what();
  } catch (...) {
    ok_ = false;
    note_ = "erro ao abrir: erro desconhecido";
  }
}

SensorSample GpuzReader::read() {
  if (!ok_) open();
  if (!ok_ || !view_) return {};
  try {
    // Both layouts are scored on this one copy, not on memory GPU-Z may be rewriting meanwhile.
    std::string copy(reinterpret_cast<const char*>(view_->data()), usable_);
    SensorSample v = parse_gpuz(copy);
    if (v.empty()) note_ = "aberto, mas sem sensores (abra a aba Sensors do GPU-Z uma vez)";
    return v;
  } catch (const std::exception& e) {
    ok_ = false;
    note_ = std::string("falha de leitura: ") + e.what();
    // Without the view and with ok_ false, the next read goes through open() again, subject to its
    // pause.
    view_.reset();
    return {};
  }
}

}  // namespace orv
