/*
 * Checks Monitor as a whole against faked sources: which sensor family it settles on for a target
 * card, how GPU-Z and the registry fill gaps, what goes into the live CSV file, and how the
 * sampling thread runs and stops. Tests with fakes start from nothing(), where every source fails,
 * and switch on only what they need. The family and the registry fallback are settled during
 * construction, whereas GPU-Z is looked for only when a sample is taken. Tests that need exact
 * readings call sample_once() themselves; the thread tests go through start(), wait_samples() and
 * stop(). Fakes that count calls show that a source was left alone, not merely that its values
 * went unused.
 */
#include <gtest/gtest.h>

#include <future>

#include "fake_native.hpp"
#include "inventory/gpu_list.hpp"
#include "sensors/monitor.hpp"
#include "test_support.hpp"

namespace orv {
namespace {

const std::filesystem::path FIX = std::filesystem::path(ORV_FIXTURES_DIR) / "sensors";

// Sources that find nothing at all; each test switches on what it needs.
MonitorSources nothing() {
  MonitorSources s;
  s.sysfs_root = "/nonexistent-sysfs-root";
  s.runner = [](const std::vector<std::string>&, double) { return std::string(); };
  s.has_program = [](const std::string&) { return false; };
  s.nvml_library = "libno-nvml-here.so.1";
  s.registry = no_registry_lookup();
  // No bundle at all, which differs from a bundle whose readers exist but report failure: only the
  // latter have notes for the diagnostic.
  s.native = [](int, const std::string&) -> std::optional<NativeReaders> { return std::nullopt; };
  s.gpuz = [] { return GpuzOpen{}; };
  return s;
}

GpuEntry gpu(const std::string& name, const std::string& vendor) {
  GpuEntry g;
  g.name = name;
  g.vendor = vendor;
  return g;
}

// One nvidia-smi answer in query order: temperature 61, load 97, memory used 3000 and total 8192,
// core clock 1800, memory clock 7000, power 150.5, fan 40, then the card name. Hotspot and memory
// temperature are not in it.
const std::string SMI_ROW = "61, 97, 3000, 8192, 1800, 7000, 150.5, 40, NVIDIA GeForce RTX 3070, 551.86";

// A GPU-Z stand-in that counts how often the block was looked for.
struct GpuzBlock {
  std::shared_ptr<std::string> block;
  // The counter is shared with the openers, so a test can still read it after the monitor has
  // taken its opener.
  std::shared_ptr<int> opens = std::make_shared<int>(0);

  class View final : public GpuzView {
   public:
    explicit View(std::shared_ptr<std::string> b) : b_(std::move(b)) {}
    const unsigned char* data() const override { return reinterpret_cast<const unsigned char*>(b_->data()); }
    std::size_t region_size() const override { return b_->size(); }

   private:
    std::shared_ptr<std::string> b_;
  };

