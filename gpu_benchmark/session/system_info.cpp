/*
 * Collects the report's entries about the machine and its graphics chip, taking each machine fact
 * from the caller's hook when one is set and from the real system otherwise. The machine entries
 * are written first, then the OpenGL facts if a context existed, then the selected card, the
 * monitor's static entries and the adapter labels. It makes no OpenGL call of its own, so it also
 * works after a failed graphics start-up.
 */
#include "session/system_info.hpp"

#include <fmt/format.h>

#include "core/util.hpp"
#include "inventory/gpu_list.hpp"
#include "platform/machine_probe.hpp"

namespace orv {

std::string cpu_name() {
  // Trimming comes before the empty test, so a name made only of blanks also falls through to the
  // description.
  std::string name = trim(cpu_model_name());
  if (name.empty()) name = trim(cpu_description());
  return name.empty() ? "N/D" : name;
}

std::string ram_text(std::uint64_t bytes) {
  // The divisor is 2^30, so 8589934592 bytes gives "8.0 GB".
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / 1073741824.0);
}

SystemInfo collect_system_info(const SessionConfig& cfg, const std::optional<GlFacts>& gl, const LabelMap& static_info,
                               const std::string& provider, const MachineFacts& machine) {
  SystemInfo info;
  auto& s = info.sistema;
  s["Sistema operacional"] = machine.os ? machine.os() : os_description();
  s["CPU"] = machine.cpu ? machine.cpu() : cpu_name();
  auto mem = machine.memory ? machine.memory() : total_memory_bytes();
  if (mem) {
    s["RAM"] = ram_text(*mem);
    std::pair<std::optional<int>, int> cores;
    if (machine.cores) {
      cores = machine.cores();
    } else {
      auto c = cpu_counts();
      cores = {c.physical, c.logical};
    }
    // Without a core count of its own the system is shown as not telling.
    s["Núcleos (físicos/lógicos)"] =
        (cores.first ? std::to_string(*cores.first) : std::string("N/D")) + "/" + std::to_string(cores.second);
  } else {
    s["RAM"] = "N/D (não foi possível ler a memória do sistema: /proc/meminfo ou GlobalMemoryStatusEx)";
  }

  auto& g = info.gpu;
  auto nd = [](const std::string& v) { return v.empty() ? std::string("N/D") : v; };
  if (gl) {
    g["Chip gráfico (OpenGL renderer)"] = nd(gl->renderer);
    g["Fabricante (OpenGL)"] = nd(gl->vendor);
    g["Versão OpenGL"] = nd(gl->version);
    g["Compute shaders (GL 4.3)"] = gl->gl43 ? "Sim" : "Não";
    // Both arms are wrapped in Json to share one type, which keeps a known size a number instead
    // of text.
    g["Textura máx."] = gl->max_texture ? Json(*gl->max_texture) : Json("N/D");
    g["Resolução de teste"] = std::to_string(gl->fw) + "x" + std::to_string(gl->fh);
    if (gl->refresh_hz) g["Taxa de atualização do monitor"] = std::to_string(*gl->refresh_hz) + " Hz";
  }
  if (cfg.gpu)
    g["GPU selecionada"] = cfg.gpu->name + (cfg.gpu->integrated ? " (integrada)" : " (dedicada)");
  // Written after the OpenGL facts, so a static entry with the same label replaces the earlier
  // value.
  if (static_info.is_object())
    for (auto it = static_info.begin(); it != static_info.end(); ++it) g[it.key()] = it.value();
  g["Fonte dos sensores"] = provider;

  // An empty list counts as no list and leads to a fresh detection.
  if (cfg.gpus && !cfg.gpus->empty()) {
    info.adaptadores = *cfg.gpus;
  } else {
    auto gpus = machine.gpus ? machine.gpus() : list_gpus();
    for (const auto& e : gpus) info.adaptadores.push_back(e.label);
  }
  return info;
}

}  // namespace orv
