// The two readers of the Windows "native" family against stand-ins: the
// ADL reader loads the fake library (tests/fakes/adl) through the same
// loader the driver's library goes through; the kernel-adapter reader gets
// a table of fake functions. Runs natively here and, cross-built, under
// Wine.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/util.hpp"
#include "platform/dynlib.hpp"
#include "platform/process.hpp"
#include "sensors/adl_reader.hpp"
#include "sensors/d3dkmt_reader.hpp"

namespace orv {
namespace {

// Gives the full path of a fake library by its base name, so that loading it does not depend on
// the system's search path.
std::string fake_library(const char* name) {
#ifdef _WIN32
  // Built beside the test program.
  return path_utf8(exe_path().parent_path() / (std::string(name) + ".dll"));
#else
  return std::string(ORV_FAKES_BIN_DIR) + "/adl/" + name + ".so";
#endif
}

// Controls the fake library from the test's side. It opens the same file that the reader will
// open, and relies on the system loader giving both the same copy in memory: what is set through
// these methods is then what the reader sees, and the calls the reader makes are counted here.
class FakeAdl {
 public:
  explicit FakeAdl(const char* name = "fake_adl") : path_(fake_library(name)), lib_(path_) {
    // The library's state is global and may outlive an earlier test, so adapters, slots and
    // counters start over with a new object.
    if (lib_.ok()) lib_.get<void (*)()>("fake_adl_reset")();
  }
  // To be asserted before the other methods, which call straight through function pointers taken
  // from the library.
  bool loaded() const { return lib_.ok(); }
  const std::string& path() const { return path_; }
  // The vendor defaults to 4098, the number the AMD cards carry in these tests; an adapter with
  // another vendor must be passed explicitly.
  void adapter(int index, int bus, int device, const char* name, int present = 1, int vendor = 4098) {
    lib_.get<void (*)(int, int, int, int, int, const char*)>("fake_adl_add_adapter")(index, bus, device, vendor,
                                                                                   present, name);
  }
  // The fake takes the supported flag before the value, the reverse of this method's order.
  void slot(int s, int value, int supported = 1) { lib_.get<void (*)(int, int, int)>("fake_adl_set_slot")(s, supported, value); }
  // Raw units of the older calls: the temperature is in thousandths of a degree and the clocks in
  // hundredths of a megahertz, so 45000 stands for 45 °C and 250000 for 2500 MHz.
  void legacy(int temp_milli, int engine, int memory, int activity, int fan) {
    lib_.get<void (*)(int, int, int, int, int)>("fake_adl_set_legacy")(temp_milli, engine, memory, activity, fan);
  }
  // Makes the named library function return this status from now on, so it can be used before a
  // reader is built or on one already open.
  void fail(const char* fn, int status = -1) { lib_.get<void (*)(const char*, int)>("fake_adl_fail")(fn, status); }
  int calls(const char* fn) { return lib_.get<int (*)(const char*)>("fake_adl_calls")(fn); }
  int last_adapter() { return lib_.get<int (*)()>("fake_adl_last_adapter")(); }
  // The path list holds the fake alone, so a real driver on the machine is not tried.
  AdlReader reader(int gpu_index = 0, const std::string& hint = {}) { return AdlReader(gpu_index, hint, {path_}); }

