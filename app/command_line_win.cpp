#include <windows.h>
#include <shellapi.h>

#include "app/command_line.hpp"
#include "platform/win_text.hpp"

namespace orv {

std::vector<std::string> command_line_args(int argc, char** argv) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> args;
  if (!wide) {
    // Without the wide line (it cannot fail in practice) the narrow
    // arguments are still better than none.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
  }
  for (int i = 1; i < n; ++i) args.push_back(narrow(wide[i]));
  LocalFree(wide);
  return args;
}

}  // namespace orv
