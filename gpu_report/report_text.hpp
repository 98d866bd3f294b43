#pragma once
// Text helpers shared by the report's renderers.
#include <string>
#include <string_view>
#include <vector>

#include "core/json_io.hpp"
#include "core/records.hpp"

namespace orv {

// A record value as the reader sees it: text as is, numbers in their
// shortest exact form, "Sim"/"Não" for truth values, "—" for null, lists
// and records as JSON.
std::string json_text(const Json& value);

// The first `n` characters (code points, not bytes) of a UTF-8 text.
std::string cut_chars(std::string_view text, std::size_t n);

// A sample's time for ordering: a time that is not a finite number sorts
// as 0, like a missing one.
double sort_time(const SensorSample& s);

// The samples in sort_time order, equal times in recorded order. A
// session's samples are normally recorded in order already, and then are
// not sorted again.
std::vector<const SensorSample*> samples_in_time_order(const std::vector<SensorSample>& samples);

// "&", "<", ">", '"' and "'" as HTML entities.
std::string html_escape(std::string_view text);

}  // namespace orv
