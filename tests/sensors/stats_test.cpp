/*
 * Covers the path of a sensor sample from memory to the live CSV file and back, and the statistics
 * drawn from a time window of samples. format_live_line writes one sample as a row, load_live_csv
 * turns a file into samples again, and stats_from_samples reduces those inside the window to
 * minimum, average, maximum, deltas and flags. Rows read back must work in the statistics just
 * like fresh ones, which is why throttle masks are handled as floating-point numbers throughout.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/sensor_stats.hpp"
#include "sensors/live_csv.hpp"
#include "test_support.hpp"

namespace orv {
namespace {

using test::sample;

TEST(StatsFromSamples, EmptyWindowHasOnlyCountsAndNulls) {
  // The only sample lies at 5, outside the window from 0 to 4, so the list is not empty but the
  // window is.
  std::vector<SensorSample> s = {sample(5, {{"temp", 50}})};
  auto st = stats_from_samples(s, 0, 4);
  EXPECT_EQ(st.samples, 0);
  for (SensorColumn c : LIVE_COLS) EXPECT_FALSE(st[c]);
  EXPECT_FALSE(st.thermal_throttle);
  EXPECT_FALSE(st.power_cap);
  EXPECT_FALSE(st.replay_delta);
  EXPECT_FALSE(st.ecc_delta);
  EXPECT_EQ(st.sensor_lost, 0);
  // In the JSON, columns without values are left out, flags and deltas appear as null, and the two
  // counters stay numbers.
  Json j = st;
  EXPECT_EQ(dump_json(j, -1),
            R"J({"samples": 0, "thermal_throttle": null, "power_cap": null, "replay_delta": null, "ecc_delta": null, "sensor_lost": 0})J");
}

// The samples at exactly 1.0 and 2.0 count, those at 0.99 and 2.01 do not. The one at 1.5 has no
// temp: it adds to the sample count of 3 but not to the temp average, which is (40 + 60) / 2 = 50.
TEST(StatsFromSamples, BoundsAreIncludedAndNullsSkipped) {
  std::vector<SensorSample> s = {
      sample(0.99, {{"temp", 10}}),
      sample(1.0, {{"temp", 40}, {"power", 100}}),
      sample(1.5, {{"power", 300}}),
      sample(2.0, {{"temp", 60}}),
      sample(2.01, {{"temp", 99}}),
  };
  auto st = stats_from_samples(s, 1.0, 2.0);
  EXPECT_EQ(st.samples, 3);
  ASSERT_TRUE(st[SensorColumn::temp]);
  EXPECT_DOUBLE_EQ(st[SensorColumn::temp]->min, 40);
  EXPECT_DOUBLE_EQ(st[SensorColumn::temp]->avg, 50);
  EXPECT_DOUBLE_EQ(st[SensorColumn::temp]->max, 60);
  ASSERT_TRUE(st[SensorColumn::power]);
  EXPECT_DOUBLE_EQ(st[SensorColumn::power]->avg, 200);
  EXPECT_FALSE(st[SensorColumn::fan]);
  EXPECT_FALSE(st[SensorColumn::hotspot]);
}

struct DeltaCase {
  const char* what;
  std::vector<std::optional<double>> replay;
  std::optional<double> delta;
};

// A delta needs at least two values; a single one says nothing about growth and gives null, not 0.
// For 5, 9, 2 the result is 9 - 2 = 7, where last minus first would give -3.
TEST(StatsFromSamples, ReplayAndEccDeltas) {
  const std::vector<DeltaCase> cases = {
      {"none", {}, std::nullopt},
      {"single value", {7}, std::nullopt},
      {"single value among nulls", {std::nullopt, 7, std::nullopt}, std::nullopt},
      {"two equal values", {3, 3}, 0},
      {"largest minus smallest, not last minus first", {5, 9, 2}, 7},
  };
  for (const auto& c : cases) {
    std::vector<SensorSample> s;
    double t = 0;
    for (auto v : c.replay) {
      SensorSample x;
      x.t = t++;
      // The same series goes into both counters, so one table checks that they follow the same
      // rule.
      x[SensorColumn::replay] = v;
      x[SensorColumn::ecc] = v;
      s.push_back(x);
    }
    auto st = stats_from_samples(s, 0, 100);
    EXPECT_EQ(st.replay_delta, c.delta) << c.what;
    EXPECT_EQ(st.ecc_delta, c.delta) << c.what;
  }
}

struct ThrottleCase {
  const char* what;
  std::vector<double> masks;
  std::optional<bool> thermal, cap;
};

// Bit 0x4 sets the power cap flag, bits 0x20 and 0x40 the thermal one; 0x24 holds one of each and
// sets both. 1e20 does not fit in 64 bits, and converting such a double to an integer is undefined
// in C++, so it needs handling of its own. Being a multiple of 2 to the power of 20, it has none
// of these bits set.
TEST(StatsFromSamples, ThrottleMasks) {
  const std::vector<ThrottleCase> cases = {
      {"no throttle value", {}, std::nullopt, std::nullopt},
      {"idle", {0, 1}, false, false},
      {"software power cap", {0, 4}, false, true},
      {"power cap read back from the live file", {4.0}, false, true},
      {"software thermal slowdown", {0x20}, true, false},
      {"hardware thermal slowdown", {0x40}, true, false},
      {"both in one value", {0x24}, true, true},
      {"other bits only", {0x1 | 0x2 | 0x8 | 0x80}, false, false},
      {"beyond 64 bits has no low bits", {1e20}, false, false},
  };
  for (const auto& c : cases) {
    std::vector<SensorSample> s;
    for (double m : c.masks) s.push_back(sample(1, {{"throttle", m}}));
    // Without masks, a sample with only a temperature keeps the window filled. The null flags then
    // result from the missing throttle values, not from missing samples.
    if (c.masks.empty()) s.push_back(sample(1, {{"temp", 50}}));
    auto st = stats_from_samples(s, 0, 2);
    EXPECT_EQ(st.thermal_throttle, c.thermal) << c.what;
    EXPECT_EQ(st.power_cap, c.cap) << c.what;
  }
}

TEST(StatsFromSamples, CountsLostSamplesInsideTheWindowOnly) {
  std::vector<SensorSample> s = {sample(1, {}, true), sample(2, {}, true), sample(3, {{"temp", 1}}),
                                 sample(9, {}, true)};
  // The losses at 1 and 2 lie within 0 to 5; the one at 9 does not.
  EXPECT_EQ(stats_from_samples(s, 0, 5).sensor_lost, 2);
}

TEST(LiveLine, TwoDecimalsForTimeOneForValuesEmptyForNull) {
  auto s = sample(3.14159, {{"temp", 45}, {"util", 99.96}, {"power", 187.25}, {"throttle", 4}});
  // 99.96 rounds up to 100.0. 187.25 is exact in binary and lies halfway, so it goes to the even
  // digit and becomes 187.2. Nulls keep their commas, since the position tells the columns apart.
  EXPECT_EQ(format_live_line(s), "3.14,45.0,,,100.0,,,,187.2,,,,4.0\n");
  EXPECT_EQ(format_live_line(sample(0, {})), "0.00,,,,,,,,,,,,\n");
}

TEST(LoadLiveCsv, ResumedFileKeepsRowsInFileOrder) {
  auto rows = load_live_csv(std::filesystem::path(ORV_FIXTURES_DIR) / "sensors" / "live_resumed.csv");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_DOUBLE_EQ(rows[0].t, 0.51);
  // The time falls back from 1.02 to 0.50 here. The loader must not sort or drop such rows.
  EXPECT_DOUBLE_EQ(rows[1].t, 1.02);
  EXPECT_DOUBLE_EQ(rows[2].t, 0.50);  // the resumed worker's clock starts again
  EXPECT_EQ(rows[1][SensorColumn::throttle], 4.0);
  EXPECT_EQ(rows[1][SensorColumn::power], 200.1);
  EXPECT_FALSE(rows[0][SensorColumn::hotspot]);
  EXPECT_TRUE(rows[3].empty());
  // The file has no column for lost samples, so a loaded row never claims to be one.
  for (const auto& r : rows) EXPECT_FALSE(r.lost);
  // The read-back throttle of 4.0 still counts as a power cap.
  EXPECT_EQ(stats_from_samples(rows, 1.0, 1.05).power_cap, true);
}

struct LoadCase {
  const char* what;
  std::string content;  // nullopt-like: "<missing>" means no file
  std::size_t rows;
};

TEST(LoadLiveCsv, ReturnsWhatItCouldRead) {
  // Thirteen columns, t first. A row with more fields than this cannot be a single intact row, and
  // that is what exposes the torn row below, in which each filled field is a valid number.
  const std::string H = "t,temp,hotspot,mtemp,util,mem_mb,clock,mclock,power,fan,replay,ecc,throttle\n";
  const std::vector<LoadCase> cases = {
      {"missing file", "<missing>", 0},
      {"empty file", "", 0},
      {"header only", H, 0},
      // One bad row costs that row only: recovery and resume keep every
      // later sample.
      {"a value that is not a number skips its row", H + "0.5,45.0,,,,,,,,,,,\n1.0,N/A,,,,,,,,,,,\n1.5,47.0,,,,,,,,,,,\n", 2},
      {"a row without t is skipped", H + "0.5,45.0,,,,,,,,,,,\n,46.0,,,,,,,,,,,\n1.5,47.0,,,,,,,,,,,\n", 2},
      {"a row torn by a crash and continued by the next worker is skipped",
       H + "0.5,45.0,,,,,,,,,,,\n1.00,46.0,,,13.0,510.52,45.0,,,12.0,,,,,,,,\n1.0,47.0,,,,,,,,,,,\n", 2},
      {"a row torn inside its time is skipped", H + "0.5,45.0,,,,,,,,,,,\n1.00.52,45.0,,,,,,,,,,,\n1.0,47.0,,,,,,,,,,,\n", 2},
      {"binary garbage between rows", H + "0.5,45.0,,,,,,,,,,,\n\x01\xff\xfe zz\n1.0,47.0,,,,,,,,,,,\n", 2},
      {"truncated last row keeps what it has", H + "0.5,45.0,,,,,,,,,,,\n1.0,46.0,,,13.0,51", 2},
      {"columns in another order and missing columns", "temp,t\n45.0,0.5\n", 1},
      {"blank lines are skipped", H + "\n0.5,45.0,,,,,,,,,,,\n\n1.0,,,,,,,,,,,,\n", 2},
      {"CR LF line ends", "t,temp\r\n0.5,45.0\r\n", 1},
      {"random bytes", std::string("\x01\xff\xfe,\x00zz\n\x80\x81,,\n", 14), 0},
  };
  test::ScratchDir dir;
  int n = 0;
  for (const auto& c : cases) {
    // The counter moves on for the missing file as well, so a file's number is its case's position
    // in the table.
    auto p = dir / ("case" + std::to_string(n++) + ".csv");
    if (c.content != "<missing>") test::write_file(p, c.content);
    auto rows = load_live_csv(p);
    EXPECT_EQ(rows.size(), c.rows) << c.what;
  }
  auto partial = load_live_csv(std::filesystem::path(ORV_FIXTURES_DIR) / "sensors" / "live_truncated.csv");
  ASSERT_EQ(partial.size(), 2u);
  EXPECT_EQ(partial[1][SensorColumn::temp], 46.0);
  // A number cut off by the truncation still parses, so the 51 is kept as it stands; the columns
  // after it are empty.
  EXPECT_EQ(partial[1][SensorColumn::mem_mb], 51.0);
  EXPECT_FALSE(partial[1][SensorColumn::clock]);

  // Case 9 is the tenth entry, the one with the columns "temp,t". Inserting a case before it
  // shifts this number.
  auto reordered = load_live_csv(dir / "case9.csv");
  ASSERT_EQ(reordered.size(), 1u);
  EXPECT_DOUBLE_EQ(reordered[0].t, 0.5);
  EXPECT_EQ(reordered[0][SensorColumn::temp], 45.0);
}

TEST(LoadLiveCsv, ReadsBackWhatTheLineWriterWrote) {
  test::ScratchDir dir;
  // These values survive the rounding of the writer, two decimals for the time and one for the
  // rest, so exact comparison is possible after the round trip.
  std::vector<SensorSample> in = {sample(0.25, {{"temp", 45}, {"throttle", 96}}), sample(0.75, {{"mem_mb", 1024.5}})};
  std::string text = std::string(LIVE_HEADER) + "\n";
  for (const auto& s : in) text += format_live_line(s);
  test::write_file(dir / "l.csv", text);
  auto out = load_live_csv(dir / "l.csv");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0][SensorColumn::throttle], 96.0);
  EXPECT_EQ(out[1][SensorColumn::mem_mb], 1024.5);
  EXPECT_FALSE(out[1][SensorColumn::temp]);
}

}  // namespace
}  // namespace orv
