/*
 * Builds a session plan in stages: selection items become entries, the total time is shared out by
 * weight, and each internal entry's share is cut into equal rounds. The allocation is a list of id
 * and seconds pairs that the later stages look up by id, so entries with the same id share one
 * figure. Nothing is kept between calls. The minimum durations take precedence over the requested
 * total, so a plan can last longer than asked.
 */
#include "session/planner.hpp"

#include <algorithm>
#include <cmath>

#include "core/format.hpp"
#include "session/catalog.hpp"

namespace orv {

namespace {

// Overwrites the value of a key already present, so a repeated id never gets a second pair.
void put(std::vector<std::pair<std::string, double>>& map, const std::string& key, double value) {
  for (auto& [k, v] : map)
    if (k == key) {
      v = value;
      return;
    }
  map.emplace_back(key, value);
}

double get(const std::vector<std::pair<std::string, double>>& map, std::string_view key) {
  for (const auto& [k, v] : map)
    if (k == key) return v;
  return 0;
}

CategoryWeights cats_of(const Json& tool) {
  CategoryWeights out;
  if (auto it = tool.find("cats"); it != tool.end() && it->is_object())
    for (const auto& [k, v] : it->items())
      if (v.is_number()) out.emplace_back(k, v.get<double>());
  // A descriptor without usable categories counts as pure gpu load, so focus multipliers still
  // apply to it.
  if (out.empty()) out.emplace_back("gpu", 1.0);
  return out;
}

}  // namespace

std::vector<PlanEntry> make_entries(const std::vector<SelectionItem>& selection, const Json& tools) {
  std::vector<PlanEntry> out;
  for (const auto& item : selection) {
    if (item.id.rfind("ext:", 0) == 0) {
      const std::string tool_id = item.id.substr(4);
      if (!tools.is_array()) continue;
      for (const auto& t : tools) {
        if (!t.is_object() || !t.contains("id") || !t["id"].is_string() || t["id"].get<std::string>() != tool_id)
          continue;
        PlanEntry e;
        e.id = item.id;
        e.name = t.contains("name") && t["name"].is_string() ? t["name"].get<std::string>() : tool_id;
        e.kind = "external";
        e.cats = cats_of(t);
        e.weight = item.weight;
        const double min_s = t.contains("min_s") && t["min_s"].is_number() ? t["min_s"].get<double>() : 60.0;
        // One figure serves as both minimums; the round check in compute_plan looks at internal
        // entries only.
        e.min_s = e.min_seg = min_s;
        e.desc = "Ferramenta externa: " + e.name;
        out.push_back(std::move(e));
        break;
      }
      continue;
    }
    const CatalogTest* t = test_by_id(item.id);
    if (!t) continue;
    PlanEntry e;
    e.id = item.id;
    e.name = std::string(t->name);
    e.kind = "internal";
    e.cats = t->cats;
    e.weight = item.weight;
    e.min_s = t->min_s;
    e.min_seg = t->min_seg;
    e.desc = std::string(t->desc);
    out.push_back(std::move(e));
  }
  return out;
}

double effective_weight(const PlanEntry& entry, std::string_view focus) {
  // A NaN or infinite weight becomes 1.0, and the 0.01 floor keeps the weight sum that allocate
  // divides by above zero.
  const double base = std::max(std::isfinite(entry.weight) ? entry.weight : 1.0, 0.01);
  const FocusRow* row = nullptr;
  for (const auto& f : focus_rows())
    if (f.key == focus) row = &f;
  if (!row || !row->mult) return base;
  // Categories the focus does not list count with multiplier 1. With weights 3 and 1 and
  // multipliers 2 and 1, the mean is (6 + 1) / 4 = 1.75.
  double num = 0, den = 0;
  for (const auto& [cat, w] : entry.cats) {
    double m = 1.0;
    for (const auto& [k, v] : *row->mult)
      if (k == cat) m = v;
    num += m * w;
    den += w;
  }
  return den > 0 ? base * num / den : base;
}

std::vector<std::pair<std::string, double>> allocate(const std::vector<PlanEntry>& entries, double total,
                                                     std::string_view focus) {
  std::vector<std::pair<std::string, double>> alloc;
  std::vector<double> weight;
  for (const auto& e : entries) weight.push_back(effective_weight(e, focus));
  std::vector<bool> fixed(entries.size(), false);
  double remaining = total;
  // Each pass either fixes at least one entry at its minimum or ends the loop. With total 100,
  // equal weights and minimums 60 and 10, both shares are 50: the first is fixed at 60 and the
  // next pass gives the second 40.
  for (;;) {
    std::vector<std::size_t> free;
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (!fixed[i]) free.push_back(i);
    if (free.empty()) break;
    // The minimums have used up the time, so the entries left get theirs anyway and the sum
    // exceeds the total.
    if (remaining <= 0) {
      for (std::size_t i : free) put(alloc, entries[i].id, entries[i].min_s);
      break;
    }
    double s = 0;
    for (std::size_t i : free) s += weight[i];
    // Shares within a pass use this snapshot, because remaining shrinks as entries are fixed while
    // the weight sum stays the same.
    const double rem = remaining;
    bool any = false;
    for (std::size_t i : free) {
      const double share = rem * weight[i] / s;
      if (share < entries[i].min_s) {
        put(alloc, entries[i].id, entries[i].min_s);
        fixed[i] = true;
        remaining -= entries[i].min_s;
        any = true;
      }
    }
    if (!any) {
      for (std::size_t i : free) put(alloc, entries[i].id, rem * weight[i] / s);
      break;
    }
  }
  // Keep the map in entry order whatever pass fixed each entry.
  std::vector<std::pair<std::string, double>> ordered;
  for (const auto& e : entries)
    if (std::none_of(ordered.begin(), ordered.end(), [&](const auto& p) { return p.first == e.id; }))
      ordered.emplace_back(e.id, get(alloc, e.id));
  return ordered;
}

int auto_rounds(double total_s) {
  // Written as a negation so that NaN also gives one round.
  if (!(total_s >= 1800)) return 1;
  return static_cast<int>(std::clamp(round_half_even(total_s / 1200.0), 2.0, 6.0));
}

SessionPlan compute_plan(const std::vector<PlanEntry>& entries, double total_s, std::string_view focus, int rounds) {
  SessionPlan plan;
  if (entries.empty()) return plan;
  plan.alloc = allocate(entries, total_s, focus);
  int r = rounds > 0 ? rounds : auto_rounds(total_s);
  // Lowers even a requested round count: 90 s with a 40 s segment minimum fails at 3 rounds (30 s)
  // and passes at 2 (45 s).
  auto too_short = [&](int n) {
    for (const auto& e : entries)
      if (e.kind == "internal" && get(plan.alloc, e.id) / n < e.min_seg) return true;
    return false;
  };
  while (r > 1 && too_short(r)) --r;
  if (std::none_of(entries.begin(), entries.end(), [](const PlanEntry& e) { return e.kind == "internal"; })) r = 1;
  plan.rounds = r;
  for (int round = 1; round <= r; ++round)
    for (const auto& e : entries)
      if (e.kind == "internal") plan.segments.push_back({e, get(plan.alloc, e.id) / r, round, r});
  // External entries run once, after the last round, with their whole allotment.
  for (const auto& e : entries)
    if (e.kind != "internal") plan.segments.push_back({e, get(plan.alloc, e.id), 1, 1});
  return plan;
}

double alloc_of(const SessionPlan& plan, std::string_view id) { return get(plan.alloc, id); }

}  // namespace orv
