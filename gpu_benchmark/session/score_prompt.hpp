#pragma once
// Asking the user for the score an outside tool showed.
#include <string>

#include "core/control.hpp"

namespace orv {

inline constexpr const char* SCORE_PROMPT = "{}: informe a pontuação/FPS exibida (Enter para pular): ";

// The score the user typed for a tool: through the event stream in a
// worker (waiting at most `timeout` seconds for the parent's "score"
// command), at an interactive console otherwise, else empty text.
std::string ask_score(const Emit& emit, Control& control, const std::string& tool_name, double timeout = 900.0);

}  // namespace orv
