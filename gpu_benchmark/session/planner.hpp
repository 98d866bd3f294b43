#pragma once
// Turns a selection of tests, a total duration, a focus and a number of
// rounds into timed segments. Deterministic: a relaunched worker recomputes
// exactly the same plan from the same configuration, so segment numbers match.
#include <string>
#include <string_view>
#include <vector>

#include "core/records.hpp"

namespace orv {

// Plan entries for the selection items, in order; external items ("ext:"+id)
// take their descriptor from `tools`; unknown ids are dropped silently.
std::vector<PlanEntry> make_entries(const std::vector<SelectionItem>& selection, const Json& tools);

// Entry weight (at least 0.01) times the weighted mean of the focus
// multipliers over its categories; `custom` or an unknown focus: the weight.
double effective_weight(const PlanEntry& entry, std::string_view focus);

// Seconds per entry id, proportional to the effective weights, each entry
// getting at least its min_s.
std::vector<std::pair<std::string, double>> allocate(const std::vector<PlanEntry>& entries, double total,
                                                     std::string_view focus);

// 1 below 1800 s; else total/1200 rounded half-to-even, held in 2..6.
int auto_rounds(double total_s);

// The session plan; rounds <= 0 means automatic.
SessionPlan compute_plan(const std::vector<PlanEntry>& entries, double total_s,
                         std::string_view focus = "equilibrado", int rounds = 0);

// Seconds allotted to an id in a plan (0 when absent).
double alloc_of(const SessionPlan& plan, std::string_view id);

}  // namespace orv
