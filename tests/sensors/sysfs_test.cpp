/*
 * Exercises the sysfs source on directory trees, partly fixtures and partly built in a scratch
 * directory. sysfs_cards lists the usable cards with their optional hardware monitor;
 * SysfsSource::start picks one by gpu_index and fills the static facts and thermal limits, and
 * read goes back to the files for each sample. A file that is missing or holds nonsense costs its
 * own value, not the whole sample. Temperatures, power and clocks are stored in small units and
 * must come out in degrees, watts and megahertz.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "sensors/sysfs_source.hpp"
#include "test_support.hpp"

namespace orv {
namespace {

const std::filesystem::path FIX = std::filesystem::path(ORV_FIXTURES_DIR) / "sensors";

TEST(SysfsCards, OnlyAmdAndIntelCardsInNameOrder) {
  auto cards = sysfs_cards(FIX / "sysfs_intel_amd");
  ASSERT_EQ(cards.size(), 2u);  // not the connector, not the render node
  // dev points to the card's "device" entry, so the parent directory carries the card name.
  EXPECT_EQ(cards[0].dev.parent_path().filename(), "card0");
  EXPECT_FALSE(cards[0].hwmon);
  EXPECT_EQ(cards[1].dev.parent_path().filename(), "card1");
  ASSERT_TRUE(cards[1].hwmon);
  EXPECT_EQ(cards[1].hwmon->filename(), "hwmon4");

  // A tree without matching cards, a path that does not exist and an empty path all give an empty
  // list, not an error.
  EXPECT_TRUE(sysfs_cards(FIX / "sysfs_nvidia_only").empty());
  EXPECT_TRUE(sysfs_cards(FIX / "no_such_tree").empty());
  EXPECT_TRUE(sysfs_cards({}).empty());
}

TEST(SysfsStart, CardByIndexTheLastBeyondTheEnd) {
  // Two cards exist, so index 7 is clamped to the last one, card1, instead of failing the start.
  const std::vector<std::pair<int, std::string>> cases = {{0, "card0"}, {1, "card1"}, {7, "card1"}};
  for (const auto& [index, card] : cases) {
    CardFacts facts;
    facts.gpu_index = index;
    auto src = SysfsSource::start(FIX / "sysfs_intel_amd", facts);
    ASSERT_TRUE(src);
    EXPECT_EQ(src->card().dev.parent_path().filename(), card) << index;
    if (card == "card1") {
      EXPECT_EQ(facts.vram_total_mb, 16368);
      EXPECT_EQ(facts.static_info["VRAM total"], "16368 MB");
      EXPECT_EQ(facts.static_info["IDs PCI"], "1002:73bf (subsistema 1da2:e445)");
    } else {
      // card0 starts successfully although it offers neither a VRAM total nor PCI IDs; missing
      // facts are no reason to refuse a card.
      EXPECT_FALSE(facts.vram_total_mb);
      EXPECT_TRUE(facts.static_info.empty());
    }
  }
  CardFacts none;
  EXPECT_FALSE(SysfsSource::start(FIX / "sysfs_nvidia_only", none));
}

TEST(SysfsStart, ImplausibleVramTotalIsNoValue) {
  // Some of these parse as numbers, but none can be a memory size in bytes: they are negative, not
  // finite or beyond the range of a 64-bit integer.
  for (const char* total : {"1e300", "-1e300", "nan", "inf", "-1048576", "81910000000000000000000000000000"}) {
    test::ScratchDir dir;
    auto dev = dir / "class/drm/card0/device";
    // The vendor file is enough for the directory to count as a card, so the start succeeds and
    // only the total is in question.
    test::write_file(dev / "vendor", "0x1002\n");
    test::write_file(dev / "mem_info_vram_total", std::string(total) + "\n");
    CardFacts facts;
    ASSERT_TRUE(SysfsSource::start(dir.path(), facts)) << total;
    EXPECT_FALSE(facts.vram_total_mb) << total;
    EXPECT_FALSE(facts.static_info.contains("VRAM total")) << total;
  }
}

TEST(SysfsRead, AmdCardWithLabelledInputs) {
  CardFacts facts;
  facts.gpu_index = 1;
  auto src = SysfsSource::start(FIX / "sysfs_intel_amd", facts);
  ASSERT_TRUE(src);
  auto v = src->read();
  EXPECT_EQ(v[SensorColumn::temp], 61.0);
  EXPECT_EQ(v[SensorColumn::hotspot], 75.5);
  EXPECT_EQ(v[SensorColumn::mtemp], 82.0);
  EXPECT_EQ(v[SensorColumn::power], 45.0);  // average 0, input 45 W
  EXPECT_EQ(v[SensorColumn::clock], 2400.0);
  EXPECT_EQ(v[SensorColumn::mclock], 1250.0);
  // The fan value is the PWM setting as a share of 255: 128 gives 128 / 255 * 100, about 50.196.
  // That is not an exact fraction, hence the tolerance.
  EXPECT_NEAR(*v[SensorColumn::fan], 50.196, 0.001);
  EXPECT_EQ(v[SensorColumn::util], 97.0);
  EXPECT_EQ(v[SensorColumn::mem_mb], 2048.0);
  EXPECT_FALSE(v[SensorColumn::replay]);
  EXPECT_FALSE(v[SensorColumn::throttle]);
}

TEST(SysfsRead, WithoutHardwareMonitorOnlyUtilAndMemory) {
  CardFacts facts;
  auto src = SysfsSource::start(FIX / "sysfs_intel_amd", facts);
  ASSERT_TRUE(src);
  auto v = src->read();
  EXPECT_EQ(v[SensorColumn::util], 25.0);
  // The fixture's first card supplies util and nothing else, so a count of 1 also shows that no
  // column was filled with a default 0.
  EXPECT_EQ(v.count(), 1u);
}

struct HwmonCase {
  const char* what;
  std::map<std::string, std::string> files;  // hwmon file -> content
  std::map<std::string, std::optional<double>> expect;
};

// Labels decide which sensor a temperature belongs to, in any letter case, and an input without a
// label can serve only as temp. With 50000 and 70000 unlabelled, temp is 50 and the 70 is not
// taken for a hotspot. Zero is judged by its meaning: an average power or a clock of 0 is no
// reading, but a PWM of 0 is a fan at 0 %.
TEST(SysfsRead, HardwareMonitorRules) {
  const std::vector<HwmonCase> cases = {
      {"two unlabelled inputs: temp from the first",
       {{"temp1_input", "50000"}, {"temp2_input", "70000"}},
       {{"temp", 50.0}, {"hotspot", std::nullopt}, {"mtemp", std::nullopt}}},
      {"missing first input, labels decide",
       {{"temp2_input", "55000"}, {"temp2_label", "Junction"}, {"temp3_input", "40000"}, {"temp3_label", "edge"}},
       {{"temp", 40.0}, {"hotspot", 55.0}}},
      {"two memory inputs: the last stands",
       {{"temp1_input", "60000"}, {"temp1_label", "mem"}, {"temp2_input", "62000"}, {"temp2_label", "vram mem"}},
       {{"mtemp", 62.0}, {"temp", std::nullopt}}},
      {"garbage input is skipped",
       {{"temp1_input", "N/A"}, {"temp2_input", "48000"}},
       {{"temp", 48.0}}},
      {"average power preferred", {{"power1_average", "120000000"}, {"power1_input", "45000000"}}, {{"power", 120.0}}},
      {"average 0 falls back to input", {{"power1_average", "0"}, {"power1_input", "45000000"}}, {{"power", 45.0}}},
      {"only input", {{"power1_input", "30500000"}}, {{"power", 30.5}}},
      {"average 0 and no input", {{"power1_average", "0"}}, {{"power", std::nullopt}}},
      {"neither power file", {}, {{"power", std::nullopt}}},
      {"clock of 0 is no reading", {{"freq1_input", "0"}, {"freq2_input", "96000000"}}, {{"clock", std::nullopt}, {"mclock", 96.0}}},
      {"pwm 255 is 100 %", {{"pwm1", "255"}}, {{"fan", 100.0}}},
      {"pwm 0 is 0 %", {{"pwm1", "0"}}, {{"fan", 0.0}}},
      {"pwm garbage", {{"pwm1", "\x01\x02"}}, {{"fan", std::nullopt}}},
  };
  for (const auto& c : cases) {
    test::ScratchDir dir;
    auto dev = dir / "class/drm/card0/device";
    test::write_file(dev / "vendor", "0x1002\n");
    // An unreadable load figure is present in each case, so the check for an empty util below
    // covers a file that exists but does not parse.
    test::write_file(dev / "gpu_busy_percent", "garbage");
    // Created explicitly because the case without power files writes nothing into it, and the
    // monitor directory should exist there too.
    std::filesystem::create_directories(dev / "hwmon/hwmon0");
    for (const auto& [f, text] : c.files) test::write_file(dev / "hwmon/hwmon0" / f, text + "\n");
    CardFacts facts;
    auto src = SysfsSource::start(dir.path(), facts);
    ASSERT_TRUE(src) << c.what;
    auto v = src->read();
    for (const auto& [k, want] : c.expect) EXPECT_EQ(test::value_of(v, k), want) << c.what << " " << k;
    EXPECT_FALSE(v[SensorColumn::util]) << c.what;
    EXPECT_FALSE(facts.vram_total_mb) << c.what;
  }
}

TEST(SysfsRead, FilesVanishingAfterTheStartGiveNulls) {
  test::ScratchDir dir;
  auto dev = dir / "class/drm/card0/device";
  test::write_file(dev / "vendor", "0x8086");
  test::write_file(dev / "hwmon/hwmon1/temp1_input", "45000");
  CardFacts facts;
  auto src = SysfsSource::start(dir.path(), facts);
  ASSERT_TRUE(src);
  EXPECT_EQ(src->read()[SensorColumn::temp], 45.0);
  // The tree disappears while the source is still in use. The next read must return an empty
  // sample, neither throwing nor repeating the 45 degrees from before, so values may not be cached
  // between reads.
  std::filesystem::remove_all(dir.path() / "class");
  EXPECT_TRUE(src->read().empty());
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

TEST(SysfsStart, AmdCardStatesItsOwnLimits) {
  CardFacts facts;
  facts.gpu_index = 1;
  ASSERT_TRUE(SysfsSource::start(FIX / "sysfs_intel_amd", facts));
  ASSERT_EQ(facts.thermal_limits.size(), 3u);
  // Key, limit in degrees and origin. The origin names the exact file and label; for the memory it
  // is the emergency file, the one used when a channel has no critical value.
  const std::vector<std::tuple<const char*, double, const char*>> want = {
      {"temp", 100.0, "hwmon amdgpu, temp1_crit (edge)"},
      {"hotspot", 110.0, "hwmon amdgpu, temp2_crit (junction)"},
      {"mtemp", 105.0, "hwmon amdgpu, temp3_emergency (mem)"},
  };
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(facts.thermal_limits[i].key, std::get<0>(want[i]));
    EXPECT_EQ(facts.thermal_limits[i].limite, std::get<1>(want[i]));
    EXPECT_EQ(facts.thermal_limits[i].origem, std::get<2>(want[i]));
  }
  // A card without a hardware monitor states nothing.
  CardFacts intel;
  ASSERT_TRUE(SysfsSource::start(FIX / "sysfs_intel_amd", intel));
  EXPECT_TRUE(intel.thermal_limits.empty());
}

// Within a channel the critical value comes before the emergency one; 0, 2147483647 and text that
// is not a number count as not set. Between channels of the same sensor the first with a usable
// limit wins: an unlabelled second channel at 120 does not replace the 90 of the first, but a
// first edge channel without any limit leaves the place to the next, at 95.
TEST(HwmonLimits, CriticalFirstFirstChannelPerSensorNoNonsense) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::pair<std::string, double>> want;
  };
  const Case cases[] = {
      {"unlabelled channel is the core", {{"temp1_crit", "97000"}}, {{"temp", 97.0}}},
      {"emergency only when no critical point", {{"temp1_emergency", "102000"}}, {{"temp", 102.0}}},
      {"not-set words are no limits",
       {{"temp1_crit", "0"}, {"temp1_emergency", "2147483647"}, {"temp2_label", "junction"}, {"temp2_crit", "x"}},
       {}},
      {"first edge channel wins",
       {{"temp1_crit", "90000"}, {"temp2_crit", "120000"}, {"temp3_label", "Junction"}, {"temp3_crit", "110000"}},
       {{"temp", 90.0}, {"hotspot", 110.0}}},
      {"a channel without limit leaves the next one of its sensor",
       {{"temp1_label", "edge"}, {"temp2_label", "edge"}, {"temp2_crit", "95000"}}, {{"temp", 95.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    std::filesystem::create_directories(dir.path());
    for (const auto& [f, text] : c.files) test::write_file(dir / f, text + "\n");
    auto got = hwmon_thermal_limits(dir.path());
    // Comparing the sizes makes a surplus limit fail as well, and the indexing below depends on
    // it.
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].key, c.want[i].first);
      EXPECT_EQ(got[i].limite, c.want[i].second);
    }
  }
}

}  // namespace
}  // namespace orv
