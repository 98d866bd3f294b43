#pragma once
// The values one source gives for one reading, keyed as the sample record
// (LIVE_COLS order). A key without a reading stays empty.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/records.hpp"

namespace orv {

struct SensorValues {
  std::array<std::optional<double>, 12> v{};

  // By column name; nullptr for a name outside LIVE_COLS.
  std::optional<double>* get(std::string_view key) {
    int i = live_col_index(key);
    return i < 0 ? nullptr : &v[static_cast<std::size_t>(i)];
  }
  const std::optional<double>* get(std::string_view key) const {
    return const_cast<SensorValues*>(this)->get(key);
  }
  // The value of a key, or nullopt (also for an unknown key).
  std::optional<double> value(std::string_view key) const {
    const auto* p = get(key);
    return p ? *p : std::nullopt;
  }
  void set(std::string_view key, std::optional<double> x) {
    if (auto* p = get(key)) *p = x;
  }
  std::size_t count() const {
    std::size_t n = 0;
    for (const auto& x : v) n += x.has_value();
    return n;
  }
  bool empty() const { return count() == 0; }
};

}  // namespace orv
