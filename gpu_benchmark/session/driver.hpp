#pragma once
// The session driver: plans the segments, opens the test window, runs each
// segment's test while the sensors are sampled, turns every outcome into a
// test-result record, rewrites the report after every segment and writes
// the final report and its PDF. A watchdog thread ends a worker whose test
// stopped giving signs of life.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/control.hpp"
#include "core/records.hpp"

namespace orv {

class Env;

using TestFn = std::function<TestOutput(Env&, double)>;
// Test id -> test function, in an explicit list (no self-registration).
using Catalogue = std::vector<std::pair<std::string, TestFn>>;
// The clock the watchdog compares with the heartbeat (monotonic seconds,
// the same clock as Env::beat).
using MonoClock = std::function<double()>;

// The ten load tests bound to their catalogue ids.
const Catalogue& builtin_catalogue();

inline constexpr const char* EXTERNAL_SKIP_MSG = "Programas externos não fazem parte desta versão.";
inline constexpr const char* WATCHDOG_WARNING = "A GPU/driver deixou de responder durante este teste.";
inline constexpr int WATCHDOG_EXIT_STATUS = 75;

// Runs one session. Gives the final report, or nullopt when the plan is
// empty or the renderer check refused the run. Throws for failures outside
// the tests (output folder or event log not writable, final report not
// written...). `import_error` is the loading failure of the rendering
// components (empty when they loaded): the OpenGL start-up then fails with
// "Dependência ausente: ...".
std::optional<Report> run_session(const SessionConfig& cfg, const Emit& emit, Control& control,
                                  const std::string& import_error = {});
// Same with the catalogue and the watchdog's clock given (tests bind test
// functions of their own). An id of the plan that the catalogue does not
// bind is recorded FALHOU.
std::optional<Report> run_session(const SessionConfig& cfg, const Emit& emit, Control& control,
                                  const Catalogue& catalogue, MonoClock clock, const std::string& import_error = {});

// Always raises SkipTest: this edition runs no external programs.
[[noreturn]] void run_external(Env& env, const Json& tool, double dur);

// Ends every other process of this process's tree (own_process_tree) and
// waits up to 5 s for them.
void kill_children();
// Ends a process and its tree, waits up to 10 s, and kills the process once
// more directly. Nothing when it has already ended.
void kill_tree(int pid);

// Seconds a segment may run past its planned length before its record
// says so.
inline constexpr double SEGMENT_TOLERANCE_S = 2.0;

// The record's note when a segment ran past its plan by more than the
// tolerance: `setup` seconds of set-up before the measured phase, stretched
// by `overrun` seconds to keep the test's minimum work. Nothing when the
// segment kept its time.
std::optional<std::string> time_budget_note(double planned, double duracao, double setup, double overrun);

// The one-line result of a segment: "PASSOU (1min00s) | FPS 143.2 | 71 °C".
std::string summary_line(const TestResult& res);

// The FALHOU message of an output that counted verification errors.
std::string verification_error_text(const TestOutput& out);

// "Interrompido pelo usuário (Ctrl+C)" when an interruption has no text.
inline constexpr const char* CTRL_C_TEXT = "Interrompido pelo usuário (Ctrl+C)";

}  // namespace orv
