#include "sensors/native_source.hpp"

namespace orv {

// ADL and D3DKMT are Windows interfaces: the family does not exist here.
NativeFactory default_native_factory() {
  return [](int, const std::string&) -> std::optional<NativeReaders> { return std::nullopt; };
}

}  // namespace orv
