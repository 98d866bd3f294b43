/*
 * Makes Windows builds take the registry branch of prepare_gpu_launch.
 */
#include "session/launch.hpp"

namespace orv {

LaunchOs current_launch_os() { return LaunchOs::windows; }

}  // namespace orv
