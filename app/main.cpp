/*
 * Passes the command line through command_line_args to app_main and returns its status.
 */
#include "app/app.hpp"
#include "app/command_line.hpp"

int main(int argc, char** argv) { return orv::app_main(orv::command_line_args(argc, argv)); }