  explicit GpuzBlock(const std::vector<std::pair<std::u16string, double>>& sensors) {
    block = std::make_shared<std::string>(GPUZ_SIZE, '\0');
    for (std::size_t i = 0; i < sensors.size(); ++i) {
      // Records use the packed stride of 540 with the value at 532. Names are not capped here, so
      // they must stay short enough to end before the value.
      std::size_t a = GPUZ_SENSORS_AT + i * 540;
      const auto& [name, v] = sensors[i];
      for (std::size_t k = 0; k < name.size(); ++k) {
        (*block)[a + 2 * k] = static_cast<char>(name[k] & 0xFF);
        (*block)[a + 2 * k + 1] = static_cast<char>(name[k] >> 8);
      }
      std::memcpy(&(*block)[a + 532], &v, 8);
    }
  }
  GpuzOpener opener() const {
    // The lambda copies the two shared pointers rather than this, so an opener remains usable
    // without the GpuzBlock that made it.
    auto b = block;
    auto n = opens;
    return [b, n]() -> GpuzOpen {
      ++*n;
      return {std::make_unique<View>(b), {}};
    };
  }
};

// The four flags say which sources would work in that row, and an absent target means that no card
// was chosen. Switching on more than one source is what tests priority, since the losing ones
// could have answered too.
struct FamilyCase {
  const char* what;
  std::optional<GpuEntry> target;
  bool nvml, smi, sysfs, native;
  SensorSourceKind kind;
  std::string provider;
};

TEST(MonitorFamilies, OrderByVendor) {
  const auto nv = gpu("NVIDIA GeForce RTX 4070", "nvidia");
  const auto amd = gpu("AMD Radeon RX 7800 XT", "amd");
  const auto intel = gpu("Intel(R) UHD Graphics 770", "intel");
  const auto odd = gpu("Matrox G200eW", "");
  // Read together, the rows give the order. NVIDIA targets try NVML, then nvidia-smi, then give
  // up. AMD and Intel targets go to sysfs and then to the native readers, even with NVML
  // available. Without a target the order runs through all four, NVIDIA sources first: with
  // nvidia-smi and sysfs both working, nvidia-smi is picked.
  const std::vector<FamilyCase> cases = {
      {"NVIDIA target, NVML works", nv, true, true, true, true, SensorSourceKind::nvml, "NVML (NVIDIA)"},
      {"NVIDIA target, NVML missing", nv, false, true, true, true, SensorSourceKind::smi, "nvidia-smi (NVIDIA)"},
      {"NVIDIA target never falls to sysfs or native", nv, false, false, true, true, SensorSourceKind::none,
       "nenhum (sem leitura de sensores)"},
      {"AMD target never tries NVML", amd, true, true, true, true, SensorSourceKind::sysfs, "sysfs (AMD/Intel, Linux)"},
      {"AMD target without sysfs: native", amd, true, true, false, true, SensorSourceKind::native,
       "AMD ADL (driver Radeon)"},
      {"Intel target, nothing", intel, true, true, false, false, SensorSourceKind::none,
       "nenhum (sem leitura de sensores)"},
      {"unknown vendor tries NVML first", odd, true, false, true, false, SensorSourceKind::nvml, "NVML (NVIDIA)"},
      {"no target, then nvidia-smi", std::nullopt, false, true, true, false, SensorSourceKind::smi,
       "nvidia-smi (NVIDIA)"},
      {"no target, then sysfs", std::nullopt, false, false, true, true, SensorSourceKind::sysfs,
       "sysfs (AMD/Intel, Linux)"},
      {"no target, then native", std::nullopt, false, false, false, true, SensorSourceKind::native,
       "AMD ADL (driver Radeon)"},
  };
  for (const auto& c : cases) {
    // A new fake for each row keeps its call count separate, so the check for zero nvmlInit_v2
    // calls below speaks for this row alone.
    test::FakeNvml fake;
    fake.full_card();
    auto s = nothing();
    // Otherwise the library name from nothing() stays in place and loading fails, although the
    // fake exists.
    if (c.nvml) s.nvml_library = fake.path();
    test::ScriptedRunner r;
    if (c.smi) {
      s.has_program = [](const std::string& p) { return p == "nvidia-smi"; };
      r.answers["nvidia-smi"] = SMI_ROW;
    }
    s.runner = r.runner();
    if (c.sysfs) s.sysfs_root = FIX / "sysfs_intel_amd";
    if (c.native)
      s.native = [](int, const std::string&) -> std::optional<NativeReaders> {
        // ADL works and D3DKMT does not, so the provider text must come from the reader that is
        // ok.
        return test::readers(test::ReaderScript{true, "", "AMD Radeon RX 7800 XT", test::values({{"temp", 50}})},
                             test::ReaderScript{false, "o driver não expõe temperatura via WDDM"});
      };
    // The third argument is the live file, absent here; the fifth says whether to append to that
    // file instead of starting it anew.
    Monitor m(0, 0.5, std::nullopt, c.target, false, s);
    EXPECT_EQ(m.kind(), c.kind) << c.what;
    EXPECT_EQ(m.provider(), c.provider) << c.what;
    if (c.target && c.target->vendor == "amd") {
      EXPECT_EQ(fake.calls("nvmlInit_v2"), 0) << c.what;
    }
  }
}

TEST(MonitorFamilies, NativeStartKeepsFailedReadersForTheDiagnostic) {
  auto s = nothing();
  // Both readers hold a pointer to this counter, so it has to outlive the monitor.
  int closed = 0;
  s.native = [&](int, const std::string&) -> std::optional<NativeReaders> {
    return test::readers(test::ReaderScript{false, "driver AMD (atiadlxx.dll) não encontrado", "", {}, {}, &closed},
                         test::ReaderScript{false, "nenhum adaptador WDDM", "", {}, {}, &closed});
  };
  Monitor m(0, 0.5, std::nullopt, gpu("AMD Radeon RX 580", "amd"), false, s);
  EXPECT_EQ(m.kind(), SensorSourceKind::none);
  auto d = m.diagnostic();
  EXPECT_NE(d.find("\n\nDetalhes técnicos:\n  ADL: driver AMD (atiadlxx.dll) não encontrado\n  D3DKMT: nenhum adaptador WDDM"),
            std::string::npos)
      << d;
  m.stop();
  // One close for each reader: stop() must release them even though neither was ok and no source
  // was chosen.
  EXPECT_EQ(closed, 2);
}

TEST(MonitorRegistry, FallbackOnlyWithoutATotal) {
  // Records the hints the registry lookup receives, in order. It is held by shared pointer because
  // the monitor gets a copy of the lookup while the test keeps reading the list.
  struct Call {
    std::vector<std::string> hints;
  };
  auto lookup = [](std::shared_ptr<Call> calls) {
    return [calls](const std::string& hint) -> std::optional<RegistryPick> {
      calls->hints.push_back(hint);
      // The answer is the same for every hint, so only the recorded hints show which name was
      // asked for.
      return RegistryPick{"AMD Radeon RX 6600 (driver)", 8176};
    };
  };
  {
    // No source: the target's name picks the adapter.
    auto calls = std::make_shared<Call>();
    auto s = nothing();
    s.registry = lookup(calls);
    Monitor m(0, 0.5, std::nullopt, gpu("AMD Radeon RX 6600", "amd"), false, s);
    // Comparing the whole list also proves that the registry was asked just once.
    EXPECT_EQ(calls->hints, std::vector<std::string>{"AMD Radeon RX 6600"});
    EXPECT_EQ(m.vram_total_mb(), 8176);
    EXPECT_EQ(dump_json(m.static_info(), -1),
              R"J({"Nome (driver)": "AMD Radeon RX 6600 (driver)", "VRAM total": "8176 MB"})J");
  }
  {
    // nvidia-smi without a total and no target: the hint is the first name found.
    auto calls = std::make_shared<Call>();
    auto s = nothing();
    s.registry = lookup(calls);
    s.has_program = [](const std::string&) { return true; };
    s.runner = [](const std::vector<std::string>&, double) {
      // The fourth field, the memory total, is not available here; that gap alone sends the
      // monitor to the registry.
      return std::string("61, 97, 3000, [N/A], 1800, 7000, 150.5, 40, NVIDIA GeForce RTX 3070, 551.86");
    };
    Monitor m(0, 0.5, std::nullopt, std::nullopt, false, s);
    EXPECT_EQ(m.kind(), SensorSourceKind::smi);
    EXPECT_EQ(calls->hints, std::vector<std::string>{"NVIDIA GeForce RTX 3070"});
    EXPECT_EQ(m.static_info().begin().key(), "Nome (nvidia-smi)");
  }
  {
    // A source that knows the total: the registry is not asked.
    auto calls = std::make_shared<Call>();
    test::FakeNvml fake;
    fake.full_card();
    auto s = nothing();
    s.registry = lookup(calls);
    s.nvml_library = fake.path();
    Monitor m(0, 0.5, std::nullopt, std::nullopt, false, s);
    EXPECT_TRUE(calls->hints.empty());
    // The total is the fake card's own, not the 8176 that the lookup would have given.
    EXPECT_EQ(m.vram_total_mb(), 12282);
  }
  {
    // The default finds nothing (no registry here).
    Monitor m(0, 0.5, std::nullopt, std::nullopt, false, nothing());
    EXPECT_FALSE(m.vram_total_mb());
    EXPECT_TRUE(m.static_info().empty());
  }
}

// A registry holding the display-adapter class key with two adapters.
class TwoAdapterRegistry final : public Registry {
 public:
  std::optional<std::vector<std::string>> subkeys(RegRoot, const std::string& key) const override {
    if (key != GPU_CLASS_KEY) return std::nullopt;
    return std::vector<std::string>{"0000", "0001", "Properties"};
  }
  std::optional<RegValue> value(RegRoot, const std::string& key, const std::string& name) const override {
    // Only the key ending in 0000 is the Intel adapter; every other key answers as the Radeon.
    const bool first = key.ends_with("\\0000");
    if (name == "DriverDesc") return RegValue{RegValue::String, first ? "Intel(R) UHD Graphics 770" : "AMD Radeon RX 6600", 0, {}};
    // Sizes are in bytes: 8573157376 / 1048576 = 8176 MB for the Radeon, and 1024 MB for the Intel
    // adapter.
    if (name == "HardwareInformation.qwMemorySize")
      return RegValue{RegValue::Number, "", first ? 1073741824ULL : 8573157376ULL, {}};
    return std::nullopt;
  }
  bool set_string(RegRoot, const std::string&, const std::string&, const std::string&) override { return false; }
  bool delete_value(RegRoot, const std::string&, const std::string&) override { return false; }
};

TEST(MonitorRegistry, PicksTheAdapterByNameFromTheRegistry) {
  TwoAdapterRegistry reg;
  auto s = nothing();
  s.registry = registry_lookup(reg);
  Monitor m(0, 0.5, std::nullopt, gpu("AMD Radeon RX 6600", "amd"), false, s);
  // The Intel adapter is listed first with 1024 MB, so 8176 can only come from matching the name,
  // not from taking the first entry.
  EXPECT_EQ(m.vram_total_mb(), 8176);
  EXPECT_EQ(m.static_info()["Nome (driver)"], "AMD Radeon RX 6600");
  // The system registry of this machine lists nothing.
  EXPECT_FALSE(registry_lookup()("AMD Radeon RX 6600"));
}

TEST(MonitorSampling, LostOnlyAfterATemperatureAndOnlyForNvidiaFamilies) {
  {
    test::FakeNvml fake;
    fake.full_card();
    fake.fail("nvmlDeviceGetTemperature");
    auto s = nothing();
    s.nvml_library = fake.path();
    Monitor m(0, 0.5, std::nullopt, std::nullopt, false, s);
    EXPECT_FALSE(m.sample_once().lost) << "no temperature seen yet";
    // A second argument of 0 lifts the failure again. The three samples thus go without, with and
    // without a temperature, and only the last one counts as lost.
    fake.fail("nvmlDeviceGetTemperature", 0);
    EXPECT_FALSE(m.sample_once().lost);
    fake.fail("nvmlDeviceGetTemperature");
    auto lost = m.sample_once();
    EXPECT_TRUE(lost.lost);
    EXPECT_EQ(lost[SensorColumn::power], 187.25) << "the other values are still read";
    // The window is wide enough to hold the whole run, so the count covers all three samples.
    EXPECT_EQ(m.stats(-1e9, 1e9).sensor_lost, 1);
  }
  {
    test::ScratchDir dir;
    auto dev = dir / "class/drm/card0/device";
    // The smallest tree the sysfs family accepts here: a vendor id and one temperature file. The
    // file holds thousandths of a degree, so 50000 reads as 50.0.
    test::write_file(dev / "vendor", "0x1002");
    test::write_file(dev / "hwmon/hwmon0/temp1_input", "50000");
    auto s = nothing();
    s.sysfs_root = dir.path();
    Monitor m(0, 0.5, std::nullopt, std::nullopt, false, s);
    ASSERT_EQ(m.kind(), SensorSourceKind::sysfs);
    EXPECT_EQ(m.sample_once()[SensorColumn::temp], 50.0);
    // A temperature has been seen by now, which would make the next gap a loss for an NVIDIA
    // source; for sysfs it is just an empty value.
    std::filesystem::remove(dev / "hwmon/hwmon0/temp1_input");
    auto x = m.sample_once();
    EXPECT_FALSE(x.temp());
    EXPECT_FALSE(x.lost);
  }
}

TEST(MonitorGpuz, ComplementsNvmlAndNamesItselfOnce) {
  test::FakeNvml fake;
  fake.full_card();
  // The 99 deliberately disagrees with the 64 that NVML reports, so the result shows which source
  // wins. The other two values are ones that NVML leaves open.
  GpuzBlock g({{u"GPU Temperature", 99}, {u"Hot Spot", 77.5}, {u"Memory Temperature", 70}});
  auto s = nothing();
  s.nvml_library = fake.path();
  s.gpuz = g.opener();
  Monitor m(0, 0.5, std::nullopt, gpu("GeForce RTX 4070", "nvidia"), false, s);
  EXPECT_EQ(*g.opens, 0) << "GPU-Z is looked for only when sampling";
  auto a = m.sample_once();
  EXPECT_EQ(a[SensorColumn::temp], 64.0) << "the primary family's value stays";
  EXPECT_EQ(a[SensorColumn::hotspot], 77.5);
  EXPECT_EQ(a[SensorColumn::mtemp], 70.0);
  // A second sample is complemented as well, and the provider text must not gain its suffix twice.
  m.sample_once();
  EXPECT_EQ(m.provider(), "NVML (NVIDIA) + GPU-Z (complemento)");
  // All nine lines are ticked only because both sources are merged: hotspot and memory temperature
  // come from GPU-Z, the other seven from NVML.
  EXPECT_EQ(m.diagnostic(),
            "Fonte dos sensores: NVML (NVIDIA) + GPU-Z (complemento)\n"
            "\n"
            "  ✔ Temperatura (núcleo/borda)\n"
            "  ✔ Temperatura hotspot/junction\n"
            "  ✔ Temperatura da memória\n"
            "  ✔ Uso da GPU\n"
            "  ✔ Clock do núcleo\n"
            "  ✔ Clock da memória\n"
            "  ✔ Potência\n"
            "  ✔ Ventoinha\n"
            "  ✔ VRAM em uso\n"
            "\n"
            "VRAM total: 12282 MB\n"
            "\n"
            "GPU-Z (complementa o que o driver não entrega): em uso");
}

TEST(MonitorGpuz, NotReadWhenThePrimaryFamilyFillsAllNine) {
  GpuzBlock g({{u"GPU Load", 1}});
  auto s = nothing();
  s.sysfs_root = FIX / "sysfs_intel_amd";
  s.gpuz = g.opener();
  // The chosen card in the fixture supplies every column, so the sample leaves nothing open and
  // GPU-Z is not even opened. Its load of 1 would otherwise be easy to tell from the 97 expected
  // below.
  Monitor m(1, 0.5, std::nullopt, gpu("AMD Radeon RX 7800 XT", "amd"), false, s);
  auto x = m.sample_once();
  EXPECT_EQ(x[SensorColumn::util], 97.0);
  EXPECT_EQ(*g.opens, 0);
  EXPECT_EQ(m.provider(), "sysfs (AMD/Intel, Linux)");
}

TEST(MonitorGpuz, OpenButNothingToAdd) {
  // The first name matches no column and the load is already known from nvidia-smi, so the block
  // opens properly and yet contributes nothing. The provider text must then stay without the GPU-Z
  // suffix.
  GpuzBlock g({{u"PerfCap Reason", 1}, {u"GPU Load", 33}});
  auto s = nothing();
  s.has_program = [](const std::string&) { return true; };
  s.runner = [](const std::vector<std::string>&, double) { return SMI_ROW; };
  s.gpuz = g.opener();
  Monitor m(0, 0.5, std::nullopt, std::nullopt, false, s);
  ASSERT_EQ(m.kind(), SensorSourceKind::smi);
  EXPECT_EQ(m.sample_once()[SensorColumn::util], 97.0);
  EXPECT_EQ(m.provider(), "nvidia-smi (NVIDIA)");
  EXPECT_NE(m.diagnostic().find("GPU-Z (complementa o que o driver não entrega): aberto, nada a complementar"),
            std::string::npos);
}

TEST(MonitorNoSource, AllNullAndTheFullDiagnostic) {
  Monitor m(0, 0.5, std::nullopt, std::nullopt, false, nothing());
  // The same text is expected before and after the first sample, so the GPU-Z line must read alike
  // whether opening has not been tried yet or has failed.
  const std::string expected =
      "Fonte dos sensores: nenhum (sem leitura de sensores)\n"
      "\n"
      "  ✖ Temperatura (núcleo/borda)\n"
      "  ✖ Temperatura hotspot/junction\n"
      "  ✖ Temperatura da memória\n"
      "  ✖ Uso da GPU\n"
      "  ✖ Clock do núcleo\n"
      "  ✖ Clock da memória\n"
      "  ✖ Potência\n"
      "  ✖ Ventoinha\n"
      "  ✖ VRAM em uso\n"
      "\n"
      "VRAM total: desconhecida\n"
      "\n"
      "GPU-Z (complementa o que o driver não entrega): GPU-Z não está aberto\n"
      "\n"
      "Sem leitura de temperatura. Verifique se o driver gráfico (Radeon Adrenalin) está instalado e atualizado.";
  EXPECT_FALSE(m.last());
  EXPECT_EQ(m.diagnostic(), expected) << "before the first reading";
  auto x = m.sample_once();
  EXPECT_TRUE(x.empty());
  EXPECT_FALSE(x.lost);
  EXPECT_EQ(m.diagnostic(), expected);
}

TEST(MonitorLiveFile, HeaderWhenCreatedAndOneLinePerSample) {
  test::ScratchDir dir;
  auto path = dir / "sensores_live.csv";
  // Earlier content makes it visible that a start without the append flag empties the file.
  test::write_file(path, "old content\n");
  auto s = nothing();
  s.has_program = [](const std::string&) { return true; };
  s.runner = [](const std::vector<std::string>&, double) { return SMI_ROW; };
  {
    Monitor m(0, 0.5, path, std::nullopt, false, s);
    EXPECT_EQ(test::read_file(path), std::string(LIVE_HEADER) + "\n") << "truncated, header written at once";
    auto a = m.sample_once();
    auto text = test::read_file(path);
    EXPECT_EQ(text, std::string(LIVE_HEADER) + "\n" + format_live_line(a)) << "flushed per line";
    // The two empty fields after 61.0 are hotspot and memory temperature, which nvidia-smi does
    // not deliver; a missing value leaves its field blank instead of writing 0.
    EXPECT_NE(text.find(",61.0,,,97.0,3000.0,1800.0,7000.0,150.5,40.0,,,\n"), std::string::npos) << text;
    m.stop();
    // Sampling by hand still works after stop() and adds to the samples in memory, hence two of
    // them below, but the line no longer reaches the file.
    m.sample_once();
    EXPECT_EQ(test::read_file(path), text) << "closed by stop";
    EXPECT_EQ(m.samples().size(), 2u) << "samples stay readable";
  }
}

TEST(MonitorLiveFile, ResumeAppendsWithoutHeader) {
  test::ScratchDir dir;
  auto path = dir / "sensores_live.csv";
  auto s = nothing();
  s.has_program = [](const std::string&) { return true; };
  s.runner = [](const std::vector<std::string>&, double) { return SMI_ROW; };
  {
    // The inner scope matters: the first monitor is gone, and its file closed, before the second
    // one opens the same path.
    Monitor first(0, 0.5, path, std::nullopt, false, s);
    first.sample_once();
    first.sample_once();
  }
  {
    Monitor resumed(0, 0.5, path, std::nullopt, true, s);
    resumed.sample_once();
  }
  auto text = test::read_file(path);
  EXPECT_EQ(text.find(LIVE_HEADER), 0u);
  EXPECT_EQ(text.find(LIVE_HEADER, 1), std::string::npos) << "no second header";
  auto rows = load_live_csv(path);
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& r : rows) EXPECT_EQ(r[SensorColumn::temp], 61.0);