 private:
  // Must stay declared before lib_: members are initialised in declaration order and lib_ is
  // opened from this path.
  std::string path_;
  DynLib lib_;
};

// ---- adapter choice ----

struct ChoiceCase {
  const char* what;
  std::vector<adl::Candidate> cands;
  int gpu_index;
  const char* hint;
  // A position in cands, not an adapter index of the driver; -1 means there was nothing to choose
  // from.
  int expected;
};

TEST(AdlChoice, PicksByNameThenByDedicatedIndex) {
  const adl::Candidate igp{0, 8, 1, true, "AMD Radeon(TM) Graphics"};
  const adl::Candidate rx6600{3, 0, 4, true, "AMD Radeon RX 6600"};
  const adl::Candidate rx7900{5, 0, 9, true, "AMD Radeon RX 7900 XTX"};
  // The hint "Radeon RX 7900 XTX" shares two words with the RX 6600 and four with the RX 7900 XTX.
  // "AMD Radeon RX" shares three with both, so the first wins and the index 1 is ignored. When no
  // word is shared, the index counts dedicated cards alone: index 1 skips the integrated one and
  // lands on position 2, and index 7 is held to the last.
  const std::vector<ChoiceCase> cases = {
      {"integrated and dedicated, no hint: the dedicated card", {igp, rx6600}, 0, "", 1},
      {"hint shares most words", {rx6600, rx7900}, 0, "Radeon RX 7900 XTX", 1},
      {"tie goes to the first", {rx6600, rx7900}, 1, "AMD Radeon RX", 0},
      {"hint shares nothing: dedicated by index", {igp, rx6600, rx7900}, 1, "GeForce GTX", 2},
      {"index beyond the end: the last dedicated", {igp, rx6600, rx7900}, 7, "", 2},
      {"only integrated: taken from all", {igp}, 0, "", 0},
      {"none", {}, 0, "", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(adl::choose(c.cands, c.gpu_index, c.hint), c.expected) << c.what;
}

TEST(AdlChoice, OneCandidatePerBusAndDeviceAPresentRecordWins) {
  // The record starts zeroed, and snprintf limits the name to the fixed array and ends it with a
  // null.
  auto info = [](int index, int bus, int device, int vendor, int present, const char* name) {
    adl::AdapterInfo a{};
    a.iAdapterIndex = index;
    a.iBusNumber = bus;
    a.iDeviceNumber = device;
    a.iVendorID = vendor;
    a.iPresent = present;
    std::snprintf(a.strAdapterName, sizeof a.strAdapterName, "%s", name);
    return a;
  };
  // Records 0, 1 and 2 are the same card at bus 5, device 0; record 1 is the present one and must
  // win whether the others come before or after it. Record 3 has another vendor and is dropped.
  // Record 4 is not present but stands alone at its place, so it stays, and it comes out first
  // because bus 2 precedes bus 5. Names are trimmed, and the byte E9 becomes the UTF-8 pair C3 A9.
  const auto c = adl::candidates({
      info(0, 5, 0, 4098, 0, "  AMD Radeon RX 7900 XTX  "),
      info(1, 5, 0, 4098, 1, "AMD Radeon RX 7900 XTX"),
      info(2, 5, 0, 4098, 0, "AMD Radeon RX 7900 XTX"),
      info(3, 1, 0, 4318, 1, "NVIDIA GeForce RTX 3060"),
      info(4, 2, 0, 4098, 0, "Radeon Pro W\xe9"),  // Latin-1 byte
  });
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].bus, 2);
  EXPECT_EQ(c[0].name, "Radeon Pro W\xc3\xa9");
  EXPECT_EQ(c[1].index, 1);
  EXPECT_EQ(c[1].name, "AMD Radeon RX 7900 XTX");
}

// ---- reading through the fake library ----

TEST(AdlReader, PerformanceLogSlotsWithinTheirRanges) {
  FakeAdl fake;
  ASSERT_TRUE(fake.loaded()) << fake.path();
  fake.adapter(0, 0, 8, "AMD Radeon(TM) Graphics");
  // The adapter index is 7 although the card is second in the list, so confusing the index with
  // the position would show up in last_adapter.
  fake.adapter(7, 3, 0, "AMD Radeon RX 6600");
  struct Slot {
    int slot, value;
    SensorColumn column;
    // Empty when the raw value must be rejected instead of reported.
    std::optional<double> expected;
  };
  using C = SensorColumn;
  // Kept values include a fan at 100 and a temperature of 130. A memory clock of 5001, a power of
  // 801 and a memory temperature of 0 must leave their columns empty instead of being clamped.
  const std::vector<Slot> slots = {
      {1, 2450, C::clock, 2450}, {2, 5001, C::mclock, std::nullopt}, {9, 0, C::mtemp, std::nullopt},
      {15, 100, C::fan, 100},    {19, 97, C::util, 97},             {23, 801, C::power, std::nullopt},
      {27, 88, C::hotspot, 88},  {8, 130, C::temp, 130},
  };
  for (const auto& s : slots) fake.slot(s.slot, s.value);
  fake.slot(40, 12345);  // a slot the reader does not use
  AdlReader r = fake.reader();
  ASSERT_TRUE(r.ok()) << r.note();
  EXPECT_EQ(r.name(), "AMD Radeon RX 6600");
  const auto v = r.read();
  EXPECT_EQ(fake.last_adapter(), 7);
  for (const auto& s : slots) EXPECT_EQ(v[s.column], s.expected) << column_key(s.column);
  EXPECT_EQ(fake.calls("ADL_Overdrive5_Temperature_Get"), 0) << "the log had a temperature";
  // The dump shows raw values for diagnosis: it keeps the ones read rejected and the unused slot
  // 40, and it is ordered by slot number, although slot 8 was set after slot 27.
  const auto dump = r.dump();
  EXPECT_EQ(dump, (std::vector<std::string>{"1=2450", "2=5001", "8=130", "9=0", "15=100", "19=97", "23=801",
                                            "27=88", "40=12345"}));
  r.close();
  EXPECT_EQ(fake.calls("ADL2_Main_Control_Destroy"), 1);
  // Reading after close must return nothing, without calling into the context just destroyed.
  EXPECT_TRUE(r.read().empty());
}

TEST(AdlReader, LegacyCallsFillInWhenTheLogHasNoTemperatureClockOrActivity) {
  struct Case {
    const char* library;
    int temp_milli, engine, memory, activity, fan;
    std::optional<double> temp, clock, mclock, util, fan_v;
  };
  // First row: 45000 / 1000 is 45 °C, 250000 / 100 is 2500 MHz and 87500 / 100 is 875 MHz. Second
  // row: 0.5 °C, a clock of 0, 6000 MHz of memory and 101 percent are all refused. Third row: 130
  // °C, 1 MHz and 5000 MHz are still accepted, and zero activity or fan is a real reading, not a
  // missing one.
  const std::vector<Case> cases = {
      {"fake_adl", 45000, 250000, 87500, 40, 55, 45.0, 2500, 875, 40, 55},
      {"fake_adl", 500, 0, 600000, 101, 101, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"fake_adl_nopmlog", 130000, 100, 500000, 0, 0, 130.0, 1, 5000, 0, 0},
  };
  for (const auto& c : cases) {
    FakeAdl fake(c.library);
    ASSERT_TRUE(fake.loaded()) << fake.path();
    fake.adapter(0, 1, 0, "AMD Radeon RX 580");
    fake.slot(8, 0);    // edge temperature reads 0: rejected
    fake.slot(23, 90);  // power alone does not stop the fallback
    fake.legacy(c.temp_milli, c.engine, c.memory, c.activity, c.fan);
    AdlReader r = fake.reader();
    // The older calls must be set up even where the performance log exists, since the log can lack
    // the values needed.
    ASSERT_TRUE(r.legacy()) << c.library;
    const auto v = r.read();
    EXPECT_EQ(v[SensorColumn::temp], c.temp) << c.library << " " << c.temp_milli;
    EXPECT_EQ(v[SensorColumn::clock], c.clock) << c.engine;
    EXPECT_EQ(v[SensorColumn::mclock], c.mclock) << c.memory;
    EXPECT_EQ(v[SensorColumn::util], c.util) << c.activity;
    EXPECT_EQ(v[SensorColumn::fan], c.fan_v) << c.fan;
    // With a performance log its power is kept next to the values from the older calls, so the
    // fallback adds to the reading and does not replace it.
    if (std::string(c.library) == "fake_adl")
      EXPECT_EQ(v[SensorColumn::power], 90.0);
    else
      EXPECT_TRUE(r.dump().empty()) << "no performance log, nothing to dump";
    // The library's own context is released before it is unloaded.
    EXPECT_EQ(fake.calls("ADL_Main_Control_Destroy"), 0);
    r.close();
    EXPECT_EQ(fake.calls("ADL_Main_Control_Destroy"), 1) << c.library;
  }
}

TEST(AdlReader, TheLibrarysLegacyContextOutlivesAllButTheLastReader) {
  // The window's monitor and a second reader of the same process share the
  // one Overdrive 5 context the library keeps.
  FakeAdl fake;
  ASSERT_TRUE(fake.loaded()) << fake.path();
  fake.adapter(0, 1, 0, "AMD Radeon RX 580");
  fake.legacy(45000, 0, 0, -1, -1);
  // Both readers must be open at once; one after the other would not show the sharing.
  AdlReader first = fake.reader();
  AdlReader second = fake.reader();
  ASSERT_TRUE(first.ok() && second.ok()) << first.note() << second.note();
  first.close();
  EXPECT_FALSE(first.ok()) << "a closed reader does not work";
  EXPECT_EQ(first.note(), "leitor ADL encerrado");
  EXPECT_TRUE(first.read().empty());
  EXPECT_EQ(fake.calls("ADL_Main_Control_Destroy"), 0) << "the other reader still uses it";
  EXPECT_EQ(second.read()[SensorColumn::temp], 45.0);
  // A second close on the same reader must not count as another release, or the context would
  // vanish under the reader still open.
  first.close();
  EXPECT_EQ(fake.calls("ADL_Main_Control_Destroy"), 0) << "closing twice releases nothing more";
  second.close();
  EXPECT_EQ(fake.calls("ADL_Main_Control_Destroy"), 1) << "released with the last reader";
}

TEST(AdlReader, SetUpFailuresSayWhy) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas below cannot capture and get the fake as their
    // argument.
    void (*arrange)(FakeAdl&);
    const char* note;
  };
  // The cases stop set-up at successive points: creating the context, listing adapters, finding an
  // AMD one among them and finding a source of sensors.
  const std::vector<Case> cases = {
      {"context", [](FakeAdl& f) { f.fail("ADL2_Main_Control_Create"); }, "ADL2_Main_Control_Create falhou"},
      {"no adapters", [](FakeAdl&) {}, "nenhum adaptador AMD listado"},
      {"no AMD", [](FakeAdl& f) { f.adapter(0, 1, 0, "NVIDIA GeForce RTX 3060", 1, 4318); },
       "nenhuma GPU AMD encontrada"},
      {"no sensors",
       [](FakeAdl& f) {
         // No slot is set, so the log offers nothing, and refusing the older context takes away
         // the fallback as well.
         f.adapter(0, 1, 0, "AMD Radeon RX 6600");
         f.fail("ADL_Main_Control_Create");
       },
       "ADL carregada, mas sem sensores suportados"},
  };
  for (const auto& c : cases) {
    FakeAdl fake;
    ASSERT_TRUE(fake.loaded());
    c.arrange(fake);
    AdlReader r = fake.reader();
    EXPECT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.note(), c.note) << c.what;
  }
  // The path names a library that does not exist, so loading itself fails; the note must name the
  // driver.
  AdlReader missing(0, "", {fake_library("nao_existe_adl")});
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.note(), "driver AMD (atiadlxx.dll) não encontrado");
}

