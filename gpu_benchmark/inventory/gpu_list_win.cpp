#include "inventory/gpu_list.hpp"

namespace orv {

// Windows lists the adapters from the display class key of the registry
// only; the command runner is not needed here.
std::vector<GpuEntry> list_gpus(const CommandRunner&) { return finish_gpu_list(gpus_from_registry(system_registry())); }

}  // namespace orv
