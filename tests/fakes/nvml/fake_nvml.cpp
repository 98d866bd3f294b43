// A stand-in for the NVIDIA management library: exports the calls the
// sensor monitor makes, answering with values a test sets through the
// fake_nvml_* functions. Built twice: the full build offers the versioned
// entry points and the older throttle-reasons name; the minimal build
// (FAKE_NVML_MINIMAL) offers only plain names, the newer event-reasons
// name and the unversioned PCI-info name, and lacks the PCIe, VBIOS,
// power-limit and ECC calls.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#if defined(_WIN32)
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

constexpr int OK = 0;
constexpr int ERROR_INVALID_ARGUMENT = 2;
constexpr int ERROR_NOT_SUPPORTED = 3;
constexpr int ERROR_INSUFFICIENT_SIZE = 7;
constexpr unsigned MAX_DEV = 8;

struct Device {
  std::string name;
  std::map<std::string, unsigned long long> values;
};

struct State {
  unsigned count = 1;
  Device dev[MAX_DEV];
  std::map<std::string, std::string> texts;
  std::map<std::string, int> fail;   // function -> error code to return
  std::map<std::string, int> calls;  // function -> times called
  bool initialised = false;
} g;

// Devices are addressed by pointers into the table, like opaque handles.
Device* handle_of(unsigned i) { return i < g.count && i < MAX_DEV ? &g.dev[i] : nullptr; }

int enter(const char* fn) {
  ++g.calls[fn];
  auto it = g.fail.find(fn);
  return it == g.fail.end() ? OK : it->second;
}

int value(const char* fn, void* handle, const char* key, unsigned long long& out) {
  if (int rc = enter(fn)) return rc;
  auto* d = static_cast<Device*>(handle);
  if (!d) return ERROR_INVALID_ARGUMENT;
  auto it = d->values.find(key);
  if (it == d->values.end()) return ERROR_NOT_SUPPORTED;
  out = it->second;
  return OK;
}

int uint_value(const char* fn, void* handle, const char* key, unsigned int* out) {
  unsigned long long v = 0;
  int rc = value(fn, handle, key, v);
  if (rc == OK) *out = static_cast<unsigned int>(v);
  return rc;
}

int copy_text(const std::string& s, char* buf, unsigned int len) {
  if (s.size() + 1 > len) return ERROR_INSUFFICIENT_SIZE;
  std::memcpy(buf, s.c_str(), s.size() + 1);
  return OK;
}

struct Memory {
  unsigned long long total, free, used;
};
struct Utilization {
  unsigned int gpu, memory;
};

int do_init(const char* fn) {
  if (int rc = enter(fn)) return rc;
  g.initialised = true;
  return OK;
}
int do_count(const char* fn, unsigned int* n) {
  if (int rc = enter(fn)) return rc;
  *n = g.count;
  return OK;
}
int do_handle(const char* fn, unsigned int i, void** h) {
  if (int rc = enter(fn)) return rc;
  Device* d = handle_of(i);
  if (!d) return ERROR_INVALID_ARGUMENT;
  *h = d;
  return OK;
}

}  // namespace

// ---- controls for the tests ----
FAKE_EXPORT void fake_nvml_reset() { g = State{}; }
FAKE_EXPORT void fake_nvml_set_count(unsigned n) { g.count = n; }
FAKE_EXPORT void fake_nvml_set_name(unsigned dev, const char* name) {
  if (dev < MAX_DEV) g.dev[dev].name = name;
}
// Keys: temp, util, mem_used, mem_total, clock, mclock, max_clock,
// max_mclock, power, power_limit, fan, replay, ecc, throttle, pcie_gen,
// pcie_width, threshold0..threshold3 (temperature thresholds by NVML's
// numbering). A key never set answers "not supported".
FAKE_EXPORT void fake_nvml_set_value(unsigned dev, const char* key, unsigned long long v) {
  if (dev < MAX_DEV) g.dev[dev].values[key] = v;
}
// Keys: driver, vbios, uuid, serial (an unset uuid or serial answers "not
// supported").
FAKE_EXPORT void fake_nvml_set_text(const char* key, const char* text) { g.texts[key] = text; }
// Makes `function` return `code` (0 restores success).
FAKE_EXPORT void fake_nvml_fail(const char* function, int code) {
  if (code) g.fail[function] = code;
  else g.fail.erase(function);
}
FAKE_EXPORT int fake_nvml_calls(const char* function) {
  auto it = g.calls.find(function);
  return it == g.calls.end() ? 0 : it->second;
}
FAKE_EXPORT int fake_nvml_initialised() { return g.initialised ? 1 : 0; }