TEST(AdlReader, DumpReportsAFailingLog) {
  FakeAdl fake;
  fake.adapter(0, 1, 0, "AMD Radeon RX 6600");
  fake.slot(8, 54);
  AdlReader r = fake.reader();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.dump(), std::vector<std::string>{"8=54"});
  // The failure starts after a successful set-up, so the dump must tell a log that stopped
  // answering from one with nothing in it.
  fake.fail("ADL2_New_QueryPMLogData_Get");
  EXPECT_EQ(r.dump(), std::vector<std::string>{"PMLog retornou erro"});
}

// ---- kernel adapter statistics ----

struct FakeKmt {
  struct Adapter {
    std::uint32_t handle;
    std::uint32_t temperature;  // tenths
    std::uint64_t memory_hz;
  };
  std::vector<Adapter> adapters;
  // Returned just by the call that fills the list; the call that asks for the count still
  // succeeds.
  std::int32_t enum_status = 0;
  // Handles in the order they were closed, so a test can find both leaks and a handle closed too
  // early.
  std::vector<std::uint32_t> closed;
} kmt_state;

// Follows the two-step protocol: with a null array it gives the count alone, and with an array it
// fills in the handles, up to the capacity the caller states.
std::int32_t fake_enum(kmt::Enum2* e) {
  if (!e->pAdapters) {
    e->NumAdapters = static_cast<std::uint32_t>(kmt_state.adapters.size());
    return 0;
  }
  if (kmt_state.enum_status) return kmt_state.enum_status;
  for (std::size_t i = 0; i < kmt_state.adapters.size() && i < e->NumAdapters; ++i)
    e->pAdapters[i].hAdapter = kmt_state.adapters[i].handle;
  return 0;
}
std::int32_t fake_query(kmt::Query* q) {
  // A request of another type or with a buffer of another size is refused, so the reader has to
  // ask for exactly the structure written below.
  if (q->Type != kmt::QUERY_ADAPTER_PERF || q->PrivateDriverDataSize != sizeof(kmt::Perf)) return -1;
  for (const auto& a : kmt_state.adapters) {
    if (a.handle != q->hAdapter) continue;
    auto* perf = static_cast<kmt::Perf*>(q->pPrivateDriverData);
    perf->Temperature = a.temperature;
    perf->MemoryFrequency = a.memory_hz;
    return 0;
  }
  return -1;
}
std::int32_t fake_close(kmt::Close* c) {
  kmt_state.closed.push_back(c->hAdapter);
  return 0;
}
// The table holds plain function pointers that carry no state of their own, which is why the fakes
// share the global kmt_state.
constexpr kmt::Api FAKE_KMT{fake_enum, fake_query, fake_close};

