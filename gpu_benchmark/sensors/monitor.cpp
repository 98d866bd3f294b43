/*
 * Chooses one primary sensor source at construction, then samples it on a background thread and
 * fills its gaps from GPU-Z. Each reading goes through Core::record, which stamps it, appends it
 * to the shared list, wakes waiters and writes the live line. Core is held by shared_ptr from both
 * the Monitor and its thread, so it outlives whichever ends first. Three mutexes split the state:
 * read_mu for the sources, mu for samples and status, file_mu for the live file. Where they nest,
 * read_mu is taken first. The sources are closed by stop(), or by the thread itself when stop()
 * gave up waiting for it.
 */
#include "sensors/monitor.hpp"

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "core/sensor_stats.hpp"
#include "core/util.hpp"
#include "inventory/gpu_list.hpp"

namespace orv {

namespace {
// Whether a file is missing, empty, or ends with a line break.
bool ends_in_line_break(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in || in.tellg() <= 0) return true;
  in.seekg(-1, std::ios::end);
  char last = '\n';
  // A last byte that cannot be read counts as a line break, so no extra one is added.
  return !in.get(last) || last == '\n';
}
}  // namespace

RegistryLookup registry_lookup(const Registry& reg) {
  // Holds reg by reference: the registry must outlive the returned lookup.
  return [&reg](const std::string& hint) -> std::optional<RegistryPick> {
    auto picked = pick_gpu(registry_gpus(reg), hint);
    // An adapter of unknown or zero memory is no use here, since the lookup exists to supply the
    // VRAM total.
    if (!picked || !picked->vram_mb) return std::nullopt;
    return RegistryPick{picked->name, *picked->vram_mb};
  };
}

RegistryLookup no_registry_lookup() {
  return [](const std::string&) -> std::optional<RegistryPick> { return std::nullopt; };
}

// Everything the monitor thread touches lives here, shared with the
// thread: a thread still stuck in a slow reading when stop() gives up on
// it keeps this alive, so nothing it uses disappears under it.
struct Monitor::Core {
  // Fixed at construction.
  double interval = 0.5;
  SensorSourceKind kind = SensorSourceKind::none;
  CardFacts facts;
  std::unique_ptr<SensorFamily> owned_primary;  // NVML, nvidia-smi or sysfs
  std::unique_ptr<NativeSource> native;         // kept once attempted, even failed
  // Points into owned_primary or native, or is null when no source works; it owns nothing.
  SensorFamily* primary = nullptr;

  // The sources: used by whichever thread takes a reading, one at a time.
  std::mutex read_mu;
  GpuzReader gpuz;
  bool temp_seen = false;
  bool sources_closed = false;

  // Shared with readers on other threads.
  mutable std::mutex mu;
  // The _any variant is needed because the sampling loop waits with a stop token.
  mutable std::condition_variable_any cv;  // a sample arrived, or the thread ended
  std::vector<SensorSample> samples;
  std::string provider = "nenhum (sem leitura de sensores)";
  bool gpuz_used = false;
  bool gpuz_ok = false;
  std::string gpuz_note = "GPU-Z não está aberto";
  bool thread_done = false;
  // Set by stop() when its wait runs out: the thread must then close the sources itself.
  bool close_on_exit = false;

  // The live file: written by the sampling thread, closed by stop().
  std::mutex file_mu;
  std::ofstream live;

  explicit Core(GpuzOpener opener, std::function<double()> clock) : gpuz(std::move(opener), std::move(clock)) {}

  SensorSample read_values();
  SensorSample record(const std::stop_token* st);
  void close_sources();
  void close_live();
};

// The caller holds read_mu, which guards the sources and sources_closed. A primary that throws
// counts as an empty reading, so GPU-Z may still fill the columns.
SensorSample Monitor::Core::read_values() {
  SensorSample rec;
  if (primary && !sources_closed) {
    try {
      rec = primary->read();
    } catch (...) {
      rec = {};
    }
  }
  bool missing = false;
  for (SensorColumn c : KEYS) missing = missing || !rec[c];
  // With every key present GPU-Z is not consulted, nor even looked for.
  if (!missing) return rec;

  SensorSample z;
  try {
    z = gpuz.read();
  } catch (...) {
  }
  bool copied = false;
  for (SensorColumn c : KEYS) {
    // The primary's value has priority: temp 61 from it and temp 63, hotspot 74 from GPU-Z give
    // temp 61, hotspot 74.
    if (!rec[c] && z[c]) {
      rec[c] = z[c];
      copied = true;
    }
  }
  std::lock_guard lock(mu);
  gpuz_ok = gpuz.ok();
  gpuz_note = gpuz.note();
  // gpuz_used stays set from the first copied value on, so the suffix joins the provider text only
  // once.
  if (copied && !gpuz_used) {
    gpuz_used = true;
    provider += " + GPU-Z (complemento)";
  }
  return rec;
}