// ---- the library's calls ----
#ifndef FAKE_NVML_MINIMAL
FAKE_EXPORT int nvmlInit_v2() { return do_init("nvmlInit_v2"); }
FAKE_EXPORT int nvmlDeviceGetCount_v2(unsigned int* n) { return do_count("nvmlDeviceGetCount_v2", n); }
FAKE_EXPORT int nvmlDeviceGetHandleByIndex_v2(unsigned int i, void** h) {
  return do_handle("nvmlDeviceGetHandleByIndex_v2", i, h);
}
#endif
FAKE_EXPORT int nvmlInit() { return do_init("nvmlInit"); }
FAKE_EXPORT int nvmlDeviceGetCount(unsigned int* n) { return do_count("nvmlDeviceGetCount", n); }
FAKE_EXPORT int nvmlDeviceGetHandleByIndex(unsigned int i, void** h) {
  return do_handle("nvmlDeviceGetHandleByIndex", i, h);
}

FAKE_EXPORT int nvmlDeviceGetName(void* h, char* buf, unsigned int len) {
  if (int rc = enter("nvmlDeviceGetName")) return rc;
  auto* d = static_cast<Device*>(h);
  return d ? copy_text(d->name, buf, len) : ERROR_INVALID_ARGUMENT;
}
FAKE_EXPORT int nvmlSystemGetDriverVersion(char* buf, unsigned int len) {
  if (int rc = enter("nvmlSystemGetDriverVersion")) return rc;
  return copy_text(g.texts["driver"], buf, len);
}
FAKE_EXPORT int nvmlDeviceGetMemoryInfo(void* h, Memory* m) {
  if (int rc = enter("nvmlDeviceGetMemoryInfo")) return rc;
  auto* d = static_cast<Device*>(h);
  if (!d || !d->values.count("mem_total")) return ERROR_NOT_SUPPORTED;
  m->total = d->values["mem_total"];
  m->used = d->values.count("mem_used") ? d->values["mem_used"] : 0;
  m->free = m->total - m->used;
  return OK;
}
FAKE_EXPORT int nvmlDeviceGetTemperature(void* h, int sensor, unsigned int* t) {
  if (sensor != 0) return ERROR_INVALID_ARGUMENT;
  return uint_value("nvmlDeviceGetTemperature", h, "temp", t);
}
FAKE_EXPORT int nvmlDeviceGetUtilizationRates(void* h, Utilization* u) {
  unsigned int gpu = 0;
  int rc = uint_value("nvmlDeviceGetUtilizationRates", h, "util", &gpu);
  if (rc == OK) *u = Utilization{gpu, 0};
  return rc;
}
FAKE_EXPORT int nvmlDeviceGetClockInfo(void* h, int type, unsigned int* mhz) {
  if (type != 0 && type != 2) return ERROR_INVALID_ARGUMENT;
  return uint_value("nvmlDeviceGetClockInfo", h, type == 0 ? "clock" : "mclock", mhz);
}
FAKE_EXPORT int nvmlDeviceGetMaxClockInfo(void* h, int type, unsigned int* mhz) {
  if (type != 0 && type != 2) return ERROR_INVALID_ARGUMENT;
  return uint_value("nvmlDeviceGetMaxClockInfo", h, type == 0 ? "max_clock" : "max_mclock", mhz);
}
FAKE_EXPORT int nvmlDeviceGetPowerUsage(void* h, unsigned int* mw) {
  return uint_value("nvmlDeviceGetPowerUsage", h, "power", mw);
}
FAKE_EXPORT int nvmlDeviceGetFanSpeed(void* h, unsigned int* pct) {
  return uint_value("nvmlDeviceGetFanSpeed", h, "fan", pct);
}
FAKE_EXPORT int nvmlDeviceGetPcieReplayCounter(void* h, unsigned int* n) {
  return uint_value("nvmlDeviceGetPcieReplayCounter", h, "replay", n);
}

