#pragma once
// The machine's graphics adapters as GPU entries, and the name-matching
// rules other parts use to recognise the same card in another source
// (sensor libraries, the OpenGL renderer string). Nothing here throws.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"

namespace orv {

// Display-adapter device class under HKEY_LOCAL_MACHINE, one numbered
// subkey per adapter instance.
inline constexpr std::string_view GPU_CLASS_KEY =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";
// Virtual, remote and USB display adapters: never listed.
inline constexpr std::string_view VIRTUAL_RX =
    "microsoft basic|remote display|parsec|virtual|vmware|hyper-v|citrix|displaylink|indirect display";
// AMD processor graphics.
inline constexpr std::string_view IGPU_RX =
    R"(radeon\(tm\)\s*graphics|radeon\s+graphics|radeon\(tm\)\s*vega|radeon\s+vega\s*\d+|vega\s*\d+\s*graphics|radeon\s*\d{3}m\b)";

// AMD processor graphics by the codename the PCI listing (and Mesa's
// renderer string) gives them: "[AMD/ATI] Renoir", "Cezanne", "Rembrandt",
// "Phoenix1"... Only the chips that exist as processor graphics are named.
inline constexpr std::string_view AMD_APU_CODENAME_RX =
    R"(\b(?:renoir|cezanne|lucienne|barcelo|rembrandt|phoenix\d?|hawk\s*point|raphael|granite\s*ridge|mendocino|)"
    R"(picasso|raven\s*(?:ridge|2)?|dali|pollock|van\s*gogh|vangogh|strix(?:\s*(?:point|halo))?|krackan|stoney|)"
    R"(carrizo|wani|kaveri|kabini|mullins|beema|kalindi|spectre|spooky|trinity|richland|godavari|wrestler|)"
    R"(sumo|aerith|sephiroth|mero|cyan\s*skillfish)\b)";

struct RegistryAdapter {
  std::string name;  // "DriverDesc"
  std::optional<std::int64_t> vram_mb;
};

// The adapters of the machine, dedicated cards first, then by VRAM. Windows
// reads the registry, Linux the PCI listing (through `runner`), other
// systems give none.
std::vector<GpuEntry> list_gpus(const CommandRunner& runner = default_runner());

// The pieces list_gpus is made of, usable on any system (tests, tools).
std::vector<GpuEntry> gpus_from_lspci(const CommandRunner& runner);
std::vector<GpuEntry> gpus_from_registry(const Registry& reg);
// Drops duplicate (name, pnp) pairs and sorts dedicated before integrated,
// then larger VRAM first, stably.
std::vector<GpuEntry> finish_gpu_list(std::vector<GpuEntry> gpus);

// The adapters of the display class key, in enumeration order.
std::vector<RegistryAdapter> registry_gpus(const Registry& reg = system_registry());

// First dedicated entry, else the first entry, else none.
std::optional<GpuEntry> default_gpu(const std::vector<GpuEntry>& gpus);
// First entry whose name contains the text (any case); blank text finds none.
std::optional<GpuEntry> find_gpu(const std::vector<GpuEntry>& gpus, std::string_view text);
// Registry adapter (with a size) that best matches a name, else the one with
// the most VRAM; none when no adapter has a size.
std::optional<RegistryAdapter> pick_gpu(const std::vector<RegistryAdapter>& gpus, std::string_view hint);

// "nvidia", "amd", "intel" or "".
std::string gpu_vendor(std::string_view text);
bool is_integrated(std::string_view name);
// Lower-case runs of a-z and 0-9.
std::set<std::string> name_words(std::string_view text);
// Words with a digit and at least three characters (7900, 4070, a770).
std::set<std::string> model_tokens(std::string_view name);
// The one way a GPU entry is made (vendor, kind and label derived).
GpuEntry make_gpu_entry(const std::string& name, std::optional<std::int64_t> vram_mb, const std::string& pnp = "");
// "{name} · 8 GB · dedicada".
std::string gpu_label(const std::string& name, std::optional<std::int64_t> vram_mb, bool integrated);

}  // namespace orv
