/*
 * Checks how graphics adapters are found, named, sorted and matched to a name. The first tests run
 * list_gpus with a fake lspci placed first on PATH, whose output and exit status are chosen
 * through environment variables; as these belong to the whole process, the fixture sets them up
 * and puts PATH back around each test. The rules for vendors, labels and lookups are checked on
 * plain names. The registry tests fill an in-memory map and look first at the raw adapters, then
 * at the finished list with twins merged and dedicated cards in front.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "inventory/gpu_list.hpp"

using namespace orv;

namespace {

// The real runner with the fake lspci folder first on PATH.
class FakeLspci : public ::testing::Test {
 protected:
  // Read when the fixture is built, before SetUp changes PATH, so that TearDown can restore it.
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  void SetUp() override {
    // The old folders stay behind the fake one, so other programs are still found.
    setenv("PATH", (std::string(ORV_FAKES_BIN_DIR) + "/lspci:" + old_path).c_str(), 1);
    unsetenv("ORV_FAKE_LSPCI_STATUS");
  }
  void TearDown() override {
    setenv("PATH", old_path.c_str(), 1);
    unsetenv("ORV_FAKE_LSPCI");
    unsetenv("ORV_FAKE_LSPCI_STATUS");
  }
  // Chooses the saved listing that the fake lspci prints. Call it before list_gpus.
  static void listing(const char* fixture) {
    setenv("ORV_FAKE_LSPCI", (std::string(ORV_FIXTURES_DIR) + "/lspci/" + fixture).c_str(), 1);
  }
};

// A registry of our own: keys map to subkey lists and values.
class MapRegistry : public Registry {
 public:
  std::map<std::string, std::vector<std::string>> keys;
  std::map<std::pair<std::string, std::string>, RegValue> values;
  // A key that is absent gives nullopt, which differs from a key that exists with an empty list.
  // The root is ignored, so all roots share one map.
  std::optional<std::vector<std::string>> subkeys(RegRoot, const std::string& key) const override {
    auto it = keys.find(key);
    if (it == keys.end()) return std::nullopt;
    return it->second;
  }
  std::optional<RegValue> value(RegRoot, const std::string& key, const std::string& name) const override {
    auto it = values.find({key, name});
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  // Writes are refused, so the test's data cannot change while it is read.
  bool set_string(RegRoot, const std::string&, const std::string&, const std::string&) override { return false; }
  bool delete_value(RegRoot, const std::string&, const std::string&) override { return false; }
};

// These three helpers fill RegValue in the order kind, text, number, bytes, and leave the parts
// that do not belong to the kind empty or zero.
RegValue text(const std::string& s) { return {RegValue::String, s, 0, {}}; }
RegValue bytes(std::vector<std::uint8_t> b) { return {RegValue::Binary, {}, 0, std::move(b)}; }
RegValue number(std::uint64_t n) { return {RegValue::Number, {}, n, {}}; }

std::vector<std::string> names(const std::vector<GpuEntry>& g) {
  std::vector<std::string> out;
  for (const auto& e : g) out.push_back(e.name);
  return out;
}

}  // namespace

TEST_F(FakeLspci, ListsRealAdaptersDedicatedFirst) {
  listing("mixed.txt");
  auto gpus = list_gpus();
  // The entry "05:00.0 VGA compatible controller" keeps its slot and class as a name. Its vendor
  // is unknown, yet it is listed ahead of the integrated Intel adapter.
  EXPECT_EQ(names(gpus), (std::vector<std::string>{
                             "NVIDIA Corporation GA104 [GeForce RTX 3070]",
                             "Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]",
                             "05:00.0 VGA compatible controller",
                             "Intel Corporation Alder Lake-P GT2 [Iris Xe Graphics]",
                         }));
  ASSERT_EQ(gpus.size(), 4u);
  EXPECT_EQ(gpus[0].vendor, "nvidia");
  EXPECT_EQ(gpus[1].vendor, "amd");
  EXPECT_EQ(gpus[2].vendor, "");
  EXPECT_TRUE(gpus[3].integrated);
  EXPECT_EQ(gpus[3].label, "Intel Corporation Alder Lake-P GT2 [Iris Xe Graphics] · integrada");
  // The PCI listing carries no memory size, so the field stays empty instead of becoming 0.
  EXPECT_FALSE(gpus[0].vram_mb);
  EXPECT_EQ(default_gpu(gpus)->name, gpus[0].name);
}

TEST_F(FakeLspci, LaptopWithAmdProcessorGraphicsPrefersTheCard) {
  listing("amd_laptop.txt");
  auto gpus = list_gpus();
  ASSERT_EQ(gpus.size(), 2u);
  EXPECT_EQ(gpus[0].name, "NVIDIA Corporation GA107M [GeForce RTX 3050 Mobile]");
  EXPECT_FALSE(gpus[0].integrated);
  EXPECT_EQ(gpus[1].name, "Advanced Micro Devices, Inc. [AMD/ATI] Cezanne [Radeon Vega Series / Radeon Vega Mobile "
                          "Series]");
  // An AMD adapter can be a card or part of the processor; here the name decides for the
  // processor, which puts it second and leaves the NVIDIA card as the default.
  EXPECT_TRUE(gpus[1].integrated);
  EXPECT_EQ(default_gpu(gpus)->name, gpus[0].name);
}

TEST_F(FakeLspci, FailuresGiveNoAdapters) {
  listing("single.txt");
  auto one = list_gpus();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(default_gpu(one)->name, "Intel Corporation UHD Graphics 620");  // only integrated: still the default
  // A failing lspci without output, then no lspci at all.
  unsetenv("ORV_FAKE_LSPCI");
  // The fake now has no listing to print and exits with status 1.
  setenv("ORV_FAKE_LSPCI_STATUS", "1", 1);
  EXPECT_TRUE(list_gpus().empty());
  // No lspci can be found on this PATH, so the program cannot even start. That must give an empty
  // list, as the failing one did, and not an exception.
  setenv("PATH", "/nonexistent", 1);
  EXPECT_TRUE(list_gpus().empty());
}

TEST(Inventory, VendorAndIntegrated) {
  struct Case {
    const char* name;
    const char* vendor;
    bool integrated;
  };
  // Small differences decide here. "780M" is integrated but "780MX" is not, so the M must end the
  // word, and the four digits of "6800M" do not count either. "Intel Archer" is not an Arc card.
  // With two vendors in a name NVIDIA wins, and a codename such as Phoenix means processor
  // graphics for AMD only.
  const Case cases[] = {
      {"NVIDIA GeForce RTX 4070", "nvidia", false},
      {"Quadro P2000", "nvidia", false},
      {"GTX 1060 6GB", "nvidia", false},
      {"AMD Radeon RX 7900 XTX", "amd", false},
      {"AMD Radeon(TM) Graphics", "amd", true},
      {"AMD Radeon Graphics", "amd", true},
      {"Radeon(TM) Vega 8 Graphics", "amd", true},
      {"AMD Radeon Vega 11", "amd", true},
      {"AMD Radeon 780M", "amd", true},
      {"AMD Radeon 780MX", "amd", false},
      {"ATI FirePro W5100", "amd", false},
      {"Intel(R) UHD Graphics 630", "intel", true},
      {"Intel(R) Iris(R) Xe Graphics", "intel", true},
      {"Intel(R) Arc(TM) A770 Graphics", "intel", false},
      {"INTEL ARC A380", "intel", false},
      {"Intel Archer", "intel", true},
      {"NVIDIA + AMD Radeon bridge", "nvidia", false},
      // The PCI listing names AMD processor graphics by codename.
      {"Advanced Micro Devices, Inc. [AMD/ATI] Renoir", "amd", true},
      {"Advanced Micro Devices, Inc. [AMD/ATI] Cezanne [Radeon Vega Series / Radeon Vega Mobile Series]", "amd", true},
      {"Advanced Micro Devices, Inc. [AMD/ATI] Rembrandt [Radeon 680M]", "amd", true},
      {"Advanced Micro Devices, Inc. [AMD/ATI] Phoenix1", "amd", true},
      {"Advanced Micro Devices, Inc. [AMD/ATI] Raphael", "amd", true},
      {"Advanced Micro Devices, Inc. [AMD/ATI] Picasso/Raven 2 [Radeon Vega Series / Radeon Vega Mobile Series]", "amd",
       true},
      {"AMD Radeon Graphics (renoir, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", "amd", true},
      {"Advanced Micro Devices, Inc. [AMD/ATI] Navi 22 [Radeon RX 6700/6700 XT/6750 XT / 6800M/6850M XT]", "amd",
       false},
      {"Advanced Micro Devices, Inc. [AMD/ATI] Ellesmere [Radeon RX 470/480/570/570X/580/580X/590]", "amd", false},
      {"AMD Radeon RX 6800 XT (navi21, LLVM 15.0.6, DRM 3.49)", "amd", false},
      {"NVIDIA GeForce RTX 3080 Phoenix", "nvidia", false},
      {"Matrox G200eR", "", false},
      {"Attic", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gpu_vendor(c.name), c.vendor) << c.name;
    EXPECT_EQ(is_integrated(c.name), c.integrated) << c.name;
  }
}

TEST(Inventory, LabelsAndWords) {
  // From 1024 MB up the size is shown in whole GB, with halves going to the even number: 1536 /
  // 1024 = 1.5 gives 2, 2560 / 1024 = 2.5 also gives 2, and 3584 / 1024 = 3.5 gives 4. Below that
  // it stays in MB, so 1023 is not rounded up. A size of 0 is left out like an unknown one.
  const std::pair<std::optional<std::int64_t>, const char*> cases[] = {
      {8192, "X · 8 GB · dedicada"},  {1536, "X · 2 GB · dedicada"}, {2560, "X · 2 GB · dedicada"},
      {3584, "X · 4 GB · dedicada"},  {1024, "X · 1 GB · dedicada"}, {1023, "X · 1023 MB · dedicada"},
      {512, "X · 512 MB · dedicada"}, {0, "X · dedicada"},          {std::nullopt, "X · dedicada"},
  };
  for (const auto& [mb, label] : cases) EXPECT_EQ(make_gpu_entry("X", mb).label, label);
  EXPECT_EQ(make_gpu_entry("Intel UHD", 128).label, "Intel UHD · 128 MB · integrada");

  // Words are lower-cased and split at anything that is not a letter or digit, so "(TM)" and
  // "RX-7900" come apart and a repeated word would count once.
  EXPECT_EQ(name_words("AMD Radeon(TM) RX-7900 XT!"), (std::set<std::string>{"amd", "radeon", "tm", "rx", "7900", "xt"}));
  // Only the model numbers remain: the brand and series words go, and so does "3d", although it
  // holds a digit.
  EXPECT_EQ(model_tokens("Intel Arc A770 / RX 7900 GTX 3d"), (std::set<std::string>{"a770", "7900"}));
}

TEST(Inventory, FindAndDefault) {
  std::vector<GpuEntry> gpus = {make_gpu_entry("NVIDIA GeForce RTX 3060", 12288), make_gpu_entry("Intel UHD Graphics", 0)};
  // The search ignores case and outer spaces and accepts a part of the name.
  EXPECT_EQ(find_gpu(gpus, "  geforce ")->name, "NVIDIA GeForce RTX 3060");
  EXPECT_EQ(find_gpu(gpus, "uhd")->name, "Intel UHD Graphics");
  // A blank search must find nothing. The empty text is part of every name, so without this rule
  // it would pick the first card.
  EXPECT_FALSE(find_gpu(gpus, "   "));
  EXPECT_FALSE(find_gpu(gpus, ""));
  EXPECT_FALSE(find_gpu(gpus, "radeon"));
  EXPECT_FALSE(find_gpu(gpus, "3060 (ti"));  // regex characters are plain text
  EXPECT_FALSE(default_gpu({}));
}

TEST(Inventory, RegistryListing) {
  MapRegistry reg;
  const std::string cls(GPU_CLASS_KEY);
  // The class key also has a subkey that is not a number, "Properties". It must be passed over
  // even though it is given a DriverDesc below.
  reg.keys[cls] = {"0000", "0001", "Properties", "0002", "0003", "0004", "0005"};
  reg.values[{cls + "\\0000", "DriverDesc"}] = text("Intel(R) UHD Graphics 630");
  // The size can also be stored as raw bytes, lowest first. This one must come out as 1024 MB, and
  // the ninth byte lies past the 64-bit value and must not change it.
  reg.values[{cls + "\\0000", "HardwareInformation.qwMemorySize"}] = bytes({0, 0, 0, 0x40, 0, 0, 0, 0, 9});
  reg.values[{cls + "\\0001", "DriverDesc"}] = text("NVIDIA GeForce RTX 4090");
  // 25769803776 bytes / 1048576 = 24576 MB, which the label shows as 24 GB.
  reg.values[{cls + "\\0001", "HardwareInformation.qwMemorySize"}] = number(25769803776ull);  // 24 GB
  reg.values[{cls + "\\Properties", "DriverDesc"}] = text("ignored");
  reg.values[{cls + "\\0002", "DriverDesc"}] = text("Microsoft Basic Display Adapter");
  reg.values[{cls + "\\0003", "DriverDesc"}] = text("NVIDIA GeForce RTX 4090");  // twin card
  reg.values[{cls + "\\0003", "HardwareInformation.qwMemorySize"}] = number(25769803776ull);
  reg.values[{cls + "\\0004", "DriverDesc"}] = text("AMD Radeon RX 6600");  // no size
  // 0005 has no DriverDesc: skipped.

  auto raw = registry_gpus(reg);
  // The raw list still holds the basic display adapter and both twin cards: subkeys 0000 to 0004
  // make five entries.
  ASSERT_EQ(raw.size(), 5u);
  EXPECT_EQ(raw[0].vram_mb, 1024);
  EXPECT_EQ(raw[1].vram_mb, 24576);
  EXPECT_FALSE(raw[4].vram_mb);

  // Finishing the list drops the basic adapter, merges the twins into one entry and moves the
  // integrated Intel adapter from first place to last.
  auto gpus = finish_gpu_list(gpus_from_registry(reg));
  EXPECT_EQ(names(gpus), (std::vector<std::string>{"NVIDIA GeForce RTX 4090", "AMD Radeon RX 6600",
                                                   "Intel(R) UHD Graphics 630"}));
  EXPECT_EQ(gpus[0].label, "NVIDIA GeForce RTX 4090 · 24 GB · dedicada");
  EXPECT_EQ(gpus[1].label, "AMD Radeon RX 6600 · dedicada");
  // An empty registry lacks the class key itself; that gives an empty list and no error.
  EXPECT_TRUE(registry_gpus(MapRegistry{}).empty());
  EXPECT_TRUE(registry_gpus(system_registry()).empty() || true);  // the machine's own: never throws
}

TEST(Inventory, PickRegistryAdapter) {
  // The last adapter shares the number 6600 with the first but has no size, so picking it would
  // show that unsized entries were let in.
  std::vector<RegistryAdapter> a = {{"AMD Radeon RX 6600", 8192},
                                    {"AMD Radeon(TM) Graphics", 512},
                                    {"NVIDIA GeForce RTX 3050", 4096},
                                    {"Sem tamanho 6600", std::nullopt}};
  EXPECT_EQ(pick_gpu(a, "Radeon RX 6600 XT")->name, "AMD Radeon RX 6600");
  // Case does not matter, and the extra word "laptop" does not prevent the match.
  EXPECT_EQ(pick_gpu(a, "geforce rtx 3050 laptop")->name, "NVIDIA GeForce RTX 3050");
  // The integrated "AMD Radeon(TM) Graphics" looks closer, but a name without a telling word gets
  // the fallback, the same card an empty name gets. That card is both the first and the largest of
  // the list.
  EXPECT_EQ(pick_gpu(a, "AMD Radeon Graphics")->name, "AMD Radeon RX 6600");  // only ignored words
  EXPECT_EQ(pick_gpu(a, "")->name, "AMD Radeon RX 6600");
  // An unknown size and a size of 0 both rule an adapter out, so nothing is picked even though "x"
  // matches the first name.
  EXPECT_FALSE(pick_gpu({{"X", std::nullopt}, {"Y", 0}}, "x"));
}
