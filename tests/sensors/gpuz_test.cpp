/*
 * Checks how GPU-Z's sensor block is decoded and how the reader that looks for it behaves over
 * time. Sensor names are tested alone first, then whole synthetic blocks in both record layouts,
 * including cut, garbled and random ones. The reader tests replace the opener and the clock
 * through FakeGpuz, so they need neither GPU-Z nor real waiting. A test changes the fake's block,
 * error or clock between reads and watches the note, ok() and the number of openings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "sensors/gpuz_reader.hpp"
#include "test_support.hpp"

namespace orv {
namespace {

// In the aligned layout the start, the stride and the value offset are all multiples of 8; the
// packed one has no such padding, so every second value there sits 4 bytes off an 8-byte boundary.
enum class Layout { packed, aligned };

// A synthetic GPU-Z block with the given sensors in one layout.
std::string make_block(Layout lay, const std::vector<std::pair<std::u16string, double>>& sensors,
                       std::size_t size = GPUZ_SIZE) {
  // The zero fill matters: the record after the last sensor gets an empty name, which ends the
  // list. Nothing below checks bounds, so size must leave room for all the records a test passes.
  std::string b(size, '\0');
  std::size_t start = lay == Layout::packed ? 131084 : 131088;
  std::size_t rec = lay == Layout::packed ? 540 : 544;
  std::size_t val = lay == Layout::packed ? 532 : 536;
  for (std::size_t i = 0; i < sensors.size(); ++i) {
    std::size_t a = start + i * rec;
    const auto& [name, v] = sensors[i];
    // Names go in as little-endian UTF-16. The cap of 256 units fills 512 bytes at most, so a long
    // name cannot run into the unit text at offset 512.
    for (std::size_t k = 0; k < name.size() && k < 256; ++k) {
      b[a + 2 * k] = static_cast<char>(name[k] & 0xFF);
      b[a + 2 * k + 1] = static_cast<char>(name[k] >> 8);
    }
    // A unit text between name and value, as GPU-Z writes one.
    b[a + 512] = 'M';
    // The copy is bytewise because the address may not suit a double: the second packed value lies
    // at 131084 + 540 + 532 = 132156, which is not a multiple of 8.
    std::memcpy(&b[a + val], &v, 8);
  }
  return b;
}

struct KeyCase {
  const char* name;
  std::optional<GpuzKey> key;
};

// No key means the sensor is ignored. Case, outer spaces and some bracketed suffixes do not
// matter, but a trailing number does. Chip power has a key type of its own, so that the parser can
// still prefer board power when both are present.
TEST(GpuzKey, NameRules) {
  const std::vector<KeyCase> cases = {
      {"GPU Temperature", SensorColumn::temp},
      {"  gpu temperature (edge) ", SensorColumn::temp},
      {"GPU Temperature 2", std::nullopt},
      {"Memory Temperature", SensorColumn::mtemp},
      {"GPU Mem Temp", SensorColumn::mtemp},
      {"Hot Spot", SensorColumn::hotspot},
      {"GPU Temperature (Hot Spot)", SensorColumn::hotspot},
      {"Junction Temperature", SensorColumn::hotspot},
      {"CPU Temperature", std::nullopt},
      {"SOC temp", std::nullopt},
      {"GPU Clock", SensorColumn::clock},
      {"GPU Clock Boost", std::nullopt},
      {"Memory Clock", SensorColumn::mclock},
      {"GPU Load", SensorColumn::util},
      {"Memory Used", SensorColumn::mem_mb},
      {"Memory Used (Dedicated)", SensorColumn::mem_mb},
      {"Memory Used (Dynamic)", std::nullopt},
      {"Board Power Draw", SensorColumn::power},
      {"GPU Chip Power Draw", GpuzChipPower{}},
      {"GPU Only Power Draw", GpuzChipPower{}},
      {"Fan Speed (%)", SensorColumn::fan},
      {"Fan Speed (RPM)", std::nullopt},
      {"PerfCap Reason", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(gpuz_key(c.name), c.key) << c.name;
}

TEST(ParseGpuz, BothLayouts) {
  const std::vector<std::pair<std::u16string, double>> s = {
      {u"GPU Clock", 1800}, {u"Memory Clock", 1000}, {u"GPU Temperature", 61.5}, {u"Hot Spot", 74},
      {u"Memory Used", 2048}, {u"GPU Load", 99}, {u"Fan Speed (%)", 44}, {u"Board Power Draw", 210.25},
  };
  for (auto lay : {Layout::packed, Layout::aligned}) {
    // The parser receives only the bytes and has to find out the layout itself; the same sensors
    // must give the same values either way.
    auto v = parse_gpuz(make_block(lay, s));
    EXPECT_EQ(v[SensorColumn::clock], 1800) << (lay == Layout::packed ? "packed" : "aligned");
    EXPECT_EQ(v[SensorColumn::mclock], 1000);
    EXPECT_EQ(v[SensorColumn::temp], 61.5);
    EXPECT_EQ(v[SensorColumn::hotspot], 74);
    EXPECT_EQ(v[SensorColumn::mem_mb], 2048);
    EXPECT_EQ(v[SensorColumn::util], 99);
    EXPECT_EQ(v[SensorColumn::fan], 44);
    EXPECT_EQ(v[SensorColumn::power], 210.25);
    // Eight sensors went in, so a ninth value would mean that one of them also landed in the
    // memory temperature column.
    EXPECT_EQ(v.count(), 8u);
  }
}

// An expected nullopt is a check too: the column must then be empty. Where a key occurs twice, the
// first finite value counts, so NaN followed by 70 gives 70, while 60 followed by 70 gives 60.
TEST(ParseGpuz, PowerRulesAndFirstValuePerKey) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::u16string, double>> sensors;
    std::optional<double> power, temp;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"board and chip: board", {{u"GPU Chip Power Draw", 150}, {u"Board Power Draw", 220}}, 220, std::nullopt},
      {"only chip", {{u"GPU Chip Power Draw", 150}}, 150, std::nullopt},
      {"first of two chip values", {{u"GPU Only Power Draw", 90}, {u"GPU Chip Power Draw", 150}}, 90, std::nullopt},
      {"first temperature wins", {{u"GPU Temperature", 60}, {u"GPU Temperature", 70}}, std::nullopt, 60},
      {"non-finite value skipped", {{u"GPU Temperature", nan}, {u"GPU Temperature", 70}}, std::nullopt, 70},
      {"infinite power skipped", {{u"Board Power Draw", INFINITY}}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = parse_gpuz(make_block(Layout::packed, c.sensors));
    EXPECT_EQ(v[SensorColumn::power], c.power) << c.what;
    EXPECT_EQ(v[SensorColumn::temp], c.temp) << c.what;
    // With board 220 and chip 150 the expected count is 1 + 0 = 1, so the unused chip value must
    // not show up in another column.
    EXPECT_EQ(v.count(), std::size_t{c.power.has_value()} + c.temp.has_value())
        << "the chip power stands in for the power and lands nowhere else";
  }
}

TEST(ParseGpuz, StopsAtEmptyNameAndAtTheEndOfData) {
  // The nameless record in the middle ends the list, so the clock of 900 behind it is never
  // reached.
  auto block = make_block(Layout::packed, {{u"GPU Load", 50}, {u"", 0}, {u"GPU Clock", 900}});
  auto v = parse_gpuz(block);
  EXPECT_EQ(v[SensorColumn::util], 50);
  EXPECT_FALSE(v[SensorColumn::clock]);
  EXPECT_TRUE(parse_gpuz(make_block(Layout::packed, {})).empty());
  // A copy cut inside the first record reads nothing; one cut after it
  // reads that record only.
  auto two = make_block(Layout::packed, {{u"GPU Load", 50}, {u"GPU Clock", 900}});
  // The value takes bytes 532 to 539 of its record, so a cut after 539 bytes loses the last byte
  // of the double and the whole record is dropped.
  EXPECT_TRUE(parse_gpuz(std::string_view(two).substr(0, 131084 + 539)).empty());
  EXPECT_EQ(parse_gpuz(std::string_view(two).substr(0, 131084 + 540)).count(), 1u);
  EXPECT_TRUE(parse_gpuz("").empty());
}

TEST(ParseGpuz, UnprintableNamesLoseTheirLayout) {
  // A name with a control character reads as garbage: the layout scores
  // -5 and the other layout, even empty, wins.
  auto v = parse_gpuz(make_block(Layout::packed, {{u"GPU Load", 50}, {u"GPU\x01Clock", 900}}));
  EXPECT_TRUE(v.empty());
  // Accented letters and the plain space are printable; a no-break space is not.
  EXPECT_EQ(parse_gpuz(make_block(Layout::packed, {{u"Temperatura média", 1}, {u"GPU Load", 7}}))[SensorColumn::util], 7);
  EXPECT_TRUE(parse_gpuz(make_block(Layout::packed, {{u"GPU\u00A0Load", 7}})).empty());
}

TEST(ParseGpuz, RandomBytesGiveAtMostAFewValues) {
  // The fixed seed yields the same 20 blocks on every run, so a failure can be repeated.
  std::mt19937 rng(12345);
  for (int round = 0; round < 20; ++round) {
    std::string b(GPUZ_SIZE, '\0');
    for (auto& c : b) c = static_cast<char>(rng() & 0xFF);
    auto v = parse_gpuz(b);
    EXPECT_LE(v.count(), 9u);
    for (SensorColumn k : KEYS)
      if (auto x = v[k]) {
        // Random bytes can form NaN or infinity; whatever the parser accepts from noise, such a
        // value must not reach a column.
        EXPECT_TRUE(std::isfinite(*x));
      }
  }
}

// A view over a test-owned buffer.
class BufferView final : public GpuzView {
 public:
  // Shares ownership, so the bytes live as long as a view on them does.
  explicit BufferView(std::shared_ptr<std::string> b) : b_(std::move(b)) {}
  const unsigned char* data() const override { return reinterpret_cast<const unsigned char*>(b_->data()); }
  std::size_t region_size() const override { return b_->size(); }

 private:
  std::shared_ptr<std::string> b_;
};

// The world outside the reader under test. The lambdas hold a pointer to this object, so it must
// outlive the reader and stay in place, and a change to block, error or clock takes effect on the
// next call.
struct FakeGpuz {
  std::shared_ptr<std::string> block;  // null: GPU-Z is not running
  std::string error;
  int opens = 0;
  double clock = 1000;

  GpuzReader reader() {
    return GpuzReader(
        [this]() -> GpuzOpen {
          ++opens;
          // The error is tested first and therefore wins over a block. A result with neither view
          // nor error, as on the next line, stands for GPU-Z not running.
          if (!error.empty()) return {nullptr, error};
          if (!block) return {};
          return {std::make_unique<BufferView>(block), {}};
        },
        [this] { return clock; });
  }
};

TEST(GpuzReaderState, NotRunningRetriesAtMostEveryFiveSeconds) {
  FakeGpuz g;
  auto r = g.reader();
  EXPECT_EQ(r.note(), "GPU-Z não está aberto");
  EXPECT_EQ(g.opens, 0) << "the constructor does not look for GPU-Z";
  EXPECT_TRUE(r.read().empty());
  EXPECT_TRUE(r.read().empty());
  // The first read tries at once; the second comes at the same clock time and is held back by the
  // retry interval.
  EXPECT_EQ(g.opens, 1);
  // The last attempt was at 1000, so 1004.9 is too early and 1005.1 is due.
  g.clock += 4.9;
  r.read();
  EXPECT_EQ(g.opens, 1);
  g.clock += 0.2;
  r.read();
  EXPECT_EQ(g.opens, 2);
  EXPECT_EQ(r.note(), "GPU-Z não está aberto");
  EXPECT_FALSE(r.ok());

  // GPU-Z opened later: found at the next attempt.
  g.block = std::make_shared<std::string>(make_block(Layout::aligned, {{u"GPU Temperature", 66}}));
  // Exactly five seconds after the attempt at 1005.1, which is enough for the next one.
  g.clock += 5;
  EXPECT_EQ(r.read()[SensorColumn::temp], 66);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.note(), "ok");
  // Once open, no further opening.
  r.read();
  EXPECT_EQ(g.opens, 3);
}

TEST(GpuzReaderState, NotesForEmptySmallAndFailingBlocks) {
  {
    FakeGpuz g;
    g.block = std::make_shared<std::string>(make_block(Layout::packed, {}));
    auto r = g.reader();
    EXPECT_TRUE(r.read().empty());
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.note(), "aberto, mas sem sensores (abra a aba Sensors do GPU-Z uma vez)");
  }
  {
    FakeGpuz g;
    // This size is refused although the view opened, so ok() is false while the note, which tells
    // how the opening went, reads ok. The next case is one byte larger and passes.
    g.block = std::make_shared<std::string>(132108, '\0');
    auto r = g.reader();
    EXPECT_TRUE(r.read().empty());
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.note(), "ok");
  }
  {
    FakeGpuz g;
    g.block = std::make_shared<std::string>(make_block(Layout::packed, {{u"GPU Load", 3}}, 132109));
    auto r = g.reader();
    r.read();
    EXPECT_TRUE(r.ok());
  }
  {
    FakeGpuz g;
    g.error = "acesso negado";
    auto r = g.reader();
    EXPECT_TRUE(r.read().empty());
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.note(), "erro ao abrir: acesso negado");
  }
}

TEST(GpuzReaderState, DefaultOpenerFindsNothingOffWindows) {
#ifndef _WIN32
  GpuzReader r;
  EXPECT_TRUE(r.read().empty());
  EXPECT_EQ(r.note(), "GPU-Z não está aberto");
#endif
}

}  // namespace
}  // namespace orv
