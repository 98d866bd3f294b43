#pragma once
// The program's arguments as UTF-8 texts, without the program's name.
#include <string>
#include <vector>

namespace orv {

// On Windows `argv` holds the arguments in the ANSI code page ("João"
// typed in a console of another code page arrives damaged), so they are
// taken from the wide command line instead; elsewhere they are argv[1..].
std::vector<std::string> command_line_args(int argc, char** argv);

}  // namespace orv