  // A worker that died in the middle of a line left it without its end: the
  // next worker's first line starts on a line of its own.
  auto torn = dir / "cortado.csv";
  // Two data rows, the second cut off without a line end. The torn row still loads as a row of its
  // own, so the new sample is the third; had it been glued on, only two rows would come back.
  test::write_file(torn, std::string(LIVE_HEADER) + "\n0.50,45.0,,,,,,,,,,,\n1.00,46.0,,,13.0,51");
  {
    Monitor resumed(0, 0.5, torn, std::nullopt, true, s);
    resumed.sample_once();
  }
  auto after = load_live_csv(torn);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[2][SensorColumn::temp], 61.0);

  // Appending to a file that does not exist creates it without a header.
  auto fresh = dir / "novo.csv";
  {
    Monitor m(0, 0.5, fresh, std::nullopt, true, s);
    m.sample_once();
  }
  auto ftext = test::read_file(fresh);
  EXPECT_EQ(ftext.find("t,"), std::string::npos);
  // Exactly one line end also means that no blank line was put in front, as the line break is
  // meant for a torn file and not for an empty one.
  EXPECT_EQ(std::count(ftext.begin(), ftext.end(), '\n'), 1);
}

TEST(MonitorLiveFile, UnopenablePathFailsTheConstruction) {
  try {
    // The parent folder does not exist. The constructor has to throw rather than carry on without
    // the file, so the statement after it must not be reached.
    Monitor m(0, 0.5, std::filesystem::path("/nonexistent-folder/x/sensores_live.csv"), std::nullopt, false, nothing());
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("não foi possível abrir o arquivo de sensores"), std::string::npos);
  }
}

