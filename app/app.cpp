#include "app/app.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

#include "core/session_config_io.hpp"
#include "core/util.hpp"
#include "app/cli.hpp"
#include "app/console_front.hpp"
#include "app/crash_log.hpp"
#include "app/run.hpp"
#include "app/selftest.hpp"
#include "app/system_console.hpp"
#include "platform/child_process.hpp"
#include "intake/os_intake.hpp"

namespace orv {

int window_role_failed(const std::string& error, const std::string& detail) {
  constexpr int STATUS = 2;
  std::string text = "Interface gráfica indisponível (" + error + "). Use --nogui.";
  if (!detail.empty()) text += "\n\nDetalhe técnico: " + detail;
  show_window_failure(text, STATUS);
  return STATUS;
}

int app_main(const std::vector<std::string>& args) {
  const bool window_role = args.empty() || (args.size() == 1 && args[0] == "--gui");
  // The window build started with options: the technician's console.
  if (!window_role) attach_parent_console();
  ensure_std_streams();
  enable_crash_log();

  if (std::find(args.begin(), args.end(), "--selftest") != args.end()) return selftest();
  // The service-order PDF is read in a child process of its own, so a
  // hostile file can only exhaust that child's time and memory.
  if (args.size() == 2 && args[0] == PDF_TEXT_ARG) return pdf_text_child_main(utf8_path(args[1]));

  if (window_role) {
    hide_own_console();
    std::string error;
    const int status = run_gui(error);
    if (status >= 0) return status;
    return window_role_failed(error);
  }

  ParseOutcome parsed = parse_args(args);
  if (!parsed.options) {
    std::fputs(parsed.out.c_str(), stdout);
    std::fputs(parsed.err.c_str(), stderr);
    std::fflush(stdout);
    return parsed.status;
  }
  const CliOptions& o = *parsed.options;

  if (o.worker) {
    // Everything the worker starts ends with it (a kill of the worker from
    // its parent, the hang watchdog's exit, a crash), and a crash ends it at
    // once with its code, no system dialog waiting for someone to click.
    own_process_tree();
    silence_crash_dialogs();
    SessionConfig cfg;
    try {
      cfg = read_session_config(*o.worker);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Erro: %s\n", e.what());
      return 1;
    }
    return run_worker(cfg);
  }

  return console_main(o, std::cout, std::cerr, default_console_deps());
}

}  // namespace orv
