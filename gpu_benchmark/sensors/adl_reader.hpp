#pragma once
// Sensors of a Radeon card on Windows through the AMD Display Library that
// the Radeon driver installs, loaded at run time: the performance log (one
// call, up to 256 slots) with the older Overdrive 5 calls as a fallback.
// Only the records and calls used here are declared, with their native
// layouts.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dynlib.hpp"
#include "sensors/native_source.hpp"

namespace orv {

namespace adl {

struct AdapterInfo {
  std::int32_t iSize;
  std::int32_t iAdapterIndex;
  char strUDID[256];
  std::int32_t iBusNumber;
  std::int32_t iDeviceNumber;
  std::int32_t iFunctionNumber;
  std::int32_t iVendorID;
  char strAdapterName[256];
  char strDisplayName[256];
  std::int32_t iPresent;
  std::int32_t iExist;
  char strDriverPath[256];
  char strDriverPathExt[256];
  char strPNPString[256];
  std::int32_t iOSDisplayIndex;
};
static_assert(sizeof(AdapterInfo) == 1572);

struct PMLogSensor {
  std::int32_t supported;
  std::int32_t value;
};
struct PMLog {
  std::int32_t size;
  PMLogSensor sensors[256];
};
static_assert(sizeof(PMLog) == 2052);

struct Temperature {
  std::int32_t iSize;
  std::int32_t iTemperature;  // millidegrees Celsius
};
static_assert(sizeof(Temperature) == 8);

struct Activity {
  std::int32_t iSize;
  std::int32_t iEngineClock;  // 10 kHz
  std::int32_t iMemoryClock;  // 10 kHz
  std::int32_t iVddc;
  std::int32_t iActivityPercent;
  std::int32_t iCurrentPerformanceLevel;
  std::int32_t iCurrentBusSpeed;
  std::int32_t iCurrentBusLanes;
  std::int32_t iMaximumBusLanes;
  std::int32_t iReserved;
};
static_assert(sizeof(Activity) == 40);

struct FanSpeed {
  std::int32_t iSize;
  std::int32_t iSpeedType;  // 1: percent
  std::int32_t iFanSpeed;
  std::int32_t iFlags;
};
static_assert(sizeof(FanSpeed) == 16);

// ADL allocates through this callback and keeps what it gets.
using Alloc = void* (*)(int);
using Context = void*;

// The calls the reader makes, filled from the library (or by a test).
struct Api {
  int (*main_control_create2)(Alloc, int, Context*) = nullptr;
  int (*number_of_adapters)(Context, int*) = nullptr;
  int (*adapter_info)(Context, AdapterInfo*, int) = nullptr;
  int (*pmlog)(Context, int, PMLog*) = nullptr;  // optional export
  int (*main_control_create)(Alloc, int) = nullptr;
  int (*od5_temperature)(int, int, Temperature*) = nullptr;
  int (*od5_activity)(int, Activity*) = nullptr;
  int (*od5_fan)(int, int, FanSpeed*) = nullptr;
  int (*main_control_destroy)(Context) = nullptr;
  int (*main_control_destroy_legacy)() = nullptr;
};

// Candidates of step "choice": AMD records, one per bus/device pair (a
// present record replaces an absent one), ordered by the pair.
struct Candidate {
  int bus = 0, device = 0, index = 0;
  bool present = false;
  std::string name;  // UTF-8, trimmed
};
std::vector<Candidate> candidates(const std::vector<AdapterInfo>& infos);
// The candidate the reader reads: by shared name words with `hint`, else
// the `gpu_index`-th dedicated card (or the last). -1 when none.
int choose(const std::vector<Candidate>& cands, int gpu_index, const std::string& hint);

}  // namespace adl

class AdlReader final : public NativeReader {
 public:
  // The driver's library ("atiadlxx.dll", else "atiadlxy.dll"); off Windows
  // the reader does not work and says so.
  AdlReader(int gpu_index = 0, const std::string& hint = {});
  // The libraries to try, in order (tests hand a stand-in).
  AdlReader(int gpu_index, const std::string& hint, const std::vector<std::string>& libraries);
  ~AdlReader() override;

  bool ok() const override { return ok_; }
  std::string note() const override { return note_; }
  std::string name() const override { return name_; }
  SensorSample read() override;
  std::vector<std::string> dump() override;
  void close() override;

  // Whether the Overdrive 5 calls are used when the log lacks values.
  bool legacy() const { return legacy_; }
  int adapter() const { return adapter_; }

 private:
  void setup(int gpu_index, const std::string& hint, const std::vector<std::string>& libraries);
  void read_legacy(SensorSample& out);

  DynLib lib_;
  adl::Api api_;
  adl::Context ctx_ = nullptr;
  int adapter_ = -1;
  bool legacy_ = false;
  bool legacy_context_ = false;  // a share of the library's own context, given back by close()
  bool ok_ = false;
  std::string name_;
  std::string note_;
};

}  // namespace orv