TEST(MonitorThread, SamplesUntilStoppedAndStaysReadable) {
  test::FakeNvml fake;
  fake.full_card();
  auto s = nothing();
  s.nvml_library = fake.path();
  Monitor m(0, 0.001, std::nullopt, std::nullopt, false, s);
  m.start();
  // Waits for five samples, for at most 60 seconds. At an interval of a millisecond the limit only
  // matters on a very slow machine.
  ASSERT_TRUE(m.wait_samples(5, 60));
  m.stop();
  auto all = m.samples();
  ASSERT_GE(all.size(), 5u);
  // Equal times are accepted, since the check asks only that time does not run backwards.
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_GE(all[i].t, all[i - 1].t);
  auto newest = m.last();
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->t, all.back().t);
  EXPECT_EQ(m.samples().size(), all.size()) << "no sample after stop";
  // Both ends of the window belong to it: taken from the first to the last sample, it must count
  // them all.
  auto st = m.stats(all.front().t, all.back().t);
  EXPECT_EQ(st.samples, static_cast<int>(all.size()));
  EXPECT_EQ(st.power_cap, true);
  EXPECT_EQ(st.thermal_throttle, true);
  // Trimming drops the oldest samples, so the newest one is still at the back.
  m.trim(2);
  EXPECT_EQ(m.samples().size(), 2u);
  EXPECT_EQ(m.samples().back().t, all.back().t);
  m.start();
  // Two samples are left after the trim and wait_samples counts only those kept, so a third would
  // have to come from a thread that start() must not launch again.
  EXPECT_FALSE(m.wait_samples(3, 0)) << "a stopped monitor is not restarted";
}