#ifndef FAKE_NVML_MINIMAL
FAKE_EXPORT int nvmlDeviceGetCurrPcieLinkGeneration(void* h, unsigned int* g2) {
  return uint_value("nvmlDeviceGetCurrPcieLinkGeneration", h, "pcie_gen", g2);
}
FAKE_EXPORT int nvmlDeviceGetCurrPcieLinkWidth(void* h, unsigned int* w) {
  return uint_value("nvmlDeviceGetCurrPcieLinkWidth", h, "pcie_width", w);
}
FAKE_EXPORT int nvmlDeviceGetPowerManagementLimit(void* h, unsigned int* mw) {
  return uint_value("nvmlDeviceGetPowerManagementLimit", h, "power_limit", mw);
}
FAKE_EXPORT int nvmlDeviceGetVbiosVersion(void* h, char* buf, unsigned int len) {
  if (int rc = enter("nvmlDeviceGetVbiosVersion")) return rc;
  if (!h) return ERROR_INVALID_ARGUMENT;
  return copy_text(g.texts["vbios"], buf, len);
}
FAKE_EXPORT int nvmlDeviceGetTotalEccErrors(void* h, int error_type, int counter_type, unsigned long long* n) {
  // Only the uncorrected volatile count is kept by the fake.
  if (error_type != 1 || counter_type != 0) return ERROR_INVALID_ARGUMENT;
  return value("nvmlDeviceGetTotalEccErrors", h, "ecc", *n);
}
FAKE_EXPORT int nvmlDeviceGetCurrentClocksThrottleReasons(void* h, unsigned long long* mask) {
  return value("nvmlDeviceGetCurrentClocksThrottleReasons", h, "throttle", *mask);
}
#else
FAKE_EXPORT int nvmlDeviceGetCurrentClocksEventReasons(void* h, unsigned long long* mask) {
  return value("nvmlDeviceGetCurrentClocksEventReasons", h, "throttle", *mask);
}
#endif

FAKE_EXPORT int nvmlDeviceGetUUID(void* h, char* buf, unsigned int len) {
  if (int rc = enter("nvmlDeviceGetUUID")) return rc;
  if (!h) return ERROR_INVALID_ARGUMENT;
  auto it = g.texts.find("uuid");
  return it == g.texts.end() ? ERROR_NOT_SUPPORTED : copy_text(it->second, buf, len);
}
FAKE_EXPORT int nvmlDeviceGetSerial(void* h, char* buf, unsigned int len) {
  if (int rc = enter("nvmlDeviceGetSerial")) return rc;
  if (!h) return ERROR_INVALID_ARGUMENT;
  auto it = g.texts.find("serial");
  return it == g.texts.end() ? ERROR_NOT_SUPPORTED : copy_text(it->second, buf, len);
}
struct PciInfo {
  char bus_id_legacy[16];
  unsigned int domain, bus, device, pci_device_id, pci_subsystem_id;
  char bus_id[32];
};
// Keys pci_device_id and pci_subsystem_id, in NVML's packing; the minimal
// build has only the unversioned name.
#ifndef FAKE_NVML_MINIMAL
#define FAKE_PCI_INFO "nvmlDeviceGetPciInfo_v3"
FAKE_EXPORT int nvmlDeviceGetPciInfo_v3(void* h, PciInfo* p) {
#else
#define FAKE_PCI_INFO "nvmlDeviceGetPciInfo"
FAKE_EXPORT int nvmlDeviceGetPciInfo(void* h, PciInfo* p) {
#endif
  unsigned long long id = 0, sub = 0;
  if (int rc = value(FAKE_PCI_INFO, h, "pci_device_id", id)) return rc;
  auto* d = static_cast<Device*>(h);
  if (d->values.count("pci_subsystem_id")) sub = d->values["pci_subsystem_id"];
  *p = PciInfo{};
  p->pci_device_id = static_cast<unsigned int>(id);
  p->pci_subsystem_id = static_cast<unsigned int>(sub);
  return OK;
}

// Thresholds by NVML's numbering: keys threshold0 (shutdown), threshold1
// (slowdown), threshold2 (memory maximum), threshold3 (GPU maximum).
FAKE_EXPORT int nvmlDeviceGetTemperatureThreshold(void* h, int which, unsigned int* out) {
  if (which < 0 || which > 9) return ERROR_INVALID_ARGUMENT;
  const std::string key = "threshold" + std::to_string(which);
  return uint_value("nvmlDeviceGetTemperatureThreshold", h, key.c_str(), out);
}
