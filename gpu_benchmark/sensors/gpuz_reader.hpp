#pragma once
// GPU-Z's shared-memory block: when the user has GPU-Z open, its sensor
// readings fill whatever the monitor's primary source leaves empty. The
// block is only read; nothing is installed or changed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/records.hpp"

namespace orv {

inline constexpr const char* GPUZ_NAME = "GPUZShMem";
inline constexpr std::size_t GPUZ_SENSORS_AT = 131084;
inline constexpr std::size_t GPUZ_SIZE = 131084 + 69632;  // 200716

// GPU-Z's chip-only power: no column of its own, it stands in for `power`
// only when the block has no board power.
struct GpuzChipPower {
  bool operator==(const GpuzChipPower&) const = default;
};
// Where a GPU-Z sensor's value goes.
using GpuzKey = std::variant<SensorColumn, GpuzChipPower>;

// The place of a GPU-Z sensor, by its name; nullopt for a sensor the
// sample has no place for.
std::optional<GpuzKey> gpuz_key(std::string_view name);

// Sensor values of a copy of the block (either record layout; the one
// that reads as sensible names wins). Random bytes give few or no values.
SensorSample parse_gpuz(std::string_view raw);

// A mapped view of the block: `data` stays valid while the view lives.
class GpuzView {
 public:
  virtual ~GpuzView() = default;
  virtual const unsigned char* data() const = 0;
  virtual std::size_t region_size() const = 0;
};

// What opening the mapping gave: a view, nothing (GPU-Z is not running),
// or an error text.
struct GpuzOpen {
  std::unique_ptr<GpuzView> view;
  std::string error;  // non-empty: opening failed
};
using GpuzOpener = std::function<GpuzOpen()>;

// Opens "GPUZShMem" read-only on Windows; elsewhere always finds nothing.
GpuzOpener default_gpuz_opener();

class GpuzReader {
 public:
  // Sets the initial state only; GPU-Z is looked for at the first read.
  // `wall_clock` gives seconds (wall time) for the 5 s retry pause.
  explicit GpuzReader(GpuzOpener opener = default_gpuz_opener(), std::function<double()> wall_clock = {});

  // The current values; empty while GPU-Z is not available. Never throws.
  SensorSample read();

  bool ok() const { return ok_; }
  const std::string& note() const { return note_; }

 private:
  void open();

  GpuzOpener opener_;
  std::function<double()> clock_;
  std::unique_ptr<GpuzView> view_;
  std::size_t usable_ = 0;
  bool ok_ = false;
  std::string note_ = "GPU-Z não está aberto";
  double next_try_ = 0;
};

}  // namespace orv
