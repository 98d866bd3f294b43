#pragma once
// The NVIDIA Management Library, loaded at run time. Only the calls the
// monitor makes are declared here, with the library's C calling
// convention and the plain layouts it documents for them.
#include <memory>
#include <string>
#include <vector>

#include "sensors/family.hpp"

namespace orv {

namespace nvml {
using Return = int;  // 0 is success
struct DeviceSt;
using Device = DeviceSt*;
struct Memory {
  unsigned long long total;
  unsigned long long free;
  unsigned long long used;
};
struct Utilization {
  unsigned int gpu;
  unsigned int memory;
};
// The PCI facts of a device. The ids sit at the same place in every
// version of the record; the buffer is that of the largest one.
struct PciInfo {
  char bus_id_legacy[16];
  unsigned int domain;
  unsigned int bus;
  unsigned int device;
  unsigned int pci_device_id;     // device << 16 | vendor
  unsigned int pci_subsystem_id;  // subsystem device << 16 | subsystem vendor
  char bus_id[32];
};
inline constexpr int CLOCK_GRAPHICS = 0;
inline constexpr int CLOCK_MEM = 2;
inline constexpr int TEMPERATURE_GPU = 0;
inline constexpr int MEMORY_ERROR_TYPE_UNCORRECTED = 1;
// Temperature thresholds the driver states for a device.
inline constexpr int TEMPERATURE_THRESHOLD_SHUTDOWN = 0;
inline constexpr int TEMPERATURE_THRESHOLD_SLOWDOWN = 1;
inline constexpr int TEMPERATURE_THRESHOLD_MEM_MAX = 2;
inline constexpr int TEMPERATURE_THRESHOLD_GPU_MAX = 3;
inline constexpr int VOLATILE_ECC = 0;
inline constexpr Return SUCCESS = 0;

#ifdef _WIN32
#define ORV_NVML_CALL __cdecl
#else
#define ORV_NVML_CALL
#endif

// The function table. Each pointer may be null when the loaded library
// lacks that entry point; only init and handle-by-index are required.
struct Api {
  Return(ORV_NVML_CALL* init)() = nullptr;
  Return(ORV_NVML_CALL* device_get_count)(unsigned int*) = nullptr;
  Return(ORV_NVML_CALL* device_get_handle_by_index)(unsigned int, Device*) = nullptr;
  Return(ORV_NVML_CALL* device_get_name)(Device, char*, unsigned int) = nullptr;
  Return(ORV_NVML_CALL* system_get_driver_version)(char*, unsigned int) = nullptr;
  Return(ORV_NVML_CALL* device_get_memory_info)(Device, Memory*) = nullptr;
  Return(ORV_NVML_CALL* device_get_curr_pcie_link_generation)(Device, unsigned int*) = nullptr;
  Return(ORV_NVML_CALL* device_get_curr_pcie_link_width)(Device, unsigned int*) = nullptr;
  Return(ORV_NVML_CALL* device_get_power_management_limit)(Device, unsigned int*) = nullptr;
  Return(ORV_NVML_CALL* device_get_max_clock_info)(Device, int, unsigned int*) = nullptr;
  Return(ORV_NVML_CALL* device_get_vbios_version)(Device, char*, unsigned int) = nullptr;
  Return(ORV_NVML_CALL* device_get_temperature)(Device, int, unsigned int*) = nullptr;
  Return(ORV_NVML_CALL* device_get_utilization_rates)(Device, Utilization*) = nullptr;
  Return(ORV_NVML_CALL* device_get_clock_info)(Device, int, unsigned int*) = nullptr;
  Return(ORV_NVML_CALL* device_get_power_usage)(Device, unsigned int*) = nullptr;
  Return(ORV_NVML_CALL* device_get_fan_speed)(Device, unsigned int*) = nullptr;
  Return(ORV_NVML_CALL* device_get_pcie_replay_counter)(Device, unsigned int*) = nullptr;
  Return(ORV_NVML_CALL* device_get_total_ecc_errors)(Device, int, int, unsigned long long*) = nullptr;
  Return(ORV_NVML_CALL* device_get_throttle_reasons)(Device, unsigned long long*) = nullptr;
  Return(ORV_NVML_CALL* device_get_temperature_threshold)(Device, int, unsigned int*) = nullptr;
  // The card's own identity, for the shop's history.
  Return(ORV_NVML_CALL* device_get_uuid)(Device, char*, unsigned int) = nullptr;
  Return(ORV_NVML_CALL* device_get_serial)(Device, char*, unsigned int) = nullptr;
  Return(ORV_NVML_CALL* device_get_pci_info)(Device, PciInfo*) = nullptr;
};
}  // namespace nvml

// The library the real driver installs: on Windows "nvml.dll" from the
// system folder, or, when only that is there, the copy in the driver's own
// folder ("NVIDIA Corporation\NVSMI" under Program Files, as the registry
// names it); elsewhere "libnvidia-ml.so.1".
std::string default_nvml_library();

// Loads `library` once per process and fills its table; null when it does
// not load or lacks a required entry point. The library is never unloaded:
// NVML stays initialised for the life of the process.
std::shared_ptr<const nvml::Api> load_nvml(const std::string& library);

// The card's own temperature limits from the driver's thresholds: the core
// limit is the maximum operating temperature, else the slowdown point; the
// memory limit is the memory maximum. Empty when the driver states none.
std::vector<DriverThermalLimit> nvml_thermal_limits(const nvml::Api& api, nvml::Device dev);

class NvmlSource final : public SensorFamily {
 public:
  // The NVML start: null when NVML cannot be initialised or the chosen
  // device has no handle. On success writes "Nome (NVML)", "Driver
  // NVIDIA", "VRAM total" and the other facts into `facts`.
  static std::unique_ptr<NvmlSource> start(const std::string& library, const std::string& hint,
                                           CardFacts& facts);
  SensorSample read() override;

 private:
  NvmlSource(std::shared_ptr<const nvml::Api> api, nvml::Device dev) : api_(std::move(api)), dev_(dev) {}
  std::shared_ptr<const nvml::Api> api_;
  nvml::Device dev_;
};

}  // namespace orv
