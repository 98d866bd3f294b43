#include "inventory/gpu_list.hpp"

namespace orv {

// No adapter listing on systems other than Windows and Linux.
std::vector<GpuEntry> list_gpus(const CommandRunner&) { return {}; }

}  // namespace orv