SensorSample Monitor::Core::record(const std::stop_token* st) {
  // Held to the end of the method, so sample_once() and the thread cannot interleave: list and
  // live file keep the same order.
  std::lock_guard rlock(read_mu);
  // A family's reading is the sample itself; its time and the lost mark
  // are the monitor's.
  SensorSample s = read_values();
  s.t = now();
  // A temperature counts here even when GPU-Z supplied it. Readings of 60, none, 61 mark the
  // second as lost; a card that has not yet shown a temperature gets no mark.
  if (s.temp()) {
    temp_seen = true;
  } else if (temp_seen && (kind == SensorSourceKind::nvml || kind == SensorSourceKind::smi)) {
    s.lost = true;
  }
  // A reading that outlived a stop request is not recorded: after stop()
  // the sample list no longer changes.
  if (st && st->stop_requested()) return s;
  {
    std::lock_guard lock(mu);
    samples.push_back(s);
  }
  cv.notify_all();
  std::lock_guard flock(file_mu);
  if (live.is_open()) {
    std::string line = format_live_line(s);
    live.write(line.data(), static_cast<std::streamsize>(line.size()));
    live.flush();
    // A full disk or a vanished folder loses this line, not the session.
    live.clear();
  }
  return s;
}

void Monitor::Core::close_sources() {
  // Waits for a reading in progress, so a source is not closed while in use; read_values() skips
  // the primary once the flag is set.
  std::lock_guard rlock(read_mu);
  if (sources_closed) return;
  sources_closed = true;
  try {
    if (native) native->close();
    if (owned_primary) owned_primary->close();
  } catch (...) {
  }
}

void Monitor::Core::close_live() {
  std::lock_guard flock(file_mu);
  if (live.is_open()) {
    live.close();
    live.clear();
  }
}

Monitor::Monitor(int gpu_index, double interval, std::optional<std::filesystem::path> live_path,
                 std::optional<GpuEntry> target, bool live_append, MonitorSources src)
    : core_(std::make_shared<Core>(src.gpuz, src.wall_clock)) {
  Core& c = *core_;
  c.interval = interval;
  c.facts.gpu_index = gpu_index;
  // A target without a vendor is treated like no target: every family may be tried.
  const std::string vendor = target && !target->vendor.empty() ? target->vendor : "any";
  const std::string hint = target ? target->name : "";

  // The file comes before the sources, so a failed opening throws before any of them has been
  // started.
  if (live_path) {
    // A worker that died while writing a line left it without its end: the
    // next line starts on a line of its own instead of continuing the torn
    // one, which would spoil both.
    const bool torn = live_append && !ends_in_line_break(*live_path);
    // The torn check above has to run before this opening, while the file still ends as the last
    // worker left it.
    c.live.open(*live_path, live_append ? (std::ios::binary | std::ios::app) : (std::ios::binary | std::ios::trunc));
    if (!c.live.is_open())
      throw std::runtime_error(fmt::format("não foi possível abrir o arquivo de sensores \"{}\"", path_utf8(*live_path)));
    if (torn) {
      c.live << '\n';
      c.live.flush();
    }
    if (!live_append) {
      c.live << LIVE_HEADER << '\n';
      c.live.flush();
    }
  }

  auto take = [&](std::unique_ptr<SensorFamily> fam, SensorSourceKind kind, const char* provider) {
    c.owned_primary = std::move(fam);
    c.primary = c.owned_primary.get();
    c.kind = kind;
    c.provider = provider;
  };
  if (vendor == "any" || vendor == "nvidia") {
    // nvidia-smi is tried only when NVML does not start. Both receive the same facts, and what the
    // winning start leaves there is used further down.
    if (auto s = NvmlSource::start(src.nvml_library, hint, c.facts)) {
      take(std::move(s), SensorSourceKind::nvml, "NVML (NVIDIA)");
    } else if (auto m = SmiSource::start(src.runner, src.has_program, hint, c.facts)) {
      take(std::move(m), SensorSourceKind::smi, "nvidia-smi (NVIDIA)");
    }
  }
  // Vendor "any" falls through to here when both NVIDIA sources failed; "nvidia" does not and ends
  // with no primary.
  if (!c.primary && vendor != "nvidia") {
    if (auto s = SysfsSource::start(src.sysfs_root, c.facts)) {
      take(std::move(s), SensorSourceKind::sysfs, "sysfs (AMD/Intel, Linux)");
    } else {
      std::optional<NativeReaders> readers;
      try {
        if (src.native) readers = src.native(c.facts.gpu_index, hint);
      } catch (...) {
        readers.reset();
      }
      if (readers) {
        // Kept even if it does not work: diagnostic() shows its details and close_sources() closes
        // it.
        c.native = std::make_unique<NativeSource>(std::move(*readers));
        if (c.native->works()) {
          c.primary = c.native.get();
          c.kind = SensorSourceKind::native;
          c.provider = c.native->provider();
          c.native->fill_facts(c.facts);
        }
      }
    }
  }

  // Last resort for the VRAM total, searched by the target's name or else by the first non-empty
  // "Nome (" fact a source left.
  if (!c.facts.vram_total_mb && src.registry) {
    std::string name = hint;
    if (name.empty()) {
      for (auto it = c.facts.static_info.begin(); it != c.facts.static_info.end(); ++it) {
        if (starts_with(it.key(), "Nome (") && it.value().is_string() && !it.value().get<std::string>().empty()) {
          name = it.value().get<std::string>();
          break;
        }
      }
    }
    std::optional<RegistryPick> pick;
    try {
      pick = src.registry(name);
    } catch (...) {
      pick.reset();
    }
    if (pick) {
      // A driver name already found stays; only the VRAM fact is written regardless, so 10240
      // becomes "10240 MB".
      if (!c.facts.static_info.contains("Nome (driver)")) c.facts.static_info["Nome (driver)"] = pick->name;
      c.facts.vram_total_mb = pick->vram_mb;
      c.facts.static_info["VRAM total"] = fmt::format("{} MB", pick->vram_mb);
    }
  }
}

