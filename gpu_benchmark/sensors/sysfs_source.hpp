#pragma once
// AMD and Intel cards on Linux, read from the kernel's DRM and hwmon files
// under a root folder ("/sys" on a real machine, a fixture tree in tests).
#include <filesystem>
#include <memory>
#include <optional>

#include "sensors/family.hpp"

namespace orv {

// "/sys" on Linux; empty elsewhere, which disables the family.
std::filesystem::path default_sysfs_root();

struct SysfsCard {
  std::filesystem::path dev;                  // the card's device folder
  std::optional<std::filesystem::path> hwmon;  // its first hardware monitor
};

// AMD (0x1002) and Intel (0x8086) cards under root/class/drm/card0..card9,
// in name order.
std::vector<SysfsCard> sysfs_cards(const std::filesystem::path& root);

// The limits a hwmon folder states: per sensor (edge or unlabelled ->
// "temp", junction -> "hotspot", mem -> "mtemp"; the first channel of each
// counts) its tempN_crit, else its tempN_emergency, in °C.
std::vector<DriverThermalLimit> hwmon_thermal_limits(const std::filesystem::path& hwmon);

class SysfsSource final : public SensorFamily {
 public:
  // The sysfs start: null without a candidate card. Chooses the card at
  // facts.gpu_index (the last one when the index is beyond the end) and
  // writes "VRAM total" when the card reports it.
  static std::unique_ptr<SysfsSource> start(const std::filesystem::path& root, CardFacts& facts);
  explicit SysfsSource(SysfsCard card) : card_(std::move(card)) {}
  SensorSample read() override;
  const SysfsCard& card() const { return card_; }

 private:
  SysfsCard card_;
};

}  // namespace orv