TEST(D3dkmtReader, OneAdapterWithATemperatureIsRead) {
  struct Case {
    std::uint64_t memory;
    std::optional<double> mclock;
  };
  // The memory clock may come in hertz or already in megahertz: 1750000000 and 1750 both mean 1750
  // MHz, while 50 is dropped and leaves the column empty.
  for (const auto& c : std::vector<Case>{{1750000000, 1750}, {1750, 1750}, {50, std::nullopt}}) {
    // The state is global, so handles closed in the previous round must be cleared before a new
    // reader is built.
    kmt_state = {};
    // Temperatures are in tenths: 655 reads as 65.5 °C, and 50 as 5 °C, which rules the first
    // adapter out.
    kmt_state.adapters = {{0x40000000, 50, 0}, {0x40000040, 655, c.memory}};
    D3dkmtReader r(FAKE_KMT);
    ASSERT_TRUE(r.ok()) << r.note();
    EXPECT_EQ(kmt_state.closed, std::vector<std::uint32_t>{0x40000000}) << "5 °C is no temperature";
    const auto v = r.read();
    EXPECT_EQ(v[SensorColumn::temp], 65.5);
    EXPECT_EQ(v[SensorColumn::mclock], c.mclock) << c.memory;
    EXPECT_EQ(v.count(), c.mclock ? 2u : 1u);
    r.close();
    // The chosen adapter's handle stays open for reading and is released by close.
    EXPECT_EQ(kmt_state.closed.back(), 0x40000040u);
  }
}

