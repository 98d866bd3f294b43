#include "sensors/native_source.hpp"

namespace orv {

// This build carries neither the AMD ADL reader nor the D3DKMT reader: the
// family is composed of two readers that never work and say why, so the
// diagnostic text shows it and the monitor falls through to GPU-Z.
NativeFactory default_native_factory() {
  return [](int, const std::string&) -> std::optional<NativeReaders> {
    NativeReaders r;
    r.adl = std::make_unique<UnavailableReader>("leitor AMD ADL não incluído nesta versão");
    r.d3dkmt = std::make_unique<UnavailableReader>("leitor D3DKMT não incluído nesta versão");
    return r;
  };
}

}  // namespace orv
