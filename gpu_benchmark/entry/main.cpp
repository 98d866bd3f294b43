/*
 * Passes the arguments after the program's name to app_main.
 */
#include <string>
#include <vector>

#include "entry/app.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return orv::app_main(args);
}
