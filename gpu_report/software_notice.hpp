#pragma once
// The report's notice for a run whose OpenGL was a software rasteriser.
#include <string>

#include "core/records.hpp"

namespace orv {

// An HTML block with the notice's paragraphs (the first in bold), or empty
// text when the run was on a graphics card.
std::string software_renderer_section(const Meta& meta);

}  // namespace orv
