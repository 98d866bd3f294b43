/*
 * Loads the NVIDIA Management Library at run time, picks one device and turns its answers into
 * card facts and sensor samples. load_nvml fills a table of function pointers and keeps it under
 * the library's name; NvmlSource::start initialises the library through that table, chooses the
 * device by index or name hint, writes the facts and hands the table and device handle to the new
 * source. NvmlSource::read uses that same pair for every reading, so a successful start has to
 * come first. Once the handle is obtained, an optional call that is absent or fails costs only its
 * own value.
 */
#include "sensors/nvml_source.hpp"

#include <fmt/format.h>

#include <cstring>
#include <map>
#include <mutex>

#include <filesystem>

#include "core/util.hpp"
#include "platform/dynlib.hpp"
#include "platform/registry.hpp"
#include "inventory/gpu_list.hpp"

namespace orv {

std::string default_nvml_library() {
#ifdef _WIN32
  // The driver puts the library in the system folder; older drivers only in
  // their own folder under Program Files. Never anywhere else.
  const std::string system = "nvml.dll";
  // The folder is taken from the registry because Program Files need not be on drive C.
  const auto program_files = system_registry().value(
      RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir");
  // Without a non-empty string value there is no path to build, so the plain system name is the
  // answer.
  if (!program_files || program_files->kind != RegValue::String || program_files->text.empty()) return system;
  const std::string own = program_files->text + "\\NVIDIA Corporation\\NVSMI\\nvml.dll";
  std::error_code ec;
  // The driver's own folder is used only when the system folder has no such file. The error_code
  // overload makes a path that cannot be examined count as absent instead of throwing.
  if (!std::filesystem::is_regular_file(utf8_path(system_library_path(system)), ec) &&
      std::filesystem::is_regular_file(utf8_path(own), ec))
    return own;
  // Also reached when neither file exists; load_nvml then decides whether the name can be loaded.
  return system;
#else
  return "libnvidia-ml.so.1";
#endif
}

namespace {

// A set counts a word as 0 or 1, so each common word adds one: {a, b, c} against {b, c, d} gives
// 2.
std::size_t shared_words(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::size_t n = 0;
  for (const auto& w : a) n += b.count(w);
  return n;
}

// Text from a fixed buffer the library filled: up to the first zero byte,
// invalid UTF-8 dropped.
std::string buffer_text(const char* buf, std::size_t size) {
  // The size bound comes first in the test, so a buffer filled without a zero byte is not read
  // past its end.
  std::size_t n = 0;
  while (n < size && buf[n] != '\0') ++n;
  return utf8_clean(std::string_view(buf, n));
}

// A threshold no card could mean (0 for "not set", garbage words).
bool plausible_limit(unsigned int c) { return c >= 30 && c <= 150; }

}  // namespace

std::vector<DriverThermalLimit> nvml_thermal_limits(const nvml::Api& api, nvml::Device dev) {
  std::vector<DriverThermalLimit> out;
  // Without this entry point no limit can be known, and the caller gets an empty list.
  if (!api.device_get_temperature_threshold) return out;
  // A failed call and a value outside 30 to 150 °C both become nullopt, so the choice below sees
  // only usable limits.
  auto get = [&](int which) -> std::optional<double> {
    unsigned int c = 0;
    if (api.device_get_temperature_threshold(dev, which, &c) == nvml::SUCCESS && plausible_limit(c))
      return static_cast<double>(c);
    return std::nullopt;
  };
  const auto gpu_max = get(nvml::TEMPERATURE_THRESHOLD_GPU_MAX);
  const auto slowdown = get(nvml::TEMPERATURE_THRESHOLD_SLOWDOWN);
  const auto mem_max = get(nvml::TEMPERATURE_THRESHOLD_MEM_MAX);
  const std::string core(column_key(SensorColumn::temp)), memory(column_key(SensorColumn::mtemp));
  // At most one core limit is given. If the GPU maximum reads 0 and the slowdown point 95, the
  // maximum is rejected as implausible and 95 is stored with the slowdown text, so the source text
  // matches the value.
  if (gpu_max) out.push_back({core, *gpu_max, "NVML, temperatura máxima de operação da GPU"});
  else if (slowdown) out.push_back({core, *slowdown, "NVML, temperatura de redução de clock"});
  if (mem_max) out.push_back({memory, *mem_max, "NVML, temperatura máxima da memória"});
  return out;
}

std::shared_ptr<const nvml::Api> load_nvml(const std::string& library) {
  // Loaded libraries live as long as the process: unloading NVML while it
  // is initialised (it keeps threads of its own) is not safe.
  static std::mutex mu;
  // Held through a pointer that is not deleted, so no destructor runs at process exit to take the
  // libraries away from code still using them.
  static auto* libs = new std::map<std::string, std::pair<DynLib, std::shared_ptr<const nvml::Api>>>();
  // Held until the return, so two threads asking for the same library cannot both load it and fill
  // a table.
  std::lock_guard lock(mu);
  // The key is the exact text passed in; two spellings of one path are separate entries.
  if (auto it = libs->find(library); it != libs->end()) return it->second.second;

  DynLib lib(library);
  if (!lib.ok()) return nullptr;
  auto api = std::make_shared<nvml::Api>();
  // Failed lookups are not examined one by one: the check after the last bind covers the two
  // required pointers, and users of the others test for null before calling.
  bind_first(lib, api->init, {"nvmlInit_v2", "nvmlInit"});
  bind_first(lib, api->device_get_count, {"nvmlDeviceGetCount_v2", "nvmlDeviceGetCount"});
  bind_first(lib, api->device_get_handle_by_index, {"nvmlDeviceGetHandleByIndex_v2", "nvmlDeviceGetHandleByIndex"});
  bind_first(lib, api->device_get_name, {"nvmlDeviceGetName"});
  bind_first(lib, api->system_get_driver_version, {"nvmlSystemGetDriverVersion"});
  bind_first(lib, api->device_get_memory_info, {"nvmlDeviceGetMemoryInfo"});
  bind_first(lib, api->device_get_curr_pcie_link_generation, {"nvmlDeviceGetCurrPcieLinkGeneration"});
  bind_first(lib, api->device_get_curr_pcie_link_width, {"nvmlDeviceGetCurrPcieLinkWidth"});
  bind_first(lib, api->device_get_power_management_limit, {"nvmlDeviceGetPowerManagementLimit"});
  bind_first(lib, api->device_get_max_clock_info, {"nvmlDeviceGetMaxClockInfo"});
  bind_first(lib, api->device_get_vbios_version, {"nvmlDeviceGetVbiosVersion"});
  bind_first(lib, api->device_get_temperature, {"nvmlDeviceGetTemperature"});
  bind_first(lib, api->device_get_utilization_rates, {"nvmlDeviceGetUtilizationRates"});
  bind_first(lib, api->device_get_clock_info, {"nvmlDeviceGetClockInfo"});
  bind_first(lib, api->device_get_power_usage, {"nvmlDeviceGetPowerUsage"});
  bind_first(lib, api->device_get_fan_speed, {"nvmlDeviceGetFanSpeed"});
  bind_first(lib, api->device_get_pcie_replay_counter, {"nvmlDeviceGetPcieReplayCounter"});
  bind_first(lib, api->device_get_total_ecc_errors, {"nvmlDeviceGetTotalEccErrors"});
  // Newer drivers renamed the throttle reasons to "event reasons"; some
  // builds offer only the new name.
  bind_first(lib, api->device_get_throttle_reasons,
       {"nvmlDeviceGetCurrentClocksThrottleReasons", "nvmlDeviceGetCurrentClocksEventReasons"});
  bind_first(lib, api->device_get_temperature_threshold, {"nvmlDeviceGetTemperatureThreshold"});
  bind_first(lib, api->device_get_uuid, {"nvmlDeviceGetUUID"});
  bind_first(lib, api->device_get_serial, {"nvmlDeviceGetSerial"});
  bind_first(lib, api->device_get_pci_info, {"nvmlDeviceGetPciInfo_v3", "nvmlDeviceGetPciInfo_v2", "nvmlDeviceGetPciInfo"});
  // Nothing has been stored in the map yet, so a failed load is not remembered and a later call
  // tries again.
  if (!api->init || !api->device_get_handle_by_index) return nullptr;
  std::shared_ptr<const nvml::Api> shared = std::move(api);
  // The library handle is stored beside its table because the function pointers are valid only
  // while the library stays loaded.
  libs->emplace(library, std::make_pair(std::move(lib), shared));
  return shared;
}

std::unique_ptr<NvmlSource> NvmlSource::start(const std::string& library, const std::string& hint,
                                              CardFacts& facts) {
  try {
    auto api = load_nvml(library);
    if (!api) return nullptr;
    if (api->init() != nvml::SUCCESS) return nullptr;

    // The index already in the facts stands when there is no hint, or when no device name shares a
    // word with it.
    int index = facts.gpu_index;
    if (!hint.empty()) {
      if (!api->device_get_count) return nullptr;
      unsigned int count = 0;
      if (api->device_get_count(&count) != nvml::SUCCESS) return nullptr;
      auto target = name_words(hint);
      // Starting at 0 with a strict comparison below means a device needs at least one common
      // word, and a tie keeps the lower index. Scores of 2, 3 and 3 for devices 0, 1 and 2 choose
      // device 1.
      std::size_t best = 0;
      for (unsigned int i = 0; i < count; ++i) {
        std::string name;
        nvml::Device d = nullptr;
        // A device that gives no handle ends the whole start, not only its own turn in the search.
        if (api->device_get_handle_by_index(i, &d) != nvml::SUCCESS) return nullptr;
        // The buffer is zeroed and the library is told one byte less than its size, so the last
        // byte stays zero and ends the text.
        char buf[256] = {};
        if (api->device_get_name && api->device_get_name(d, buf, sizeof buf - 1) == nvml::SUCCESS)
          name = buffer_text(buf, sizeof buf);
        std::size_t n = shared_words(target, name_words(name));
        if (n > best) {
          best = n;
          index = static_cast<int>(i);
        }
      }
    }
    nvml::Device dev = nullptr;
    // The sign is tested before the cast, since -1 would turn into a huge unsigned index.
    if (index < 0 || api->device_get_handle_by_index(static_cast<unsigned int>(index), &dev) != nvml::SUCCESS)
      return nullptr;

    auto& st = facts.static_info;
    {
      char buf[256] = {};
      bool ok = api->device_get_name && api->device_get_name(dev, buf, sizeof buf - 1) == nvml::SUCCESS;
      // The key is written even when the name cannot be read, with a JSON null as its value; most
      // facts further down are left out instead.
      st["Nome (NVML)"] = ok ? Json(buffer_text(buf, sizeof buf)) : Json(nullptr);
    }
    {
      char buf[256] = {};
      bool ok = api->system_get_driver_version &&
                api->system_get_driver_version(buf, sizeof buf - 1) == nvml::SUCCESS;
      st["Driver NVIDIA"] = ok ? Json(buffer_text(buf, sizeof buf)) : Json(nullptr);
    }
    if (nvml::Memory m{}; api->device_get_memory_info && api->device_get_memory_info(dev, &m) == nvml::SUCCESS) {
      // Bytes become whole units of 1048576, rounded down: 12884901888 gives 12288. The number and
      // the text below come from the same value and so agree.
      auto mb = static_cast<std::int64_t>(m.total / 1048576ULL);
      facts.vram_total_mb = mb;
      st["VRAM total"] = fmt::format("{} MB", mb);
    }
    {
      unsigned int gen = 0, width = 0;
      bool g = api->device_get_curr_pcie_link_generation &&
               api->device_get_curr_pcie_link_generation(dev, &gen) == nvml::SUCCESS;
      bool w = api->device_get_curr_pcie_link_width &&
               api->device_get_curr_pcie_link_width(dev, &width) == nvml::SUCCESS;
      // Generation and width are shown together or not at all, because a zero or failed half would
      // make the text misleading.
      if (g && w && gen != 0 && width != 0) st["Link PCIe atual"] = fmt::format("Gen{} x{}", gen, width);
    }
    // The call answers in milliwatts: 200000 becomes "200 W". Zero is treated as no limit stated.
    if (unsigned int mw = 0; api->device_get_power_management_limit &&
                             api->device_get_power_management_limit(dev, &mw) == nvml::SUCCESS && mw != 0)
      st["Limite de potência"] = fmt::format("{:.0f} W", mw / 1000.0);
    if (api->device_get_max_clock_info) {
      unsigned int mhz = 0;
      if (api->device_get_max_clock_info(dev, nvml::CLOCK_GRAPHICS, &mhz) == nvml::SUCCESS && mhz != 0)
        st["Clock máx. do núcleo"] = fmt::format("{} MHz", mhz);
      mhz = 0;
      if (api->device_get_max_clock_info(dev, nvml::CLOCK_MEM, &mhz) == nvml::SUCCESS && mhz != 0)
        st["Clock máx. da memória"] = fmt::format("{} MHz", mhz);
    }
    if (char buf[256] = {}; api->device_get_vbios_version &&
                            api->device_get_vbios_version(dev, buf, sizeof buf - 1) == nvml::SUCCESS) {
      std::string v = buffer_text(buf, sizeof buf);
      if (!v.empty()) st["VBIOS"] = v;
    }
    // What tells this very card from every other of its model: the shop's
    // history matches sessions by it.
    if (char buf[96] = {}; api->device_get_uuid && api->device_get_uuid(dev, buf, sizeof buf - 1) == nvml::SUCCESS) {
      std::string v = trim(buffer_text(buf, sizeof buf));
      if (!v.empty()) st["UUID (NVML)"] = v;
    }
    if (char buf[64] = {}; api->device_get_serial && api->device_get_serial(dev, buf, sizeof buf - 1) == nvml::SUCCESS) {
      // Boards without a programmed serial answer with zeros.
      std::string v = trim(buffer_text(buf, sizeof buf));
      // An empty text finds no character other than "0" either, so it is left out just as "0000"
      // is.
      if (v.find_first_not_of("0") != std::string::npos) st["Número de série (NVML)"] = v;
    }
    // Each packed word holds the vendor in its low 16 bits and the device in its high 16. For
    // 0x278610DE the mask gives 0x10DE and the shift gives 0x2786. A zero id means there is
    // nothing to show.
    if (nvml::PciInfo pci{}; api->device_get_pci_info && api->device_get_pci_info(dev, &pci) == nvml::SUCCESS &&
                             pci.pci_device_id != 0)
      st["IDs PCI"] = pci_ids_text(pci.pci_device_id & 0xFFFF, pci.pci_device_id >> 16,
                                   pci.pci_subsystem_id & 0xFFFF, pci.pci_subsystem_id >> 16);
    // Replaces whatever list the facts held, even with an empty one.
    facts.thermal_limits = nvml_thermal_limits(*api, dev);
    if (api->device_get_temperature_threshold) {
      // Every threshold the driver states, for the technician.
      std::vector<std::string> parts;
      const std::pair<int, const char*> named[] = {{nvml::TEMPERATURE_THRESHOLD_GPU_MAX, "máx. GPU"},
                                                   {nvml::TEMPERATURE_THRESHOLD_MEM_MAX, "máx. memória"},
                                                   {nvml::TEMPERATURE_THRESHOLD_SLOWDOWN, "redução de clock"},
                                                   {nvml::TEMPERATURE_THRESHOLD_SHUTDOWN, "desligamento"}};
      // Uses the same plausibility range as the limits above, so a threshold reported as 0 does
      // not appear in the text.
      for (const auto& [which, label] : named) {
        unsigned int c = 0;
        if (api->device_get_temperature_threshold(dev, which, &c) == nvml::SUCCESS && plausible_limit(c))
          parts.push_back(fmt::format("{} {} °C", label, c));
      }
      if (!parts.empty()) st["Limites de temperatura (driver)"] = join(parts, ", ");
    }
    // The table is moved into the source, so api is null afterwards and this has to stay the last
    // use of it. The constructor is private, which is why make_unique cannot be used here.
    return std::unique_ptr<NvmlSource>(new NvmlSource(std::move(api), dev));
  } catch (...) {
    return nullptr;
  }
}

// Every column starts empty and is set only after its call succeeds, so a failed reading stays
// distinguishable from a real 0. The pointer checks are repeated because optional entry points may
// be null.
SensorSample NvmlSource::read() {
  SensorSample out;
  const auto& a = *api_;
  // Runs one call that yields an unsigned int and stores the result only on success. The lambda
  // passed in supplies the device and any extra argument, so calls with different signatures share
  // this path.
  auto put_uint = [&](SensorColumn c, auto fn) {
    unsigned int x = 0;
    if (fn(&x) == nvml::SUCCESS) out[c] = static_cast<double>(x);
  };
  if (a.device_get_memory_info) {
    nvml::Memory m{};
    // Keeps the fraction, unlike the total in start, which is cut to a whole number.
    if (a.device_get_memory_info(dev_, &m) == nvml::SUCCESS) out[SensorColumn::mem_mb] = static_cast<double>(m.used) / 1048576.0;
  }
  if (a.device_get_temperature)
    put_uint(SensorColumn::temp, [&](unsigned int* x) { return a.device_get_temperature(dev_, nvml::TEMPERATURE_GPU, x); });
  if (a.device_get_utilization_rates) {
    nvml::Utilization u{};
    if (a.device_get_utilization_rates(dev_, &u) == nvml::SUCCESS) out[SensorColumn::util] = static_cast<double>(u.gpu);
  }
  if (a.device_get_clock_info) {
    put_uint(SensorColumn::clock, [&](unsigned int* x) { return a.device_get_clock_info(dev_, nvml::CLOCK_GRAPHICS, x); });
    put_uint(SensorColumn::mclock, [&](unsigned int* x) { return a.device_get_clock_info(dev_, nvml::CLOCK_MEM, x); });
  }
  if (a.device_get_power_usage) {
    unsigned int mw = 0;
    // Milliwatts to watts with a floating divisor, so 215500 gives 215.5 and not 215.
    if (a.device_get_power_usage(dev_, &mw) == nvml::SUCCESS) out[SensorColumn::power] = mw / 1000.0;
  }
  if (a.device_get_fan_speed) put_uint(SensorColumn::fan, [&](unsigned int* x) { return a.device_get_fan_speed(dev_, x); });
  if (a.device_get_pcie_replay_counter)
    put_uint(SensorColumn::replay, [&](unsigned int* x) { return a.device_get_pcie_replay_counter(dev_, x); });
  if (a.device_get_total_ecc_errors) {
    unsigned long long n = 0;
    if (a.device_get_total_ecc_errors(dev_, nvml::MEMORY_ERROR_TYPE_UNCORRECTED, nvml::VOLATILE_ECC, &n) ==
        nvml::SUCCESS)
      out[SensorColumn::ecc] = static_cast<double>(n);
  }
  if (a.device_get_throttle_reasons) {
    unsigned long long mask = 0;
    // The reasons are a bit mask carried as a double, which is exact for values up to 2^53.
    // Whoever tests the bits has to convert it back to an integer first.
    if (a.device_get_throttle_reasons(dev_, &mask) == nvml::SUCCESS) out[SensorColumn::throttle] = static_cast<double>(mask);
  }
  return out;
}

}  // namespace orv
