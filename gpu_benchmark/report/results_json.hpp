#pragma once
// The text of "resultados.json", written straight from the report record:
// the long lists (sensor samples, each result's series) go to text without
// a document tree, which made this file the slowest part of rewriting the
// report after every segment.
#include <string>

#include "core/records.hpp"

namespace orv {

// The same text as dump_json(Json(report)): one line, ", " and ": "
// between items, NaN and the infinities as bare tokens, UTF-8 as is.
std::string results_json(const Report& report);

}  // namespace orv
