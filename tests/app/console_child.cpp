// The console side of a session in a process of its own, following the
// stand-in worker, for tests that act on the console process itself (stop
// it and continue it, as Ctrl+Z and fg in a terminal do). Arguments: the
// output folder, the silence limit in seconds and the test ids; what each
// test does comes from ORV_STAND_IN, as for the stand-in itself. The exit
// status is the console's.
#include <cstdlib>
#include <string>

#include "core/records.hpp"
#include "app/run.hpp"
#include "app/worker_protocol.hpp"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  orv::SessionConfig cfg;
  cfg.output = argv[1];
  cfg.total_seconds = 1;
  for (int i = 3; i < argc; ++i) cfg.tests.push_back({argv[i], 1.0});
  cfg.width = cfg.height = 96;
  cfg.pdf = false;
  cfg.hud = false;
  cfg.gpus = std::vector<std::string>{};
  cfg.allow_software_renderer = true;
  cfg.historico_db = std::string(argv[1]) + "/historico.sqlite";
  orv::CliOptions opts;
  opts.no_open = true;
  return orv::run_console_session(cfg, opts, orv::WorkerRunOptions{ORV_STAND_IN_WORKER, 0.0, std::atof(argv[2])});
}