TEST(D3dkmtReader, RefusesOrSaysWhy) {
  struct Case {
    const char* what;
    std::vector<FakeKmt::Adapter> adapters;
    std::int32_t enum_status;
    kmt::Api api;
    const char* note;
    std::size_t closed;
  };
  // Tenths again: 45 °C and 70 °C are both believable, so the choice would be a guess and is
  // refused, while 5 °C and 140 °C both fail the range. In these two cases both handles were
  // opened and must be closed. In the other three no handle was handed out, so none may be closed.
  const std::vector<Case> cases = {
      {"two adapters with temperature", {{1, 450, 0}, {2, 700, 0}}, 0, FAKE_KMT,
       "mais de um adaptador expõe sensores WDDM; a GPU é escolhida pelo ADL/NVML", 2},
      {"no temperature", {{1, 50, 0}, {2, 1400, 0}}, 0, FAKE_KMT, "o driver não expõe temperatura via WDDM", 2},
      {"no adapters", {}, 0, FAKE_KMT, "nenhum adaptador WDDM", 0},
      {"enumeration fails", {{1, 450, 0}}, -1, FAKE_KMT, "D3DKMTEnumAdapters2 falhou", 0},
      {"functions absent", {{1, 450, 0}}, 0, kmt::Api{fake_enum, nullptr, nullptr},
       "erro: gdi32 sem as funções D3DKMTQueryAdapterInfo D3DKMTCloseAdapter", 0},
  };
  for (const auto& c : cases) {
    kmt_state = {};
    kmt_state.adapters = c.adapters;
    kmt_state.enum_status = c.enum_status;
    D3dkmtReader r(c.api);
    EXPECT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.note(), c.note) << c.what;
    EXPECT_EQ(kmt_state.closed.size(), c.closed) << c.what << ": every handle opened is closed";
    EXPECT_TRUE(r.read().empty()) << c.what;
  }
}

TEST(D3dkmtReader, TheSystemReaderWorksOrSaysWhy) {
  // Off Windows: "não é Windows"; under Wine or Windows without a card
  // that reports a temperature: one of the set-up notes.
  D3dkmtReader r;
  // The result depends on the machine, so the test asks just for consistency: a reader that is not
  // ok explains itself, and one that is ok has a temperature.
  if (!r.ok()) {
    EXPECT_FALSE(r.note().empty());
  } else {
    EXPECT_TRUE(r.read()[SensorColumn::temp].has_value());
  }
#ifndef _WIN32
  EXPECT_EQ(r.note(), "não é Windows");
  EXPECT_EQ(AdlReader().note(), "não é Windows");
#endif
}

}  // namespace
}  // namespace orv
