/*
 * Reads AMD card sensors through the ADL driver library, which is loaded at run time. setup loads
 * the library, binds its functions, opens a context, chooses one adapter and makes a trial reading
 * that decides whether the reader works; where it stops early, note_ keeps the reason. read()
 * takes the performance log first and turns to the older Overdrive 5 calls only when the main
 * values are missing. Those older calls share one context across the process, so it is counted
 * under a mutex, and close() gives back both contexts.
 */
#include "sensors/adl_reader.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <optional>

#include "core/util.hpp"
#include "inventory/gpu_list.hpp"

namespace orv {

namespace {

constexpr std::int32_t AMD_VENDOR = 4098;  // 0x1002

// The performance-log slots read and the values accepted from each
// (both ends included), in the order the reading takes them.
struct Slot {
  // `slot` indexes the log's sensor array. A value outside lo..hi is treated as absent, so a
  // temperature of 0 is dropped while a fan at 0 is kept.
  SensorColumn column;
  int slot;
  int lo, hi;
};
constexpr Slot PM[] = {
    {SensorColumn::clock, 1, 0, 5000}, {SensorColumn::mclock, 2, 0, 5000}, {SensorColumn::temp, 8, 1, 130},
    {SensorColumn::mtemp, 9, 1, 130},  {SensorColumn::fan, 15, 0, 100},   {SensorColumn::util, 19, 0, 100},
    {SensorColumn::power, 23, 0, 800}, {SensorColumn::hotspot, 27, 1, 130},
};

// ADL keeps what it allocates for the life of the process.
void* adl_alloc(int bytes) { return std::malloc(static_cast<std::size_t>(bytes > 0 ? bytes : 1)); }

// Adapter names are Latin-1 bytes up to the first zero.
std::string latin1_name(const char (&raw)[256]) {
  std::string out;
  for (char c : raw) {
    if (c == '\0') break;
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      // Latin-1 codes equal the first 256 Unicode code points, so a byte from 0x80 up becomes two
      // UTF-8 bytes: 0xE9 turns into 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return trim(out);
}

// The Overdrive 5 calls work through one context kept inside the loaded
// library, shared by every reader of the process (the window's monitor and
// a second one, say). It is created for the first reader and destroyed with
// the last, so one reader's close() never cuts another off. The library's
// create call stands for the loaded library.
std::mutex g_legacy_mu;
// Number of readers per loaded library; callers must hold g_legacy_mu. The map is never freed, so
// a reader destroyed during program exit can still reach it.
std::map<const void*, int>& legacy_users() {
  static auto* users = new std::map<const void*, int>();
  return *users;
}

// True means the caller holds one share and owes exactly one release_legacy_context. Only the
// first reader calls into the library; later ones just raise the count.
bool acquire_legacy_context(const adl::Api& api) {
  if (!api.main_control_create) return false;
  std::lock_guard lock(g_legacy_mu);
  int& users = legacy_users()[reinterpret_cast<const void*>(api.main_control_create)];
  if (users == 0 && api.main_control_create(adl_alloc, 1) < 0) {
    // The lookup above created an entry with count 0, which is removed so that a failed attempt
    // leaves no trace and the next reader tries again.
    legacy_users().erase(reinterpret_cast<const void*>(api.main_control_create));
    return false;
  }
  ++users;
  return true;
}

void release_legacy_context(const adl::Api& api) {
  std::lock_guard lock(g_legacy_mu);
  auto it = legacy_users().find(reinterpret_cast<const void*>(api.main_control_create));
  // With two readers the first release lowers the count to 1 and stops here; the second reaches 0
  // and destroys the context.
  if (it == legacy_users().end() || --it->second > 0) return;
  legacy_users().erase(it);
  if (api.main_control_destroy_legacy) api.main_control_destroy_legacy();
}

}  // namespace

namespace adl {

// Reduces the adapter list to one entry per physical card, identified by bus and device number,
// and keeps AMD's only. Among entries for the same card the first one stays, unless it is not
// present and a later one is.
std::vector<Candidate> candidates(const std::vector<AdapterInfo>& infos) {
  std::vector<Candidate> out;
  for (const auto& a : infos) {
    if (a.iVendorID != AMD_VENDOR) continue;
    Candidate c{a.iBusNumber, a.iDeviceNumber, a.iAdapterIndex, a.iPresent != 0, latin1_name(a.strAdapterName)};
    auto same = std::find_if(out.begin(), out.end(),
                             [&](const Candidate& k) { return k.bus == c.bus && k.device == c.device; });
    if (same == out.end())
      out.push_back(std::move(c));
    else if (c.present && !same->present)
      *same = std::move(c);
  }
  // Sorting by bus and device makes the order independent of how the driver lists its adapters,
  // which gives gpu_index in choose() a steady meaning.
  std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
    return a.bus != b.bus ? a.bus < b.bus : a.device < b.device;
  });
  return out;
}

// Returns a position in `cands`, not an adapter index, or -1 for an empty list. The hint goes
// first: the card sharing the most words with it wins, and the earlier card wins a tie.
int choose(const std::vector<Candidate>& cands, int gpu_index, const std::string& hint) {
  if (cands.empty()) return -1;
  const auto want = name_words(hint);
  if (!want.empty()) {
    int best = -1;
    std::size_t best_shared = 0;
    for (std::size_t i = 0; i < cands.size(); ++i) {
      const auto have = name_words(cands[i].name);
      std::size_t shared = 0;
      for (const auto& w : want) shared += have.count(w);
      if (shared > best_shared) {
        best_shared = shared;
        best = static_cast<int>(i);
      }
    }
    if (best >= 0) return best;
  }
  // Without a matching hint, gpu_index counts among the cards not recognised as integrated, or
  // among all when nothing else is left. It is clamped: index 5 with two cards gives the second,
  // and a negative index gives the first.
  std::vector<int> pool;
  for (std::size_t i = 0; i < cands.size(); ++i)
    if (!is_integrated(cands[i].name)) pool.push_back(static_cast<int>(i));
  if (pool.empty())
    for (std::size_t i = 0; i < cands.size(); ++i) pool.push_back(static_cast<int>(i));
  const auto at = gpu_index < 0 ? 0u : static_cast<std::size_t>(gpu_index);
  return pool[std::min(at, pool.size() - 1)];
}

}  // namespace adl