Monitor::~Monitor() { stop(); }

void Monitor::start() {
  // Once per monitor: a stopped monitor is not restarted.
  if (thread_.joinable() || stopped_) return;
  // The thread captures this copy and not the Monitor, which may be destroyed while a detached
  // thread still runs.
  auto core = core_;
  thread_ = std::jthread([core](std::stop_token st) {
    while (!st.stop_requested()) {
      try {
        // An exception leaving the thread function would end the process, so a failed reading is
        // dropped and the loop goes on.
        core->record(&st);
      } catch (...) {
      }
      std::unique_lock lock(core->mu);
      // The predicate is constantly false, so notifications for new samples do not shorten the
      // pause; only a stop request or the timeout ends it. The pause follows the reading: 0.12 s
      // of reading and a 0.5 s interval make a 0.62 s cycle.
      core->cv.wait_for(lock, st, std::chrono::duration<double>(core->interval), [] { return false; });
    }
    bool close_now = false;
    {
      // Setting one flag and reading the other under one lock settles who closes: either stop()
      // sees thread_done, or this thread sees close_on_exit.
      std::lock_guard lock(core->mu);
      core->thread_done = true;
      close_now = core->close_on_exit;
    }
    core->cv.notify_all();
    if (close_now) core->close_sources();
  });
}

void Monitor::stop() {
  if (stopped_) return;
  // Set first, so the destructor's call after an explicit stop() does nothing and start() refuses
  // from now on.
  stopped_ = true;
  Core& c = *core_;
  if (thread_.joinable()) {
    // Also wakes the thread from its pause between readings, as that wait watches the token.
    thread_.request_stop();
    bool done;
    {
      std::unique_lock lock(c.mu);
      done = c.cv.wait_for(lock, std::chrono::seconds(3), [&] { return c.thread_done; });
      // A thread stuck in a slow reading is left to finish on its own; it
      // closes the sources itself once that reading returns.
      if (!done) c.close_on_exit = true;
    }
    if (done) {
      thread_.join();
      c.close_sources();
    } else {
      // A jthread joins in its destructor, which would block on the stuck reading; detaching
      // avoids that.
      thread_.detach();
    }
  } else {
    {
      std::lock_guard lock(c.mu);
      c.thread_done = true;
    }
    c.close_sources();
  }
  // Needs only file_mu, so a stuck reading that holds read_mu does not delay it.
  c.close_live();
}

SensorSample Monitor::sample_once() { return core_->record(nullptr); }

