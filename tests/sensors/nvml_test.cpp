/*
 * Runs the NVML source against a fake library that each test configures, then loads by path. A
 * test sets up the devices and failures first, calls NvmlSource::start, which picks a device and
 * fills CardFacts, and then calls read on the returned source for a sample. Failures set before
 * start show which facts are optional and which calls are essential; failures set after it affect
 * only the sample. Call counters on the fake show which of several exported names was used.
 */
#include <gtest/gtest.h>

#include "sensors/nvml_source.hpp"
#include "test_support.hpp"

namespace orv {
namespace {

// The loader's binder, on the fake library: the first exported name wins,
// and a slot none of whose names is there is emptied, never left stale.
TEST(BindFirst, TakesTheFirstExportedNameAndEmptiesTheSlotWithoutOne) {
  test::FakeNvml fake;
  DynLib lib(fake.path());
  ASSERT_TRUE(lib.ok());
  int (*fn)() = nullptr;
  // The first name is not exported, so the search moves on to nvmlInit and stops there. The order
  // of the list decides, not the version suffix: nvmlInit_v2 comes last and is not taken although
  // this library has it.
  EXPECT_TRUE(bind_first(lib, fn, {"nvmlInit_v9", "nvmlInit", "nvmlInit_v2"}));
  EXPECT_EQ(reinterpret_cast<void*>(fn), lib.symbol("nvmlInit"));
  // fn still holds the address from the bind above, so a null afterwards proves that the failed
  // bind cleared it. A caller may therefore test the pointer alone to know whether the function
  // exists.
  EXPECT_FALSE(bind_first(lib, fn, {"nvmlNothing", "nvmlNothing_v2"}));
  EXPECT_EQ(fn, nullptr);
}

struct ChoiceCase {
  const char* what;
  std::vector<const char*> devices;
  std::string hint;
  // The index set in CardFacts before the start. It is kept only when the hint gives no reason to
  // prefer a device.
  int gpu_index;
  int chosen;
};

// The score is the number of words a device name shares with the hint. "GeForce RTX 4070" shares
// two words with the 4060 and three with the 4070, so device 1 wins. On a tie above zero the
// lowest index wins, even over a gpu_index of 1; with no shared word at all gpu_index stands.
// "rtx-a2000" counts as the two words rtx and a2000.
TEST(NvmlStart, ChoosesTheDeviceSharingMostWords) {
  const std::vector<ChoiceCase> cases = {
      {"model number decides", {"NVIDIA GeForce RTX 4060", "NVIDIA GeForce RTX 4070"}, "GeForce RTX 4070", 0, 1},
      {"identical cards: the first", {"NVIDIA GeForce RTX 3080", "NVIDIA GeForce RTX 3080"}, "NVIDIA GeForce RTX 3080", 1, 0},
      {"no shared word keeps the index", {"Tesla T4", "Quadro P400"}, "Radeon RX 7900", 1, 1},
      {"no hint keeps the index", {"Tesla T4", "Quadro P400"}, "", 1, 1},
      {"case and punctuation are ignored", {"NVIDIA T400", "NVIDIA RTX A2000 12GB"}, "nvidia rtx-a2000", 0, 1},
  };
  for (const auto& c : cases) {
    test::FakeNvml fake;
    fake.count(static_cast<unsigned>(c.devices.size()));
    for (unsigned i = 0; i < c.devices.size(); ++i) {
      fake.name(i, c.devices[i]);
      // The temperature marks the device: 40 for device 0, 41 for device 1. Two cards with the
      // same name can then still be told apart by the sample.
      fake.value(i, "temp", 40 + i);
    }
    CardFacts facts;
    facts.gpu_index = c.gpu_index;
    auto src = NvmlSource::start(fake.path(), c.hint, facts);
    ASSERT_TRUE(src) << c.what;
    EXPECT_EQ(facts.static_info["Nome (NVML)"], c.devices[static_cast<std::size_t>(c.chosen)]) << c.what;
    // The static name proves which device was described; this proves that later reads use the same
    // one.
    EXPECT_EQ(src->read()[SensorColumn::temp], 40.0 + c.chosen) << c.what;
  }
}

TEST(NvmlStart, StaticKeysInOrderWithTheirFormats) {
  test::FakeNvml fake;
  fake.full_card();
  CardFacts facts;
  auto src = NvmlSource::start(fake.path(), "RTX 4070", facts);
  ASSERT_TRUE(src);
  // The comparison is on the dumped text, so it fixes the order of the keys as well as their
  // formats. Adding a fact or moving one means changing this string.
  EXPECT_EQ(dump_json(facts.static_info, -1),
            R"J({"Nome (NVML)": "NVIDIA GeForce RTX 4070", "Driver NVIDIA": "551.86", "VRAM total": "12282 MB", )J"
            R"J("Link PCIe atual": "Gen4 x16", "Limite de potência": "200 W", "Clock máx. do núcleo": "3105 MHz", )J"
            R"J("Clock máx. da memória": "10501 MHz", "VBIOS": "95.04.3A.00.01", )J"
            R"J("UUID (NVML)": "GPU-3f2a9c1e-7d4b-4e8a-9b1c-0a2f6d5e8b71", "Número de série (NVML)": "1652221001234", )J"
            R"J("IDs PCI": "10de:2786 (subsistema 1458:4070)"})J");
  EXPECT_EQ(facts.vram_total_mb, 12282);
  // The versioned entry points are preferred when the library has them.
  EXPECT_GT(fake.calls("nvmlInit_v2"), 0);
  // Zero calls, not merely fewer: the plain entry point must not be tried once the versioned one
  // is bound.
  EXPECT_EQ(fake.calls("nvmlInit"), 0);
  EXPECT_GT(fake.calls("nvmlDeviceGetHandleByIndex_v2"), 0);
}

struct MissingFactCase {
  const char* what;
  // Applied to a complete card before the start, so that exactly one fact is disturbed in each
  // case.
  std::function<void(test::FakeNvml&)> change;
  const char* absent;
};

TEST(NvmlStart, MissingFactsLeaveOnlyTheirKeyOut) {
  // A call can succeed and still yield no fact: a power limit of 0, a link width of 0, an empty
  // VBIOS text and a serial made only of zeros are all treated as absent, just like a failing
  // call. In each case the start itself must still succeed.
  const std::vector<MissingFactCase> cases = {
      {"power limit of 0", [](auto& f) { f.value(0, "power_limit", 0); }, "Limite de potência"},
      {"failing max clock query", [](auto& f) { f.fail("nvmlDeviceGetMaxClockInfo"); }, "Clock máx. do núcleo"},
      {"empty VBIOS text", [](auto& f) { f.text("vbios", ""); }, "VBIOS"},
      {"link width 0", [](auto& f) { f.value(0, "pcie_width", 0); }, "Link PCIe atual"},
      {"failing memory info", [](auto& f) { f.fail("nvmlDeviceGetMemoryInfo"); }, "VRAM total"},
      {"no UUID", [](auto& f) { f.fail("nvmlDeviceGetUUID", 3); }, "UUID (NVML)"},
      {"serial of zeros", [](auto& f) { f.text("serial", "0000000000000"); }, "Número de série (NVML)"},
      {"failing PCI info", [](auto& f) { f.fail("nvmlDeviceGetPciInfo_v3", 3); }, "IDs PCI"},
  };
  for (const auto& c : cases) {
    test::FakeNvml fake;
    fake.full_card();
    c.change(fake);
    CardFacts facts;
    ASSERT_TRUE(NvmlSource::start(fake.path(), "", facts)) << c.what;
    EXPECT_FALSE(facts.static_info.contains(c.absent)) << c.what;
    EXPECT_TRUE(facts.static_info.contains("Nome (NVML)")) << c.what;
    EXPECT_TRUE(facts.static_info.contains("Driver NVIDIA")) << c.what;
    // The VBIOS key doubles as a sign that the other facts survived, so the one case that removes
    // it has to be exempted.
    EXPECT_TRUE(facts.static_info.contains("VBIOS") || std::string(c.absent) == "VBIOS") << c.what;
  }
}

// These two facts differ from the optional ones: when their calls fail the key stays, with a null
// value, instead of being left out.
TEST(NvmlStart, NameAndDriverStayAsNullWhenTheirCallsFail) {
  test::FakeNvml fake;
  fake.full_card();
  fake.fail("nvmlSystemGetDriverVersion");
  CardFacts facts;
  // Without a hint the name is not needed for the choice, so its failure
  // does not stop the start.
  fake.fail("nvmlDeviceGetName");
  ASSERT_TRUE(NvmlSource::start(fake.path(), "", facts));
  EXPECT_TRUE(facts.static_info.at("Nome (NVML)").is_null());
  EXPECT_TRUE(facts.static_info.at("Driver NVIDIA").is_null());
  // The null name must still hold the first position, because the key order is part of the result.
  EXPECT_EQ(facts.static_info.begin().key(), "Nome (NVML)");
}

struct StartFailCase {
  const char* what;
  std::function<void(test::FakeNvml&)> change;
  std::string hint;
  int gpu_index;
};

// These are the failures that leave no usable device. The count matters here because a hint needs
// the list of devices to compare. Without a hint gpu_index is used directly, so index 3 on a
// library with one device fails only when its handle is requested.
TEST(NvmlStart, FailsWhenInitCountOrHandleFails) {
  const std::vector<StartFailCase> cases = {
      {"init fails (no driver)", [](auto& f) { f.fail("nvmlInit_v2"); }, "", 0},
      {"count fails with a hint", [](auto& f) { f.fail("nvmlDeviceGetCount_v2"); }, "RTX 4070", 0},
      {"no handle for the chosen index", [](auto& f) { f.count(1); }, "", 3},
      {"no device at all", [](auto& f) { f.count(0); }, "RTX 4070", 0},
  };
  for (const auto& c : cases) {
    test::FakeNvml fake;
    fake.full_card();
    c.change(fake);
    CardFacts facts;
    facts.gpu_index = c.gpu_index;
    EXPECT_FALSE(NvmlSource::start(fake.path(), c.hint, facts)) << c.what;
  }
}

TEST(NvmlStart, LibraryMissingOrWithoutItsEntryPointsFails) {
  CardFacts facts;
  EXPECT_FALSE(NvmlSource::start("libdoes-not-exist-nvml.so.1", "", facts));
  // A library that loads but is not NVML at all.
  EXPECT_FALSE(NvmlSource::start("libm.so.6", "", facts));
  // The same facts object went through both failed starts, so this shows that a failure leaves
  // nothing half filled for whichever source is tried next.
  EXPECT_TRUE(facts.static_info.empty());
}

// NVML reports power in whole milliwatts, so 187.25 shows that the conversion to watts keeps the
// fraction. The throttle value is the raw bit mask: 0x24 is 0x20 and 0x04 together. An ecc of 0 is
// a real reading and must not be confused with an empty value.
TEST(NvmlRead, EveryValueWithItsUnit) {
  test::FakeNvml fake;
  fake.full_card();
  CardFacts facts;
  auto src = NvmlSource::start(fake.path(), "", facts);
  ASSERT_TRUE(src);
  auto v = src->read();
  EXPECT_EQ(v[SensorColumn::temp], 64);
  EXPECT_EQ(v[SensorColumn::util], 98);
  EXPECT_EQ(v[SensorColumn::mem_mb], 1536);
  EXPECT_EQ(v[SensorColumn::clock], 2745);
  EXPECT_EQ(v[SensorColumn::mclock], 10501);
  EXPECT_EQ(v[SensorColumn::power], 187.25);
  EXPECT_EQ(v[SensorColumn::fan], 55);
  EXPECT_EQ(v[SensorColumn::replay], 3);
  EXPECT_EQ(v[SensorColumn::ecc], 0);
  EXPECT_EQ(v[SensorColumn::throttle], 0x24);
  // NVML has no hotspot or memory temperature: GPU-Z may fill them.
  EXPECT_FALSE(v[SensorColumn::hotspot]);
  EXPECT_FALSE(v[SensorColumn::mtemp]);
}

TEST(NvmlRead, AFailingCallLeavesOnlyItsOwnValueEmpty) {
  // One function serves both clocks, so its failure empties two columns; the other functions
  // listed here feed one column each.
  const std::vector<std::pair<const char*, std::vector<const char*>>> cases = {
      {"nvmlDeviceGetTemperature", {"temp"}},
      {"nvmlDeviceGetClockInfo", {"clock", "mclock"}},
      {"nvmlDeviceGetPowerUsage", {"power"}},
      {"nvmlDeviceGetFanSpeed", {"fan"}},
      {"nvmlDeviceGetCurrentClocksThrottleReasons", {"throttle"}},
      {"nvmlDeviceGetTotalEccErrors", {"ecc"}},
      {"nvmlDeviceGetMemoryInfo", {"mem_mb"}},
  };
  for (const auto& [fn, keys] : cases) {
    test::FakeNvml fake;
    fake.full_card();
    CardFacts facts;
    auto src = NvmlSource::start(fake.path(), "", facts);
    ASSERT_TRUE(src);
    // The failure is set only after a successful start, so it strikes the read and not the
    // collection of static facts.
    fake.fail(fn);
    auto v = src->read();
    for (const char* k : keys) EXPECT_FALSE(test::value_of(v, k)) << fn << " " << k;
    // A full card fills ten of the twelve columns, all but hotspot and mtemp. With the clock call
    // failing, 10 - 2 leaves 8.
    EXPECT_EQ(v.count(), 10 - keys.size()) << fn;
  }
}

// This build of the fake has only the unsuffixed entry points. Against the full library, the power
// limit, VBIOS and PCIe link keys disappear, while the rest keep their order.
TEST(NvmlMinimalLibrary, PlainNamesAndTheNewerEventReasons) {
  test::FakeNvml fake(ORV_FAKE_NVML_MINIMAL);
  fake.full_card();
  CardFacts facts;
  auto src = NvmlSource::start(fake.path(), "RTX 4070", facts);
  ASSERT_TRUE(src);
  EXPECT_GT(fake.calls("nvmlInit"), 0);
  EXPECT_GT(fake.calls("nvmlDeviceGetCount"), 0);
  EXPECT_GT(fake.calls("nvmlDeviceGetHandleByIndex"), 0);
  // The calls this library lacks leave their facts out, nothing more.
  EXPECT_EQ(dump_json(facts.static_info, -1),
            R"J({"Nome (NVML)": "NVIDIA GeForce RTX 4070", "Driver NVIDIA": "551.86", "VRAM total": "12282 MB", )J"
            R"J("Clock máx. do núcleo": "3105 MHz", "Clock máx. da memória": "10501 MHz", )J"
            R"J("UUID (NVML)": "GPU-3f2a9c1e-7d4b-4e8a-9b1c-0a2f6d5e8b71", "Número de série (NVML)": "1652221001234", )J"
            R"J("IDs PCI": "10de:2786 (subsistema 1458:4070)"})J");
  EXPECT_GT(fake.calls("nvmlDeviceGetPciInfo"), 0);
  auto v = src->read();
  EXPECT_EQ(v[SensorColumn::throttle], 0x24);
  // The throttle mask must be the same 0x24 whichever of the two function names supplied it, so
  // users of the sample need not know which one was bound.
  EXPECT_GT(fake.calls("nvmlDeviceGetCurrentClocksEventReasons"), 0);
  EXPECT_FALSE(v[SensorColumn::ecc]);
  EXPECT_EQ(v[SensorColumn::temp], 64);
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// The GPU maximum becomes the limit for temp and the memory maximum the one for mtemp. The
// slowdown point stands in for temp only when there is no GPU maximum: with 91 and 95 given the
// limit is 91, with 93 alone it is 93. Shutdown appears in the text but never becomes a limit, and
// a threshold of 0 counts as not set.
TEST(NvmlStart, ThermalThresholdsOfTheDriver) {
  // NVML's numbering: 0 shutdown, 1 slowdown, 2 memory maximum, 3 GPU maximum.
  struct Case {
    const char* what;
    std::vector<std::pair<int, unsigned>> thresholds;
    std::vector<std::pair<const char*, double>> limits;
    const char* shown;  // nullptr: no static line
  };
  const Case cases[] = {
      {"all four: GPU maximum for the core, memory maximum",
       {{0, 98}, {1, 95}, {2, 100}, {3, 91}},
       {{"temp", 91}, {"mtemp", 100}},
       "máx. GPU 91 °C, máx. memória 100 °C, redução de clock 95 °C, desligamento 98 °C"},
      {"no GPU maximum: the slowdown point", {{0, 96}, {1, 93}}, {{"temp", 93}},
       "redução de clock 93 °C, desligamento 96 °C"},
      {"only shutdown is no limit to grade by", {{0, 99}}, {}, "desligamento 99 °C"},
      {"zero means not set", {{3, 0}, {1, 0}}, {}, nullptr},
      {"none stated", {}, {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::FakeNvml fake;
    fake.full_card();
    for (const auto& [which, v] : c.thresholds) fake.value(0, ("threshold" + std::to_string(which)).c_str(), v);
    CardFacts facts;
    ASSERT_TRUE(NvmlSource::start(fake.path(), "", facts));
    // Equal sizes are asserted first: this catches surplus limits and keeps the indexing below
    // within bounds.
    ASSERT_EQ(facts.thermal_limits.size(), c.limits.size());
    for (std::size_t i = 0; i < c.limits.size(); ++i) {
      EXPECT_EQ(facts.thermal_limits[i].key, c.limits[i].first);
      EXPECT_EQ(facts.thermal_limits[i].limite, c.limits[i].second);
      // rfind with position 0 can match only at the start, so this tests that the origin begins
      // with "NVML, ".
      EXPECT_EQ(facts.thermal_limits[i].origem.rfind("NVML, ", 0), 0u);
    }
    if (c.shown) EXPECT_EQ(facts.static_info["Limites de temperatura (driver)"], c.shown);
    else EXPECT_FALSE(facts.static_info.contains("Limites de temperatura (driver)"));
  }
}

TEST(NvmlStart, FailingThresholdCallLeavesTheTableInCharge) {
  test::FakeNvml fake;
  fake.full_card();
  // A plausible 90 is stored although the call fails, so an empty result shows that the return
  // code is checked before the value is used.
  fake.value(0, "threshold3", 90);
  fake.fail("nvmlDeviceGetTemperatureThreshold", 3);
  CardFacts facts;
  ASSERT_TRUE(NvmlSource::start(fake.path(), "", facts));
  EXPECT_TRUE(facts.thermal_limits.empty());
  // Rules out an empty list that came from never asking the driver.
  EXPECT_GT(fake.calls("nvmlDeviceGetTemperatureThreshold"), 0);
}

}  // namespace
}  // namespace orv
