/*
 * Builds the Windows reader pair; only the ADL reader gets the card index and name hint, D3DKMT
 * gets neither.
 */
#include "sensors/adl_reader.hpp"
#include "sensors/d3dkmt_reader.hpp"
#include "sensors/native_source.hpp"

namespace orv {

NativeFactory default_native_factory() {
  return [](int gpu_index, const std::string& hint) -> std::optional<NativeReaders> {
    NativeReaders r;
    r.adl = std::make_unique<AdlReader>(gpu_index, hint);
    r.d3dkmt = std::make_unique<D3dkmtReader>();
    return r;
  };
}

}  // namespace orv