bool Monitor::wait_samples(std::size_t n, double timeout) const {
  std::unique_lock lock(core_->mu);
  // Counts the samples held now, so those removed by trim() no longer count towards n.
  return core_->cv.wait_for(lock, std::chrono::duration<double>(timeout),
                            [&] { return core_->samples.size() >= n; });
}

std::optional<SensorSample> Monitor::last() const {
  std::lock_guard lock(core_->mu);
  if (core_->samples.empty()) return std::nullopt;
  return core_->samples.back();
}

// Read without a lock, like the other facts: they are written only in the constructor, before the
// thread exists.
std::optional<std::int64_t> Monitor::vram_total_mb() const { return core_->facts.vram_total_mb; }

SensorStats Monitor::stats(double t0, double t1) const {
  // Held during the whole calculation, so a new sample waits to be appended until the statistics
  // are done.
  std::lock_guard lock(core_->mu);
  return stats_from_samples(core_->samples, t0, t1);
}

std::vector<SensorSample> Monitor::samples() const {
  std::lock_guard lock(core_->mu);
  return core_->samples;
}

void Monitor::trim(std::size_t keep_last_n) {
  std::lock_guard lock(core_->mu);
  auto& s = core_->samples;
  // With 1000 samples and a limit of 600 the oldest 400 go; 0 empties the list. The live file is
  // untouched.
  if (s.size() > keep_last_n) s.erase(s.begin(), s.end() - static_cast<std::ptrdiff_t>(keep_last_n));
}

std::string Monitor::provider() const {
  std::lock_guard lock(core_->mu);
  return core_->provider;
}

SensorSourceKind Monitor::kind() const { return core_->kind; }
const LabelMap& Monitor::static_info() const { return core_->facts.static_info; }
const std::vector<DriverThermalLimit>& Monitor::driver_limits() const { return core_->facts.thermal_limits; }
int Monitor::gpu_index() const { return core_->facts.gpu_index; }
double Monitor::interval() const { return core_->interval; }

std::string Monitor::diagnostic() const {
  Core& c = *core_;
  // Taken before the block below because last() locks mu itself and a std::mutex must not be
  // locked twice by one thread.
  auto newest = last();
  std::string provider;
  bool gpuz_used, gpuz_ok;
  std::string gpuz_note;
  {
    std::lock_guard lock(c.mu);
    provider = c.provider;
    gpuz_used = c.gpuz_used;
    gpuz_ok = c.gpuz_ok;
    gpuz_note = c.gpuz_note;
  }
  static constexpr std::pair<SensorColumn, const char*> LABELS[] = {
      {SensorColumn::temp, "Temperatura (núcleo/borda)"}, {SensorColumn::hotspot, "Temperatura hotspot/junction"},
      {SensorColumn::mtemp, "Temperatura da memória"},    {SensorColumn::util, "Uso da GPU"},
      {SensorColumn::clock, "Clock do núcleo"},           {SensorColumn::mclock, "Clock da memória"},
      {SensorColumn::power, "Potência"},                  {SensorColumn::fan, "Ventoinha"},
      {SensorColumn::mem_mb, "VRAM em uso"}};
  std::vector<std::string> lines;
  lines.push_back("Fonte dos sensores: " + provider);
  lines.emplace_back();
  for (const auto& [key, label] : LABELS) {
    bool have = newest && (*newest)[key].has_value();
    lines.push_back(std::string(have ? "  ✔ " : "  ✖ ") + label);
  }
  lines.emplace_back();
  auto total = c.facts.vram_total_mb;
  // A total of 0 is shown as unknown, just like a missing one.
  lines.push_back(total && *total != 0 ? fmt::format("VRAM total: {} MB", *total) : "VRAM total: desconhecida");
  lines.emplace_back();
  lines.push_back("GPU-Z (complementa o que o driver não entrega): " +
                  (gpuz_used ? std::string("em uso") : gpuz_ok ? std::string("aberto, nada a complementar") : gpuz_note));
  if (!newest || !newest->temp()) {
    lines.emplace_back();
    lines.emplace_back("Sem leitura de temperatura. Verifique se o driver gráfico (Radeon Adrenalin) está instalado e atualizado.");
  }
  if (c.native) {
    lines.emplace_back();
    lines.emplace_back("Detalhes técnicos:");
    std::vector<std::string> details;
    {
      // Waits for a reading in progress, so this call can block as long as a slow source does.
      // After the sources are closed the heading stays without details.
      std::lock_guard rlock(c.read_mu);
      if (!c.sources_closed) details = c.native->details();
    }
    for (auto& d : details) lines.push_back(std::move(d));
  }
  return join(lines, "\n");
}

}  // namespace orv
