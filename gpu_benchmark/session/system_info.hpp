#pragma once
// The report's description of the machine and of the graphics chip.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/records.hpp"

namespace orv {

class Env;
class Monitor;

// What the OpenGL context told about itself, when one exists.
struct GlFacts {
  std::string renderer, vendor, version;
  bool gl43 = false;
  std::optional<long long> max_texture;
  int fw = 0, fh = 0;
  std::optional<int> refresh_hz;
};

// What the machine says about itself; the defaults read the real system.
struct MachineFacts {
  std::function<std::string()> os = nullptr;
  std::function<std::string()> cpu = nullptr;
  std::function<std::optional<std::uint64_t>()> memory = nullptr;
  std::function<std::pair<std::optional<int>, int>()> cores = nullptr;  // physical, logical
  std::function<std::vector<GpuEntry>()> gpus = nullptr;              // fresh detection
};

// The processor's name: the system's record of it, else the platform's
// description, else "N/D".
std::string cpu_name();

// "15.9 GB" for 17045651456 bytes.
std::string ram_text(std::uint64_t bytes);

// The system-information record from its pieces: the session's
// configuration (selected GPU, adapter labels), the context facts (nullopt
// after an OpenGL start-up failure), and the sensor monitor's static
// entries and provider text.
SystemInfo collect_system_info(const SessionConfig& cfg, const std::optional<GlFacts>& gl, const LabelMap& static_info,
                               const std::string& provider, const MachineFacts& machine = {});

// The same from the test environment (possibly without a context, or
// absent) and the monitor. Must run on the thread that owns the context.
SystemInfo collect_system_info(const Env* env, const Monitor& mon);

}  // namespace orv