AdlReader::AdlReader(int gpu_index, const std::string& hint) {
#ifdef _WIN32
  setup(gpu_index, hint, {"atiadlxx.dll", "atiadlxy.dll"});
#else
  (void)gpu_index;
  (void)hint;
  note_ = "não é Windows";
#endif
}

// The caller names the libraries to try, in order, and this works on any platform; the other
// constructor goes further than a note only on Windows.
AdlReader::AdlReader(int gpu_index, const std::string& hint, const std::vector<std::string>& libraries) {
  setup(gpu_index, hint, libraries);
}

AdlReader::~AdlReader() { close(); }

// The steps depend on each other in this order, and each early return leaves ok_ unset. A context
// already opened stays in ctx_ after a failure and is given back by close(), which the destructor
// calls.
void AdlReader::setup(int gpu_index, const std::string& hint, const std::vector<std::string>& libraries) {
  try {
    for (const auto& name : libraries) {
      DynLib lib(name);
      if (lib.ok()) {
        lib_ = std::move(lib);
        break;
      }
    }
    if (!lib_.ok()) {
      note_ = "driver AMD (atiadlxx.dll) não encontrado";
      return;
    }
    // Functions the library lacks are found out by the null checks before each use, so an older
    // driver without some of them can still serve.
    bind_first(lib_, api_.main_control_create2, {"ADL2_Main_Control_Create"});
    bind_first(lib_, api_.number_of_adapters, {"ADL2_Adapter_NumberOfAdapters_Get"});
    bind_first(lib_, api_.adapter_info, {"ADL2_Adapter_AdapterInfo_Get"});
    bind_first(lib_, api_.pmlog, {"ADL2_New_QueryPMLogData_Get"});
    bind_first(lib_, api_.main_control_create, {"ADL_Main_Control_Create"});
    bind_first(lib_, api_.od5_temperature, {"ADL_Overdrive5_Temperature_Get"});
    bind_first(lib_, api_.od5_activity, {"ADL_Overdrive5_CurrentActivity_Get"});
    bind_first(lib_, api_.od5_fan, {"ADL_Overdrive5_FanSpeed_Get"});
    bind_first(lib_, api_.main_control_destroy, {"ADL2_Main_Control_Destroy"});
    bind_first(lib_, api_.main_control_destroy_legacy, {"ADL_Main_Control_Destroy"});

    if (!api_.main_control_create2 || api_.main_control_create2(adl_alloc, 1, &ctx_) < 0) {
      // Cleared so that close() does not try to destroy a context that was never created.
      ctx_ = nullptr;
      note_ = "ADL2_Main_Control_Create falhou";
      return;
    }
    int count = 0;
    if (!api_.number_of_adapters || api_.number_of_adapters(ctx_, &count) < 0 || count <= 0) {
      note_ = "nenhum adaptador AMD listado";
      return;
    }
    std::vector<adl::AdapterInfo> infos(static_cast<std::size_t>(count));
    for (auto& a : infos) a = adl::AdapterInfo{};
    if (!api_.adapter_info ||
        api_.adapter_info(ctx_, infos.data(), static_cast<int>(infos.size() * sizeof(adl::AdapterInfo))) < 0) {
      note_ = "nenhuma GPU AMD encontrada";
      return;
    }
    const auto cands = adl::candidates(infos);
    const int chosen = adl::choose(cands, gpu_index, hint);
    if (chosen < 0) {
      note_ = "nenhuma GPU AMD encontrada";
      return;
    }
    // The driver's own index for the adapter, which the sensor calls expect; it can differ from
    // the position in `cands`.
    adapter_ = cands[static_cast<std::size_t>(chosen)].index;
    name_ = cands[static_cast<std::size_t>(chosen)].name;

    // The older calls need the library's context; any failure here only
    // leaves them unused.
    try {
      legacy_context_ = acquire_legacy_context(api_);
      legacy_ = legacy_context_ && api_.od5_temperature;
    } catch (...) {
      legacy_ = false;
    }
    // The trial reading comes last because read() depends on adapter_ and legacy_. A reader counts
    // as working only if at least one value arrives.
    ok_ = !read().empty();
    if (!ok_) note_ = "ADL carregada, mas sem sensores suportados";
  } catch (const std::exception& e) {
    ok_ = false;
    note_ = std::string("erro: ") + e.what();
  }
}

