#pragma once
// Outside commands and the program's own executable.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orv {

// Runs a command given as a list of arguments (no shell), capturing its
// output; a command still running after `timeout` seconds is killed. Gives
// the trimmed standard output when the command ended with status 0, and
// empty text when it failed, could not start or was killed.
std::string run_cmd(const std::vector<std::string>& cmd, double timeout = 8.0);

// The command runner sources take as a parameter, so tests can substitute
// one of their own.
using CommandRunner = std::function<std::string(const std::vector<std::string>&, double)>;
inline CommandRunner default_runner() { return [](const std::vector<std::string>& c, double t) { return run_cmd(c, t); }; }

// Full path of the running executable.
std::filesystem::path exe_path();

// The file of a program to start; empty when absent. A name with a folder
// in it is taken as given. A bare name is looked up on PATH, as the system
// would; on Windows, where the system's own search looks beside this
// program and in the current folder first, it is looked up in the system
// folder and then only in PATH's folders named in full, with PATHEXT's
// extensions, and run_process and ChildProcess::start start the file this
// finds.
std::filesystem::path which(const std::string& program);

}  // namespace orv
