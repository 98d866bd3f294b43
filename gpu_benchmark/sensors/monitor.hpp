#pragma once
// The sensor monitor: samples the card in a background thread, keeps every
// reading, appends each one to the live file and answers per-interval
// statistics. It picks one primary source family for the target card
// (NVML, nvidia-smi, Linux sysfs or the Windows native pair) and lets
// GPU-Z fill whatever that family leaves empty.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/records.hpp"
#include "core/sensor_feed.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "sensors/gpuz_reader.hpp"
#include "sensors/live_csv.hpp"
#include "sensors/native_source.hpp"
#include "sensors/nvml_source.hpp"
#include "sensors/smi_source.hpp"
#include "sensors/sysfs_source.hpp"

namespace orv {

// An adapter of the system's adapter list picked by name, for the total
// VRAM when no source reported it.
struct RegistryPick {
  std::string name;
  std::int64_t vram_mb = 0;
};
using RegistryLookup = std::function<std::optional<RegistryPick>(const std::string& hint)>;
// The display adapter of `reg` that best matches the hint (the system's
// registry by default; off Windows it lists no adapter).
RegistryLookup registry_lookup(const Registry& reg = system_registry());
// Finds nothing.
RegistryLookup no_registry_lookup();

// Where the monitor reads the machine. Every field has the real default;
// tests point them at fixtures and stand-ins.
struct MonitorSources {
  std::filesystem::path sysfs_root = default_sysfs_root();
  CommandRunner runner = default_runner();
  ProgramProbe has_program = default_program_probe();
  std::string nvml_library = default_nvml_library();
  RegistryLookup registry = registry_lookup();
  NativeFactory native = default_native_factory();
  GpuzOpener gpuz = default_gpuz_opener();
  std::function<double()> wall_clock;  // GPU-Z retry pause; empty: system clock
};

// Where a monitor's readings come from: NVML, nvidia-smi, sysfs, the
// Windows native readers, or nothing.
enum class SensorSourceKind { none, nvml, smi, sysfs, native };

class Monitor final : public SensorFeed {
 public:
  // Chooses the sources and opens the live file at once (created with its
  // header, or appended to without one when `live_append`); sampling begins
  // with start(). Only a live file that cannot be opened throws
  // (std::runtime_error with a Portuguese message).
  explicit Monitor(int gpu_index = 0, double interval = 0.5,
                   std::optional<std::filesystem::path> live_path = std::nullopt,
                   std::optional<GpuEntry> target = std::nullopt, bool live_append = false,
                   MonitorSources sources = {});
  ~Monitor() override;
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // Starts the monitor thread (once per monitor).
  void start();
  // Ends sampling: waits at most 3 s for the thread, closes the native
  // readers and the live file. Samples, facts and provider stay readable.
  void stop();

  // One reading taken on the caller's thread, recorded exactly as the
  // monitor thread records its readings (lost marking, live line).
  SensorSample sample_once();
  // Waits until at least `n` samples exist or `timeout` seconds pass;
  // whether they exist.
  bool wait_samples(std::size_t n, double timeout) const;

  std::optional<SensorSample> last() const override;
  std::optional<std::int64_t> vram_total_mb() const override;

  SensorStats stats(double t0, double t1) const;
  std::vector<SensorSample> samples() const;
  // Keeps only the newest `keep_last_n` samples (the desktop window's
  // bounded list).
  void trim(std::size_t keep_last_n);

  std::string diagnostic() const;
  std::string provider() const;
  // The family the readings come from.
  SensorSourceKind kind() const;
  // Fixed facts about the card, in the order they were found.
  const LabelMap& static_info() const;
  // Temperature limits the card's driver stated at the start (may be empty).
  const std::vector<DriverThermalLimit>& driver_limits() const;
  int gpu_index() const;
  double interval() const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
  std::jthread thread_;
  bool stopped_ = false;  // start() and stop() belong to the owner's thread
};

}  // namespace orv
