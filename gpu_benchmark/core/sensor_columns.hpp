#pragma once
// The columns of a sensor sample: one enumeration and one table (record
// key, "sensores.csv" header, unit) that the live file, the record's JSON,
// the report's CSV, the charts and the report all read. A column is named
// in one place, and a misspelt one does not compile; only keys read from a
// file go through sensor_column().
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orv {

// In the order of the live file and of a sample's record.
enum class SensorColumn : std::uint8_t {
  temp,      // °C, core (edge)
  hotspot,   // °C, hotspot / junction
  mtemp,     // °C, memory
  util,      // %, GPU utilisation
  mem_mb,    // MB of VRAM in use
  clock,     // MHz, core clock
  mclock,    // MHz, memory clock
  power,     // W
  fan,       // %
  replay,    // cumulative PCIe replays (NVML only)
  ecc,       // uncorrected volatile ECC errors (NVML only)
  throttle,  // NVML's throttle reasons, a bit mask
};
inline constexpr std::size_t SENSOR_COLUMN_COUNT = 12;
static_assert(static_cast<std::size_t>(SensorColumn::throttle) + 1 == SENSOR_COLUMN_COUNT, "a new column goes before the count");

// Every text of the table is a literal, so its data() is also a
// terminated string.
struct SensorColumnInfo {
  SensorColumn column;
  // The record's key and the live file's header ("temp").
  std::string_view key;
  // The column's header in "sensores.csv" ("temp_c"); empty when that file
  // leaves the column out.
  std::string_view csv_header;
  // As printed after a value ("°C", "%", "MB", "MHz", "W"); empty for counts.
  std::string_view unit;
};

inline constexpr std::array<SensorColumnInfo, SENSOR_COLUMN_COUNT> SENSOR_COLUMNS = {{
    {SensorColumn::temp, "temp", "temp_c", "°C"},
    {SensorColumn::hotspot, "hotspot", "hotspot_c", "°C"},
    {SensorColumn::mtemp, "mtemp", "temp_mem_c", "°C"},
    {SensorColumn::util, "util", "uso_pct", "%"},
    {SensorColumn::mem_mb, "mem_mb", "vram_mb", "MB"},
    {SensorColumn::clock, "clock", "clock_mhz", "MHz"},
    {SensorColumn::mclock, "mclock", "clock_mem_mhz", "MHz"},
    {SensorColumn::power, "power", "potencia_w", "W"},
    {SensorColumn::fan, "fan", "ventoinha_pct", "%"},
    {SensorColumn::replay, "replay", "", ""},
    {SensorColumn::ecc, "ecc", "", ""},
    {SensorColumn::throttle, "throttle", "", ""},
}};

constexpr std::size_t column_index(SensorColumn c) { return static_cast<std::size_t>(c); }
constexpr const SensorColumnInfo& column_info(SensorColumn c) { return SENSOR_COLUMNS[column_index(c)]; }
constexpr std::string_view column_key(SensorColumn c) { return column_info(c).key; }
constexpr std::string_view column_unit(SensorColumn c) { return column_info(c).unit; }

static_assert([] {
  for (std::size_t i = 0; i < SENSOR_COLUMNS.size(); ++i)
    if (column_index(SENSOR_COLUMNS[i].column) != i) return false;
  return true;
}(), "the table lists the columns in their order");

// The column a key names; nullopt for any other text. For keys that come
// from outside (a file's header, a JSON object), never for a key the code
// itself knows: that one is a SensorColumn.
constexpr std::optional<SensorColumn> sensor_column(std::string_view key) {
  for (const auto& c : SENSOR_COLUMNS)
    if (c.key == key) return c.column;
  return std::nullopt;
}

// The nine readings statistics are kept for and GPU-Z may complete, in
// this order.
inline constexpr std::array<SensorColumn, 9> KEYS = {
    SensorColumn::temp,   SensorColumn::hotspot, SensorColumn::mtemp, SensorColumn::util,  SensorColumn::mem_mb,
    SensorColumn::clock,  SensorColumn::mclock,  SensorColumn::power, SensorColumn::fan,
};
// Every column of a sample and of the live file: KEYS, then replay, ecc
// and throttle.
inline constexpr std::array<SensorColumn, SENSOR_COLUMN_COUNT> LIVE_COLS = [] {
  std::array<SensorColumn, SENSOR_COLUMN_COUNT> all{};
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = SENSOR_COLUMNS[i].column;
  return all;
}();
static_assert([] {
  for (std::size_t i = 0; i < KEYS.size(); ++i)
    if (KEYS[i] != LIVE_COLS[i]) return false;
  return true;
}(), "KEYS are the first columns, in order");

// One value per column, indexed by the column.
template <class T>
class PerColumn {
 public:
  constexpr T& operator[](SensorColumn c) { return values_[column_index(c)]; }
  constexpr const T& operator[](SensorColumn c) const { return values_[column_index(c)]; }
  bool operator==(const PerColumn&) const = default;

 private:
  std::array<T, SENSOR_COLUMN_COUNT> values_{};
};

}  // namespace orv
