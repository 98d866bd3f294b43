// The catalogue ids bound to their load functions, in one explicit list:
// static libraries drop self-registering objects, and a reader sees here
// exactly which tests this build can run.
#include "loads/loads.hpp"
#include "session/driver.hpp"

namespace orv {

const Catalogue& builtin_catalogue() {
  static const Catalogue cat = {
      {"geometria", test_geometria},
      {"fractal", test_fractal},
      {"alu", test_alu},
      {"hotspot", test_hotspot},
      {"textura", test_textura},
  };
  return cat;
}

}  // namespace orv
