// The text of a shop's service order (or of one of our own PDF reports),
// as the PDF extractor hands it over.
#include <cstdint>
#include <string>

#include "intake/os_intake.hpp"

using namespace orv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)parse_os_text(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
