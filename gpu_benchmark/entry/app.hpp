#pragma once
#include <string>
#include <vector>

namespace orv {

// The program: chooses the role from the arguments (without the program's
// name) and gives the exit status.
int app_main(const std::vector<std::string>& args);

}  // namespace orv
