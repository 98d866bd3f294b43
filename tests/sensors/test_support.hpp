#pragma once
// Helpers shared by the sensor tests: sample builders, a scratch folder,
// a scripted command runner and access to the fake NVIDIA library.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unistd.h>
#include <string>
#include <vector>

#include "core/records.hpp"
#include "platform/dynlib.hpp"
#include "platform/process.hpp"

namespace orv::test {

// The column a test names by its key ("temp"); a misspelt key stops the
// test instead of reading as "no value".
inline SensorColumn column(std::string_view key) {
  auto c = sensor_column(key);
  if (!c) throw std::invalid_argument("no sensor column \"" + std::string(key) + "\"");
  return *c;
}
inline std::optional<double> value_of(const SensorSample& s, std::string_view key) { return s[column(key)]; }

inline SensorSample sample(double t, std::initializer_list<std::pair<const char*, double>> values, bool lost = false) {
  SensorSample s;
  s.t = t;
  for (const auto& [k, v] : values) s[column(k)] = v;
  s.lost = lost;
  return s;
}

// A fresh folder under the build's temporary area, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("orv_sensors_" + std::string(info ? info->name() : "x") + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& s) const { return path_ / s; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A command runner answering from a table keyed by the program name, and
// remembering every command it was asked to run.
struct ScriptedRunner {
  std::map<std::string, std::string> answers;  // argv[0] (or argv joined by " ") -> output
  std::vector<std::vector<std::string>> calls;

  CommandRunner runner() {
    return [this](const std::vector<std::string>& cmd, double) -> std::string {
      calls.push_back(cmd);
      std::string joined;
      for (const auto& a : cmd) joined += (joined.empty() ? "" : " ") + a;
      if (auto it = answers.find(joined); it != answers.end()) return it->second;
      if (auto it = answers.find(cmd.at(0)); it != answers.end()) return it->second;
      return "";
    };
  }
};

// The controls exported by the fake NVIDIA library (same process-wide
// instance the monitor loads).
class FakeNvml {
 public:
  explicit FakeNvml(const std::string& path = ORV_FAKE_NVML) : lib_(path), path_(path) {
    if (!lib_.ok()) throw std::runtime_error("fake NVML did not load: " + lib_.error());
    lib_.get<void (*)()>("fake_nvml_reset")();
  }
  const std::string& path() const { return path_; }
  void count(unsigned n) { lib_.get<void (*)(unsigned)>("fake_nvml_set_count")(n); }
  void name(unsigned dev, const char* n) { lib_.get<void (*)(unsigned, const char*)>("fake_nvml_set_name")(dev, n); }
  void value(unsigned dev, const char* key, unsigned long long v) {
    lib_.get<void (*)(unsigned, const char*, unsigned long long)>("fake_nvml_set_value")(dev, key, v);
  }
  void text(const char* key, const char* t) { lib_.get<void (*)(const char*, const char*)>("fake_nvml_set_text")(key, t); }
  void fail(const char* fn, int code = 999) { lib_.get<void (*)(const char*, int)>("fake_nvml_fail")(fn, code); }
  int calls(const char* fn) { return lib_.get<int (*)(const char*)>("fake_nvml_calls")(fn); }

  // A typical single card with every reading present.
  void full_card(unsigned dev = 0, const char* n = "NVIDIA GeForce RTX 4070") {
    name(dev, n);
    text("driver", "551.86");
    text("vbios", "95.04.3A.00.01");
    text("uuid", "GPU-3f2a9c1e-7d4b-4e8a-9b1c-0a2f6d5e8b71");
    text("serial", "1652221001234");
    value(dev, "pci_device_id", 0x278610DEULL);
    value(dev, "pci_subsystem_id", 0x40701458ULL);
    value(dev, "mem_total", 12282ULL * 1048576ULL + 1000);
    value(dev, "mem_used", 1536ULL * 1048576ULL);
    value(dev, "pcie_gen", 4);
    value(dev, "pcie_width", 16);
    value(dev, "power_limit", 200500);
    value(dev, "max_clock", 3105);
    value(dev, "max_mclock", 10501);
    value(dev, "temp", 64);
    value(dev, "util", 98);
    value(dev, "clock", 2745);
    value(dev, "mclock", 10501);
    value(dev, "power", 187250);
    value(dev, "fan", 55);
    value(dev, "replay", 3);
    value(dev, "ecc", 0);
    value(dev, "throttle", 0x24);
  }

 private:
  DynLib lib_;
  std::string path_;
};

}  // namespace orv::test
