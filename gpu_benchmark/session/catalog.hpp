#pragma once
// The built-in load tests as data (ids, names, category weights, minimum
// durations, descriptions), the focus and intensity tables. The session
// driver binds each id to its test function; the catalogue itself stays free
// of rendering code so the command line and the interface can use it alone.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/records.hpp"

namespace orv {

struct CatalogTest {
  std::string_view id;
  std::string_view name;
  CategoryWeights cats;
  double min_seg = 0;
  double min_s = 0;
  std::string_view desc;
};

// The ten tests in catalogue order (the order of --list and of every plan).
const std::vector<CatalogTest>& catalog_tests();
// Catalogue entry by id, or nullptr.
const CatalogTest* test_by_id(std::string_view id);

// Category multipliers of a focus, in the order gpu, graphics, memory,
// thermal; `custom` has none (the entries' own weights decide alone).
struct FocusRow {
  std::string_view key;
  std::optional<CategoryWeights> mult;
  std::string_view label;
};
const std::vector<FocusRow>& focus_rows();
// Label of a focus ("Equilibrado", ...), or the key itself when unknown.
std::string focus_label(std::string_view focus);
// The foci the command line offers.
inline constexpr std::array<const char*, 4> CLI_FOCI = {"equilibrado", "gpu", "memoria", "termico"};

struct IntensityRow {
  std::string_view key;
  int level;
  std::string_view label;
};
// normal 1, alta 2, maxima 5, extrema 8.
const std::vector<IntensityRow>& intensity_rows();
// Level of an intensity key; an unknown key behaves as "alta".
int intensity_level(std::string_view key);
// Label ("Normal", "Alta", "Máxima", "Extrema"); an unknown key gives "Alta".
std::string intensity_label(std::string_view key);
inline constexpr std::array<const char*, 4> INTENSITY_KEYS = {"normal", "alta", "maxima", "extrema"};

// The external-tool descriptors; this edition ships none.
Json get_external_tools();

}  // namespace orv
