#include "sensors/gpuz_reader.hpp"

namespace orv {

// GPU-Z exists only on Windows: its block is never found here.
GpuzOpener default_gpuz_opener() {
  return [] { return GpuzOpen{}; };
}

}  // namespace orv
