/*
 * Sends Linux builds to the environment variables and others to no steering.
 */
#include "session/launch.hpp"

namespace orv {

LaunchOs current_launch_os() {
#if defined(__linux__)
  return LaunchOs::linux_os;
#else
  return LaunchOs::other;
#endif
}

}  // namespace orv
