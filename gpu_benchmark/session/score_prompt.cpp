/*
 * Gets a score from the parent process when running as a worker, or from the terminal otherwise. A
 * timeout, closed input and a bare Enter all come back as empty text.
 */
#include "session/score_prompt.hpp"

#include <cstdio>
#include <iostream>

#include <fmt/format.h>

#include "core/util.hpp"

#ifdef _WIN32
#include <io.h>
#define orv_isatty _isatty
#define orv_fileno _fileno
#else
#include <unistd.h>
#define orv_isatty isatty
#define orv_fileno fileno
#endif

namespace orv {

std::string ask_score(const Emit& emit, Control& control, const std::string& tool_name, double timeout) {
  if (control.worker) {
    emit(Json{{"type", "ask_score"}, {"tool", tool_name}});
    auto v = control.pop_score(std::chrono::duration<double>(timeout));
    return v ? *v : std::string();
  }
  // With input redirected nobody can answer, so no prompt is shown.
  if (!orv_isatty(orv_fileno(stdin))) return {};
  std::cout << "\n" << fmt::format(fmt::runtime(SCORE_PROMPT), tool_name) << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) return {};
  return trim(answer);
}

}  // namespace orv
