/*
 * Checks that a selection of tests, a total time, a focus and a round count turn into the expected
 * timed plan. The helpers build a selection from the catalog and resolve it to entries, which go
 * either straight to the weight and allocation functions or through compute_plan, whose rounds,
 * segments and allocation are then compared. Expected times are tied to the catalog's order,
 * minimums and categories, so a catalog change can shift them. The tests share no state, and each
 * builds its own entries.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "session/catalog.hpp"
#include "session/planner.hpp"

using namespace orv;

namespace {

// Gives each test weight 1.0, so differences in allocation come from focus and minimums. Dropping
// hotspot leaves nine tests, a count the round check in WorkedExamples relies on.
std::vector<SelectionItem> all_tests(bool with_hotspot = true) {
  std::vector<SelectionItem> sel;
  for (const auto& t : catalog_tests())
    if (with_hotspot || t.id != "hotspot") sel.push_back({std::string(t.id), 1.0});
  return sel;
}

// With the default empty tool list, an "ext:" item matches no descriptor and yields no entry.
std::vector<PlanEntry> entries(const std::vector<SelectionItem>& sel, const Json& tools = Json::array()) {
  return make_entries(sel, tools);
}

}  // namespace

TEST(Catalog, TenTestsInOrderWithUniqueIds) {
  std::vector<std::string> ids;
  for (const auto& t : catalog_tests()) ids.emplace_back(t.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"geometria", "fractal", "alu", "hotspot", "textura", "compute", "banda",
                                           "vram", "jogo", "estresse"}));
  // ASSERT stops the test here on null, because the next line dereferences the result.
  ASSERT_NE(test_by_id("jogo"), nullptr);
  EXPECT_EQ(test_by_id("jogo")->min_s, 60);
  EXPECT_EQ(test_by_id("nada"), nullptr);
  EXPECT_EQ(intensity_label("maxima"), "Máxima");
  EXPECT_EQ(intensity_level("extrema"), 8);
  // An unknown intensity falls back to level 2 instead of failing.
  EXPECT_EQ(intensity_level("bogus"), 2);
  EXPECT_EQ(focus_label("custom"), "Personalizado (pesos manuais)");
}

TEST(Planner, EffectiveWeightExamples) {
  auto e = entries(all_tests());
  auto w = [&](const char* id, const char* focus) {
    for (const auto& x : e)
      if (x.id == id) return effective_weight(x, focus);
    // Weights have a floor of 0.01, so -1 can't be mistaken for a real one and a missing id fails
    // the comparison.
    return -1.0;
  };
  EXPECT_NEAR(w("fractal", "gpu"), 2.5385, 1e-4);
  EXPECT_NEAR(w("jogo", "memoria"), 1.1111, 1e-4);
  EXPECT_DOUBLE_EQ(w("jogo", "custom"), 1.0);
  // An unknown focus behaves like "custom": the entry's own weight is used unchanged.
  EXPECT_DOUBLE_EQ(w("jogo", "nao-existe"), 1.0);
  PlanEntry zero = e[0];
  zero.weight = 0;
  // Zero and negative weights are both raised to 0.01, so a selected test keeps a positive share.
  EXPECT_DOUBLE_EQ(effective_weight(zero, "custom"), 0.01);
  zero.weight = -3;
  EXPECT_DOUBLE_EQ(effective_weight(zero, "equilibrado"), 0.01);
}

TEST(Planner, AutoRoundsBoundaries) {
  // The edges differ in kind: 1800 already gives 2 rounds, while 3000 still gives 2 and 5400 still
  // gives 4. From 6600 to 99999 the result stays at 6.
  const std::pair<double, int> cases[] = {{0, 1},    {1799, 1}, {1800, 2}, {3000, 2}, {3001, 3},
                                          {4200, 4}, {5400, 4}, {5401, 5}, {6600, 6}, {99999, 6}};
  for (auto [t, r] : cases) EXPECT_EQ(auto_rounds(t), r) << t;
}

// The worked examples: selection, total, focus, asked rounds -> rounds,
// segment count and per-test allocation.
TEST(Planner, WorkedExamples) {
  struct Case {
    bool hotspot;
    double total;
    const char* focus;
    // Zero asks for the automatic count, as 3600 s giving 3 rounds shows. A positive request can
    // be cut: 10 rounds in 600 s become 3.
    int rounds;
    int want_rounds;
    std::size_t want_segments;
    std::vector<std::pair<const char*, double>> alloc;  // spot checks
    // Exceeds the total when the minimums don't fit: 180 s asked becomes 345 s planned. In the
    // "gpu" case at 600 s, banda, vram, estresse and jogo hold 185 s and the other six divide the
    // remaining 415 s by weight.
    double want_sum;
  };
  const Case cases[] = {
      {true, 600, "equilibrado", 0, 1, 10, {{"geometria", 60}, {"hotspot", 60}, {"estresse", 60}}, 600},
      {true, 180, "equilibrado", 0, 1, 10, {{"geometria", 20}, {"vram", 45}, {"jogo", 60}}, 345},
      {true, 600, "gpu", 0, 1, 10,
       {{"banda", 20}, {"vram", 45}, {"estresse", 60}, {"jogo", 60}, {"geometria", 47.74}, {"fractal", 80.80},
        {"alu", 95.49}, {"hotspot", 63.66}, {"textura", 31.83}, {"compute", 95.49}},
       600},
      {true, 3600, "equilibrado", 0, 3, 30, {{"alu", 360}}, 3600},
      {false, 2400, "equilibrado", 0, 2, 18, {{"jogo", 266.67}}, 2400},
      {true, 600, "equilibrado", 10, 3, 30, {{"vram", 60}}, 600},
      {true, 0, "equilibrado", 0, 1, 10, {{"jogo", 60}, {"alu", 20}}, 345},
      {true, -5, "gpu", 0, 1, 10, {{"vram", 45}}, 345},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.focus) + " " + std::to_string(c.total));
    auto plan = compute_plan(entries(all_tests(c.hotspot)), c.total, c.focus, c.rounds);
    EXPECT_EQ(plan.rounds, c.want_rounds);
    EXPECT_EQ(plan.segments.size(), c.want_segments);
    for (auto [id, secs] : c.alloc) EXPECT_NEAR(alloc_of(plan, id), secs, 0.01) << id;
    double sum = 0;
    for (const auto& [id, s] : plan.alloc) sum += s;
    EXPECT_NEAR(sum, c.want_sum, 1e-6);
    // Round-major, each segment the allocation split evenly, never below min_seg.
    for (std::size_t i = 0; i < plan.segments.size(); ++i) {
      const auto& s = plan.segments[i];
      // Integer division turns the position into a round: with ten tests, index 9 is in round 1
      // and index 10 opens round 2.
      EXPECT_EQ(s.round, static_cast<int>(i / (c.hotspot ? 10 : 9)) + 1);
      EXPECT_EQ(s.rounds, plan.rounds);
      EXPECT_NEAR(s.dur, alloc_of(plan, s.entry.id) / plan.rounds, 1e-9);
      // With a single round the segment is the whole allocation, so the check matters only when it
      // is split.
      if (plan.rounds > 1) {
        EXPECT_GE(s.dur, s.entry.min_seg);
      }
    }
  }
}

TEST(Planner, ShareEqualToMinimumStandsJustBelowIsRaised) {
  // Two tests of min_s 20 and 60 under equal weights: at 120 s the second's
  // share is exactly 60 and stays; at 119.9 s it is raised to 60.
  auto e = entries({{"alu", 1}, {"jogo", 1}});
  auto a = allocate(e, 120, "custom");
  EXPECT_DOUBLE_EQ(a[0].second, 60);
  EXPECT_DOUBLE_EQ(a[1].second, 60);
  // An equal split would give 59.95 s each; raising the second to 60 leaves 59.9 for the first.
  a = allocate(e, 119.9, "custom");
  EXPECT_DOUBLE_EQ(a[1].second, 60);
  EXPECT_NEAR(a[0].second, 59.9, 1e-9);
}

TEST(Planner, SelectionEdgeCases) {
  // Empty or unknown-only selections plan nothing.
  for (const auto& sel : {std::vector<SelectionItem>{}, std::vector<SelectionItem>{{"nada", 1}, {"ext:x", 1}}}) {
    auto plan = compute_plan(entries(sel), 600);
    EXPECT_TRUE(plan.segments.empty());
    EXPECT_TRUE(plan.alloc.empty());
    EXPECT_EQ(plan.rounds, 1);
  }
  // External tools: descriptor defaults, one round, whole allocation, after
  // the internal segments of the last round.
  Json tools = Json::array({{{"id", "fur"}, {"name", "Furmark"}}, {{"id", "x"}, {"name", "X"}, {"min_s", 30},
                                                                   {"cats", {{"memory", 1}}}}});
  // "ext:none" has no descriptor and is dropped without shifting the order of the others, hence
  // three entries.
  auto e = entries({{"ext:fur", 1}, {"alu", 1}, {"ext:x", 2}, {"ext:none", 1}}, tools);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].kind, "external");
  EXPECT_EQ(e[0].min_s, 60);
  EXPECT_EQ(e[0].min_seg, 60);
  EXPECT_EQ(e[0].desc, "Ferramenta externa: Furmark");
  EXPECT_EQ(e[0].cats, (CategoryWeights{{"gpu", 1}}));
  EXPECT_EQ(e[2].cats, (CategoryWeights{{"memory", 1}}));
  auto plan = compute_plan(e, 3600, "equilibrado", 0);
  // The internal test appears once per round and the two external ones once each, which gives the
  // plus two.
  ASSERT_EQ(plan.segments.size(), static_cast<std::size_t>(plan.rounds) + 2);
  EXPECT_EQ(plan.segments[plan.segments.size() - 2].entry.id, "ext:fur");
  EXPECT_EQ(plan.segments.back().entry.id, "ext:x");
  EXPECT_EQ(plan.segments.back().rounds, 1);
  EXPECT_DOUBLE_EQ(plan.segments.back().dur, alloc_of(plan, "ext:x"));
  // Four rounds are requested, but with no internal test there is nothing to repeat, so the plan
  // keeps one.
  auto only_ext = compute_plan(entries({{"ext:fur", 1}, {"ext:x", 1}}, tools), 7200, "equilibrado", 4);
  EXPECT_EQ(only_ext.rounds, 1);
  EXPECT_EQ(only_ext.segments.size(), 2u);
  // Same input, same plan.
  auto p1 = compute_plan(entries(all_tests()), 4321, "termico", -1);
  auto p2 = compute_plan(entries(all_tests()), 4321, "termico", -1);
  ASSERT_EQ(p1.segments.size(), p2.segments.size());
  for (std::size_t i = 0; i < p1.segments.size(); ++i) {
    EXPECT_EQ(p1.segments[i].entry.id, p2.segments[i].entry.id);
    // Durations are compared exactly, without a tolerance, because the same input must repeat the
    // same arithmetic.
    EXPECT_EQ(p1.segments[i].dur, p2.segments[i].dur);
  }
}
