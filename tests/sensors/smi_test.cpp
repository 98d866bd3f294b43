/*
 * Checks the source that gets its values by running nvidia-smi and splitting the comma-separated
 * row it prints. Most tests put answers into a ScriptedRunner, keyed by the full command line, so
 * the expected command must match exactly. Starting probes for the program, lists the devices if
 * there is a hint, stores the chosen index in CardFacts and queries one row for the static facts;
 * each read then runs that row query again. The last test does the same with real processes and a
 * program found through PATH.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "sensors/smi_source.hpp"
#include "test_support.hpp"

namespace orv {
namespace {

// The order of the columns is the order in which the rows in this file are written: seven sensor
// values with the memory total in fourth place, then name and driver version. The {} marks where
// the device index goes.
const std::string QUERY =
    "nvidia-smi --id={} --query-gpu=temperature.gpu,utilization.gpu,memory.used,memory.total,clocks.gr,clocks.mem,"
    "power.draw,fan.speed,name,driver_version --format=csv,noheader,nounits";

// Works on a copy, so QUERY keeps its placeholder. The 2 is the length of "{}"; without a
// placeholder in the text, find would give npos and replace would throw.
std::string query_for(int id) {
  std::string q = QUERY;
  q.replace(q.find("{}"), 2, std::to_string(id));
  return q;
}

ProgramProbe present() {
  return [](const std::string&) { return true; };
}

struct RowCase {
  const char* what;
  std::string row;
  bool starts;
};

// Starting needs all ten fields because the last two are the name and the driver version. Reading
// is more lenient and accepts eight.
TEST(SmiStart, NeedsTenFields) {
  const std::vector<RowCase> cases = {
      {"ten fields", "61, 97, 3000, 8192, 1800, 7000, 150.5, 40, NVIDIA GeForce RTX 3070, 551.86", true},
      {"nine fields", "61, 97, 3000, 8192, 1800, 7000, 150.5, 40, NVIDIA GeForce RTX 3070", false},
      {"eight fields", "61, 97, 3000, 8192, 1800, 7000, 150.5, 40", false},
      {"no output", "", false},
  };
  for (const auto& c : cases) {
    test::ScriptedRunner r;
    r.answers[query_for(0)] = c.row;
    CardFacts facts;
    auto src = SmiSource::start(r.runner(), present(), "", facts);
    EXPECT_EQ(static_cast<bool>(src), c.starts) << c.what;
  }
}

TEST(SmiStart, FactsFromTheQueryRow) {
  test::ScriptedRunner r;
  // The total is cut to whole megabytes, not rounded: 8191.75 gives 8191. Only the first line of
  // the output counts.
  r.answers[query_for(0)] = "61, 97, 3000, 8191.75, 1800, 7000, 150.5, 40, NVIDIA GeForce RTX 3070, 551.86\nignored line";
  CardFacts facts;
  ASSERT_TRUE(SmiSource::start(r.runner(), present(), "", facts));
  EXPECT_EQ(dump_json(facts.static_info, -1),
            R"J({"Nome (nvidia-smi)": "NVIDIA GeForce RTX 3070", "Driver NVIDIA": "551.86", "VRAM total": "8191 MB"})J");
  EXPECT_EQ(facts.vram_total_mb, 8191);

  // No number, or one no memory total can be, is no total.
  for (const char* total : {"[N/A]", "1e300", "-1e300", "NaN", "inf", "-8192", "8191000000000000000000000"}) {
    test::ScriptedRunner r2;
    r2.answers[query_for(0)] =
        std::string("61, 97, 3000, ") + total + ", 1800, 7000, 150.5, 40, NVIDIA GeForce RTX 3070, 551.86";
    CardFacts f2;
    ASSERT_TRUE(SmiSource::start(r2.runner(), present(), "", f2)) << total;
    EXPECT_FALSE(f2.vram_total_mb) << total;
    EXPECT_FALSE(f2.static_info.contains("VRAM total")) << total;
  }
}

TEST(SmiStart, AbsentProgramFailsWithoutRunningAnything) {
  test::ScriptedRunner r;
  CardFacts facts;
  // The hint would normally cause a device listing, so the empty call list proves that the probe
  // comes before any command.
  EXPECT_FALSE(SmiSource::start(r.runner(), [](const std::string&) { return false; }, "RTX 3070", facts));
  EXPECT_TRUE(r.calls.empty());
}

struct ListCase {
  const char* what;
  std::string list;
  std::string hint;
  int start_index;
  int chosen;
};

// In the case of the non-numeric index, the line "GPU-1" has the best matching name but cannot be
// addressed, so it is dropped. The remaining device 0 still shares "RTX" with the hint and wins
// over the start index of 1.
TEST(SmiStart, DeviceChosenBySharedWords) {
  const std::vector<ListCase> cases = {
      {"model number decides", "0, NVIDIA GeForce RTX 3060\n1, NVIDIA GeForce RTX 3070", "GeForce RTX 3070", 0, 1},
      {"first of equals", "0, NVIDIA GeForce RTX 3070\n1, NVIDIA GeForce RTX 3070", "RTX 3070", 1, 0},
      {"no shared word keeps the index", "0, Tesla T4\n1, Quadro P400", "Radeon", 1, 1},
      {"index text must be digits", "GPU-1, NVIDIA GeForce RTX 3070\n0, NVIDIA GeForce RTX 3060", "RTX 3070", 1, 0},
      {"line without comma is skipped", "garbage\n1, NVIDIA GeForce RTX 3070", "RTX 3070", 0, 1},
      {"empty list keeps the index", "", "RTX 3070", 0, 0},
  };
  const std::string row = "61, 97, 3000, 8192, 1800, 7000, 150.5, 40, X, 1";
  for (const auto& c : cases) {
    test::ScriptedRunner r;
    r.answers["nvidia-smi --query-gpu=index,name --format=csv,noheader"] = c.list;
    // Both indices get a valid row, so a wrong choice shows up as a wrong index and not as a
    // failed start.
    r.answers[query_for(0)] = row;
    r.answers[query_for(1)] = row;
    CardFacts facts;
    facts.gpu_index = c.start_index;
    auto src = SmiSource::start(r.runner(), present(), c.hint, facts);
    ASSERT_TRUE(src) << c.what;
    EXPECT_EQ(facts.gpu_index, c.chosen) << c.what;
    src->read();
    ASSERT_FALSE(r.calls.empty());
    // Element 0 is the program, element 1 the --id argument. Checking the last call after a read
    // shows that the chosen index is used there too, not only stored in the facts.
    EXPECT_EQ(r.calls.back().at(1), "--id=" + std::to_string(c.chosen)) << c.what;
  }
}

struct ReadCase {
  const char* what;
  std::string row;
  // A std::nullopt here demands an empty value; a key that is not listed is not checked.
  std::map<std::string, std::optional<double>> expect;
};

TEST(SmiRead, FieldsToValues) {
  const std::vector<ReadCase> cases = {
      {"ten fields",
       "61, 97, 3000, 8192, 1800, 7000, 150.5, 40, NVIDIA GeForce RTX 3070, 551.86",
       {{"temp", 61}, {"util", 97}, {"mem_mb", 3000}, {"clock", 1800}, {"mclock", 7000}, {"power", 150.5}, {"fan", 40}}},
      {"eight fields are enough",
       "61, 97, 3000, 8192, 1800, 7000, 150.5, 40",
       {{"temp", 61}, {"fan", 40}}},
      {"fields that are not numbers",
       "61, 97, 3000, 8192, 1800, 7000, [N/A], [Not Supported], X, 1",
       {{"temp", 61}, {"power", std::nullopt}, {"fan", std::nullopt}}},
      {"seven fields give nothing",
       "61, 97, 3000, 8192, 1800, 7000, 150.5",
       {{"temp", std::nullopt}, {"util", std::nullopt}, {"power", std::nullopt}}},
      {"no output gives nothing", "", {{"temp", std::nullopt}}},
  };
  for (const auto& c : cases) {
    test::ScriptedRunner r;
    r.answers[query_for(0)] = "61, 97, 3000, 8192, 1800, 7000, 150.5, 40, NVIDIA GeForce RTX 3070, 551.86";
    CardFacts facts;
    auto src = SmiSource::start(r.runner(), present(), "", facts);
    ASSERT_TRUE(src);
    // The source was started on a complete row; replacing the answer now lets the read see rows
    // that a start would have refused.
    r.answers[query_for(0)] = c.row;
    auto v = src->read();
    for (const auto& [k, want] : c.expect) EXPECT_EQ(test::value_of(v, k), want) << c.what << " " << k;
    EXPECT_FALSE(v[SensorColumn::replay]) << c.what;
    EXPECT_FALSE(v[SensorColumn::throttle]) << c.what;
  }
}

// The real runner against a stand-in program on PATH: the exact argument
// lists and the time-out path of run_cmd.
TEST(SmiWithRealRunner, ScriptOnPath) {
  test::ScratchDir dir;
  // The old value is copied into a string before setenv, which may invalidate the pointer that
  // getenv returned.
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Putting the tools directory in front makes its nvidia-smi win over an installed one. This must
  // happen before the start, which looks the program up.
  setenv("PATH", (std::string(ORV_SENSOR_TOOLS_DIR) + ":" + old_path).c_str(), 1);
  setenv("FAKE_TOOLS_LOG", (dir / "log").c_str(), 1);
  setenv("FAKE_SMI_LIST", "0, NVIDIA GeForce GTX 1650\n1, NVIDIA GeForce RTX 2060 SUPER", 1);
  setenv("FAKE_SMI_QUERY", "55, 3, 400, 8192, 300, 405, 12.3, 0, NVIDIA GeForce RTX 2060 SUPER, 550.54", 1);
  CardFacts facts;
  auto src = SmiSource::start(default_runner(), default_program_probe(), "NVIDIA GeForce RTX 2060 SUPER", facts);
  ASSERT_TRUE(src);
  EXPECT_EQ(facts.gpu_index, 1);
  EXPECT_EQ(src->read()[SensorColumn::power], 12.3);
  setenv("PATH", old_path.c_str(), 1);
  // Three runs are expected: the listing for the hint, the row query of the start and the row
  // query of the single read.
  EXPECT_EQ(test::read_file(dir / "log"),
            "nvidia-smi --query-gpu=index,name --format=csv,noheader\n" + query_for(1) + "\n" + query_for(1) + "\n");
}

}  // namespace
}  // namespace orv
