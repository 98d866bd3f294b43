#pragma once
#include <string>
#include <vector>

namespace orv {

// The program: chooses the role from the arguments (without the program's
// name) and gives the exit status.
int app_main(const std::vector<std::string>& args);

// The window role could not run (`error` says why, `detail` is an optional
// technical text): says so where a person sees it and gives the exit
// status to end with.
int window_role_failed(const std::string& error, const std::string& detail = {});

}  // namespace orv
