#pragma once
// The report's notice for a run whose OpenGL was a software rasteriser.
#include <string>
#include <vector>

#include "core/records.hpp"

namespace orv {

// The notice's paragraphs (empty when the run was on a graphics card): the
// first says what happened, the rest what to do. Both report renderers
// show them.
std::vector<std::string> software_notice_paragraphs(const Meta& meta);

// An HTML block with the notice's paragraphs (the first in bold), or empty
// text when the run was on a graphics card.
std::string software_renderer_section(const Meta& meta);

}  // namespace orv
