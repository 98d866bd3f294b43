/*
 * Builds the Linux adapter list from lspci, deduplicated and sorted.
 */
#include "inventory/gpu_list.hpp"

namespace orv {

std::vector<GpuEntry> list_gpus(const CommandRunner& runner) { return finish_gpu_list(gpus_from_lspci(runner)); }

}  // namespace orv
