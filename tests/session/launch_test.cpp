/*
 * Checks how a chosen GPU is compared with what OpenGL reports, and how a launch is steered
 * towards that GPU. On Windows the steering is a preference string per executable path in the
 * registry; on Linux it is a set of environment variables. An in-memory registry stands in for the
 * system's, so a test can compare its contents before the launch, after it, and after the returned
 * restore function has run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "inventory/gpu_list.hpp"
#include "session/launch.hpp"

namespace orv {
namespace {

GpuEntry gpu(const std::string& name) { return make_gpu_entry(name, 8192); }

TEST(GpuMatch, Table) {
  struct Case {
    std::string renderer, vendor;
    std::optional<GpuEntry> target;
    bool ok;
    std::string reason;
  };
  // An empty target accepts any renderer, even with no vendor. The "/PCIe/SSE2" suffix does not
  // spoil a match, and "ATI Technologies Inc." counts as AMD. When both sides are AMD but one is
  // integrated and the other dedicated, the reason says which kind OpenGL used.
  const std::vector<Case> cases = {
      {"anything", "", std::nullopt, true, ""},
      {"NVIDIA GeForce RTX 4070/PCIe/SSE2", "NVIDIA Corporation", gpu("NVIDIA GeForce RTX 4070"), true, ""},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", "NVIDIA Corporation", gpu("NVIDIA GeForce RTX 4070"), false,
       "modelo diferente"},
      {"Intel(R) UHD Graphics 630", "Intel", gpu("NVIDIA GeForce RTX 4070"), false,
       "fabricante diferente (INTEL em vez de NVIDIA)"},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", "Mesa", gpu("NVIDIA GeForce RTX 4070"), false, "modelo diferente"},
      {"AMD Radeon RX 7900 XTX", "AMD", gpu("AMD Radeon(TM) Graphics"), false, "o OpenGL usou a GPU dedicada"},
      {"AMD Radeon(TM) Graphics", "AMD", gpu("AMD Radeon RX Vega"), false, "o OpenGL usou uma GPU integrada"},
      {"AMD Radeon(TM) Graphics", "ATI Technologies Inc.", gpu("AMD Radeon(TM) Graphics"), true, ""},
  };
  for (const auto& c : cases) {
    auto [ok, reason] = gpu_match(c.renderer, c.vendor, c.target);
    EXPECT_EQ(ok, c.ok) << c.renderer;
    EXPECT_EQ(reason, c.reason) << c.renderer;
  }
}

// A registry of plain values, keyed by (key, name), that can be told to fail.
class MapRegistry : public Registry {
 public:
  // The root is not part of the key, so the same key and name under two roots would share one
  // entry.
  std::map<std::pair<std::string, std::string>, std::string> values;
  bool fail_writes = false;
  // Counts successful writes only: set_string returns before the increment when fail_writes is
  // set.
  int writes = 0;

  std::optional<std::vector<std::string>> subkeys(RegRoot, const std::string&) const override { return std::nullopt; }
  std::optional<RegValue> value(RegRoot, const std::string& key, const std::string& name) const override {
    // Uses find because an absent entry must come back as nullopt, and operator[] would insert
    // one.
    auto it = values.find({key, name});
    if (it == values.end()) return std::nullopt;
    RegValue v;
    v.text = it->second;
    return v;
  }
  bool set_string(RegRoot, const std::string& key, const std::string& name, const std::string& text) override {
    if (fail_writes) return false;
    ++writes;
    values[{key, name}] = text;
    return true;
  }
  bool delete_value(RegRoot, const std::string& key, const std::string& name) override {
    values.erase({key, name});
    return true;
  }
};

TEST(PrepareGpuLaunch, WindowsWritesPreferenceAndRestoresEarlierState) {
  MapRegistry reg;
  // Absolute paths, as the system would give them.
  const std::string a = std::filesystem::absolute("app/orvalen-teste-gpu.exe").string(),
                    b = std::filesystem::absolute("py/base.exe").string();
  // Only b has an earlier value, so restore must take both paths: put b back and delete a.
  reg.values[{GPU_PREF_KEY, b}] = "GpuPreference=1;";
  auto [vars, restore] = prepare_gpu_launch(gpu("NVIDIA GeForce RTX 4070"), {a, "", a, b}, LaunchOs::windows, reg);
  EXPECT_TRUE(vars.empty());
  EXPECT_EQ(reg.writes, 2);  // the repeated path is written once
  ASSERT_EQ(reg.values.size(), 2u);
  for (const auto& [k, v] : reg.values) EXPECT_EQ(v, "GpuPreference=2;");
  restore();
  // Stops the test here on a wrong size, since begin() below must not be dereferenced on an empty
  // map.
  ASSERT_EQ(reg.values.size(), 1u);  // the new value deleted, the old one back
  EXPECT_EQ(reg.values.begin()->first.second, b);
  EXPECT_EQ(reg.values.begin()->second, "GpuPreference=1;");
}

TEST(PrepareGpuLaunch, IntegratedTargetAsksForPowerSavingAndFailureLeavesNothingToUndo) {
  MapRegistry reg;
  // An integrated target gives preference 1, where the dedicated card above gave 2.
  auto [v1, r1] = prepare_gpu_launch(gpu("Intel(R) UHD Graphics 630"), {"C:/x.exe"}, LaunchOs::windows, reg);
  ASSERT_EQ(reg.values.size(), 1u);
  EXPECT_EQ(reg.values.begin()->second, "GpuPreference=1;");
  r1();
  EXPECT_TRUE(reg.values.empty());

  MapRegistry broken;
  broken.fail_writes = true;
  auto [v2, r2] = prepare_gpu_launch(gpu("NVIDIA GeForce RTX 4070"), {"C:/x.exe"}, LaunchOs::windows, broken);
  // Restore must stay callable after a failed write; fail_writes is still on while it runs.
  r2();
  EXPECT_TRUE(broken.values.empty());
}

TEST(PrepareGpuLaunch, LinuxPrimeVariables) {
  MapRegistry reg;
  auto vars_of = [&](std::optional<GpuEntry> t) { return prepare_gpu_launch(t, {"/x"}, LaunchOs::linux_os, reg).first; };
  EXPECT_EQ(vars_of(gpu("NVIDIA GeForce RTX 4070")),
            (EnvVars{{"DRI_PRIME", "1"}, {"__NV_PRIME_RENDER_OFFLOAD", "1"}, {"__GLX_VENDOR_LIBRARY_NAME", "nvidia"}}));
  EXPECT_EQ(vars_of(gpu("AMD Radeon RX 7900 XTX")), (EnvVars{{"DRI_PRIME", "1"}}));
  EXPECT_TRUE(vars_of(gpu("Intel(R) UHD Graphics 630")).empty());
  EXPECT_TRUE(vars_of(std::nullopt).empty());
  // All four calls share reg, so this one check covers each of them.
  EXPECT_TRUE(reg.values.empty());
}

TEST(LaunchExes, BothNameThisExecutable) {
  auto exes = launch_exes();
  // Guards the indexing below.
  ASSERT_EQ(exes.size(), 2u);
  EXPECT_FALSE(exes[0].empty());
  EXPECT_EQ(exes[0], exes[1]);
}

}  // namespace
}  // namespace orv