// Never throws: on an error the values gathered so far are returned, possibly none. An empty
// sample is also the answer before an adapter is chosen and after close().
SensorSample AdlReader::read() {
  SensorSample out;
  if (!lib_.ok() || adapter_ < 0) return out;
  try {
    if (api_.pmlog) {
      adl::PMLog log{};
      // The structure states its own size, which has to be set before the call.
      log.size = static_cast<std::int32_t>(sizeof log);
      if (api_.pmlog(ctx_, adapter_, &log) >= 0) {
        for (const auto& s : PM) {
          const auto& sensor = log.sensors[s.slot];
          if (!sensor.supported) continue;
          if (sensor.value >= s.lo && sensor.value <= s.hi) out[s.column] = static_cast<double>(sensor.value);
        }
      }
    }
    // All three values must be missing. A single one from the log keeps the older calls out, so
    // the two sources are not mixed for a card the log serves.
    if (legacy_ && !out[SensorColumn::temp] && !out[SensorColumn::clock] && !out[SensorColumn::util])
      read_legacy(out);
  } catch (...) {
  }
  return out;
}

// Fills in what the Overdrive 5 calls offer, each call on its own, so one failing does not stop
// the others. An accepted value replaces one already in `out`, such as a fan speed from the log.
void AdlReader::read_legacy(SensorSample& out) {
  adl::Temperature t{};
  t.iSize = sizeof t;
  if (api_.od5_temperature && api_.od5_temperature(adapter_, 0, &t) >= 0 && t.iTemperature >= 1000 &&
      t.iTemperature <= 130000)
    out[SensorColumn::temp] = t.iTemperature / 1000.0;
  adl::Activity a{};
  a.iSize = sizeof a;
  if (api_.od5_activity && api_.od5_activity(adapter_, &a) >= 0) {
    // Clocks arrive in hundredths of a MHz, so 150000 becomes 1500. Zero is taken as no reading
    // here, unlike in the performance log.
    const double engine = a.iEngineClock / 100.0, memory = a.iMemoryClock / 100.0;
    if (engine > 0 && engine <= 5000) out[SensorColumn::clock] = engine;
    if (memory > 0 && memory <= 5000) out[SensorColumn::mclock] = memory;
    if (a.iActivityPercent >= 0 && a.iActivityPercent <= 100) out[SensorColumn::util] = a.iActivityPercent;
  }
  adl::FanSpeed f{};
  f.iSize = sizeof f;
  f.iSpeedType = 1;
  if (api_.od5_fan && api_.od5_fan(adapter_, 0, &f) >= 0 && f.iFanSpeed >= 0 && f.iFanSpeed <= 100)
    out[SensorColumn::fan] = f.iFanSpeed;
}

// Diagnostic view of the log as "slot=value" for each supported slot, including those that PM does
// not use and values read() would reject.
std::vector<std::string> AdlReader::dump() {
  if (!lib_.ok() || !api_.pmlog || adapter_ < 0) return {};
  try {
    adl::PMLog log{};
    log.size = static_cast<std::int32_t>(sizeof log);
    if (api_.pmlog(ctx_, adapter_, &log) < 0) return {"PMLog retornou erro"};
    std::vector<std::string> out;
    for (int i = 0; i < 256; ++i)
      if (log.sensors[i].supported) out.push_back(std::to_string(i) + "=" + std::to_string(log.sensors[i].value));
    return out;
  } catch (const std::exception& e) {
    return {std::string("erro: ") + e.what()};
  }
}

// May be called more than once: the first call clears the context and the legacy flag, so a second
// finds nothing to give back.
void AdlReader::close() {
  if (lib_.ok() && ctx_ && api_.main_control_destroy) {
    try {
      api_.main_control_destroy(ctx_);
    } catch (...) {
    }
  }
  // Our share of the library's own context goes before the library itself
  // may be unloaded.
  if (lib_.ok() && legacy_context_) {
    try {
      release_legacy_context(api_);
    } catch (...) {
    }
  }
  legacy_context_ = false;
  legacy_ = false;
  // Nothing is read through a destroyed context: a closed reader does not
  // work.
  ctx_ = nullptr;
  adapter_ = -1;
  // Only a working reader gets this note; one that failed in setup keeps the reason for its
  // failure.
  if (ok_) note_ = "leitor ADL encerrado";
  ok_ = false;
}

}  // namespace orv
