// This build carries no desktop interface: the role says so plainly
// instead of pretending to run.
#include "app/run.hpp"

namespace orv {

int run_gui(std::string& error) {
  error = "a interface gráfica não faz parte desta compilação";
  return -1;
}

}  // namespace orv