TEST(MonitorThread, StopGivesUpOnAStuckReading) {
  // An nvidia-smi that hangs: stop() returns after its bounded wait, and
  // the thread, once the reading returns, ends on its own.
  struct Gate {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> gone;
    std::promise<void> entered;
    ~Gate() { gone.set_value(); }
  };
  auto gate = std::make_shared<Gate>();
  // Taken now because the test gives up its own reference to the gate before it waits on this
  // future.
  auto gone = gate->gone.get_future();
  int calls = 0;
  {
    auto s = nothing();
    s.has_program = [](const std::string&) { return true; };
    // The runner's copy of the gate ties the gate's life to that of the sources. The call counter
    // is captured by reference, so the test has to wait for the runner to go before it returns.
    s.runner = [gate, &calls](const std::vector<std::string>&, double) {
      if (++calls == 2) {
        gate->entered.set_value();
        gate->released.wait();  // the start's query answers at once; the first reading hangs
      }
      return SMI_ROW;
    };
    Monitor m(0, 0.5, std::nullopt, std::nullopt, false, s);
    ASSERT_EQ(m.kind(), SensorSourceKind::smi);
    m.start();
    // Makes sure that the thread is inside the hanging call; otherwise stop() might come before
    // any reading and prove nothing.
    gate->entered.get_future().wait();
    m.stop();
    // The reading never came back, so no half-finished sample may appear.
    EXPECT_TRUE(m.samples().empty());
  }
  auto* g = gate.get();
  // Dropping the test's reference before releasing the reading leaves the gate to the sources
  // alone, so its destructor runs only once the thread has let go of them.
  gate.reset();
  g->release.set_value();
  EXPECT_EQ(gone.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the detached thread let go of the sources";
}

TEST(MonitorRealMachine, NoCardHereStillSamples) {
  // This machine has no graphics card, no NVIDIA library or program and no
  // DRM devices: the real sources all fail and the monitor keeps sampling.
  Monitor m(0, 0.01);
  EXPECT_EQ(m.kind(), SensorSourceKind::none);
  EXPECT_EQ(m.provider(), "nenhum (sem leitura de sensores)");
  m.start();
  // Samples are recorded even when no source exists; each is empty, and waiting counts them like
  // any other.
  ASSERT_TRUE(m.wait_samples(3, 60));
  m.stop();
  for (const auto& x : m.samples())
    EXPECT_TRUE(x.empty());
  EXPECT_FALSE(m.vram_total_mb());
}

}  // namespace
}  // namespace orv
