// A stand-in for the AMD display library: exports the calls the ADL reader
// makes and answers with adapters, performance-log slots and Overdrive 5
// values that a test sets through the fake_adl_* functions. The
// FAKE_ADL_NO_PMLOG build lacks the performance-log call. As in the real
// library, the Overdrive 5 calls share one context inside the library:
// they fail while it is not created (or after it was destroyed).
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#if defined(_WIN32)
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
// C linkage keeps the names unmangled, so they can be looked up by name; default visibility
// exports them even when the build hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

struct Info {  // the library's adapter record, 1572 bytes
  std::int32_t iSize, iAdapterIndex;
  char strUDID[256];
  std::int32_t iBusNumber, iDeviceNumber, iFunctionNumber, iVendorID;
  char strAdapterName[256], strDisplayName[256];
  std::int32_t iPresent, iExist;
  char strDriverPath[256], strDriverPathExt[256], strPNPString[256];
  std::int32_t iOSDisplayIndex;
};
// Records are handed over as raw bytes, so the layout must match the caller's: nine 4-byte
// integers and six 256-byte strings make 36 + 1536 = 1572.
static_assert(sizeof(Info) == 1572);

struct State {
  std::vector<Info> adapters;
  std::int32_t slots[256][2] = {};  // supported, value
  std::map<std::string, int> fail;  // function -> status to return
  std::map<std::string, int> calls;
  int last_adapter = -1;
  bool legacy_context = false;
  std::int32_t temp_milli = 0, engine = 0, memory = 0, activity = -1, fan = -1;
  // Only a non-null marker: the calls below never follow it.
  void* context = reinterpret_cast<void*>(0x5eed);
} g;

// Counts the call before choosing its status, so failed calls are counted too. A function with no
// status set answers 0.
int result(const char* fn) {
  ++g.calls[fn];
  auto it = g.fail.find(fn);
  return it == g.fail.end() ? 0 : it->second;
}

}  // namespace

// ---- control ----
FAKE_EXPORT void fake_adl_reset() { g = State{}; }
FAKE_EXPORT void fake_adl_add_adapter(int index, int bus, int device, int vendor, int present, const char* name) {
  Info a{};
  a.iSize = sizeof a;
  a.iAdapterIndex = index;
  a.iBusNumber = bus;
  a.iDeviceNumber = device;
  a.iVendorID = vendor;
  a.iPresent = present;
  // The record starts zeroed and at most 255 characters are copied, so the name always ends in a
  // null.
  std::strncpy(a.strAdapterName, name, sizeof a.strAdapterName - 1);
  g.adapters.push_back(a);
}
// The slot indexes the table directly and must be 0 to 255.
FAKE_EXPORT void fake_adl_set_slot(int slot, int supported, int value) {
  g.slots[slot][0] = supported;
  g.slots[slot][1] = value;
}
FAKE_EXPORT void fake_adl_set_legacy(int temp_milli, int engine, int memory, int activity, int fan) {
  g.temp_milli = temp_milli;
  g.engine = engine;
  g.memory = memory;
  g.activity = activity;
  g.fan = fan;
}
// Use a negative status to make a call fail; with zero or above, the calls still fill in their
// results.
FAKE_EXPORT void fake_adl_fail(const char* fn, int status) { g.fail[fn] = status; }
FAKE_EXPORT int fake_adl_calls(const char* fn) { return g.calls[fn]; }
FAKE_EXPORT int fake_adl_last_adapter() { return g.last_adapter; }

// ---- the library's calls ----
using Alloc = void* (*)(int);

FAKE_EXPORT int ADL2_Main_Control_Create(Alloc, int, void** ctx) {
  int rc = result("ADL2_Main_Control_Create");
  if (rc >= 0) *ctx = g.context;
  return rc;
}
FAKE_EXPORT int ADL2_Main_Control_Destroy(void*) { return result("ADL2_Main_Control_Destroy"); }
FAKE_EXPORT int ADL2_Adapter_NumberOfAdapters_Get(void*, int* n) {
  int rc = result("ADL2_Adapter_NumberOfAdapters_Get");
  if (rc >= 0) *n = static_cast<int>(g.adapters.size());
  return rc;
}
FAKE_EXPORT int ADL2_Adapter_AdapterInfo_Get(void*, Info* out, int bytes) {
  int rc = result("ADL2_Adapter_AdapterInfo_Get");
  if (rc < 0) return rc;
  // The buffer must hold every adapter at once: two need 3144 bytes. A smaller one gets an error
  // and no partial copy.
  if (bytes < static_cast<int>(g.adapters.size() * sizeof(Info))) return -3;
  std::memcpy(out, g.adapters.data(), g.adapters.size() * sizeof(Info));
  return 0;
}
#ifndef FAKE_ADL_NO_PMLOG
FAKE_EXPORT int ADL2_New_QueryPMLogData_Get(void*, int adapter, std::int32_t* log) {
  int rc = result("ADL2_New_QueryPMLogData_Get");
  g.last_adapter = adapter;
  // The caller must first put the log's size in its first word: 4 bytes for that word plus 256
  // slots of two 4-byte values, 2052 in all. The slots are copied in right after it.
  if (rc < 0 || log[0] != 2052) return rc < 0 ? rc : -3;
  std::memcpy(log + 1, g.slots, sizeof g.slots);
  return 0;
}
#endif
constexpr int ADL_ERR_NOT_INIT = -2;

FAKE_EXPORT int ADL_Main_Control_Create(Alloc, int) {
  int rc = result("ADL_Main_Control_Create");
  if (rc >= 0) g.legacy_context = true;
  return rc;
}
FAKE_EXPORT int ADL_Main_Control_Destroy() {
  // One flag serves all users of the library, so a single destroy ends the context for everyone,
  // even when a failing status is set for this call.
  g.legacy_context = false;
  return result("ADL_Main_Control_Destroy");
}
FAKE_EXPORT int ADL_Overdrive5_Temperature_Get(int adapter, int, std::int32_t* t) {
  g.last_adapter = adapter;
  int rc = result("ADL_Overdrive5_Temperature_Get");
  // Checked after the call was counted, and it takes precedence over any status a test set.
  if (!g.legacy_context) return ADL_ERR_NOT_INIT;
  // Only the second element is written; the first stays as the caller left it.
  if (rc >= 0) t[1] = g.temp_milli;
  return rc;
}
FAKE_EXPORT int ADL_Overdrive5_CurrentActivity_Get(int, std::int32_t* a) {
  int rc = result("ADL_Overdrive5_CurrentActivity_Get");
  if (!g.legacy_context) return ADL_ERR_NOT_INIT;
  if (rc >= 0) {
    a[1] = g.engine;
    a[2] = g.memory;
    // Element 3 is skipped and keeps the caller's value.
    a[4] = g.activity;
  }
  return rc;
}
FAKE_EXPORT int ADL_Overdrive5_FanSpeed_Get(int, int, std::int32_t* f) {
  int rc = result("ADL_Overdrive5_FanSpeed_Get");
  if (!g.legacy_context) return ADL_ERR_NOT_INIT;
  // The speed is given only if the caller asked for type 1 in the second element. For another type
  // the status is unchanged and the third element is left untouched.
  if (rc >= 0 && f[1] == 1) f[2] = g.fan;
  return rc;
}
