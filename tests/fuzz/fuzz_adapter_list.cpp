// The list of graphics adapters: lspci's lines on Linux, the display-class
// registry keys on Windows (a registry of our own here, filled from the
// input: one adapter per line, "name|memory size").
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "core/util.hpp"
#include "inventory/gpu_list.hpp"

using namespace orv;

namespace {

// In-memory registry made of two maps. The root argument is ignored, so a key is found under
// whichever root the reader asks for, and both writing calls report failure and change nothing.
class InputRegistry : public Registry {
 public:
  std::map<std::string, std::vector<std::string>> keys;
  std::map<std::pair<std::string, std::string>, RegValue> values;
  std::optional<std::vector<std::string>> subkeys(RegRoot, const std::string& key) const override {
    auto it = keys.find(key);
    // A missing key gives no value, while a key without children gives an empty list, so the
    // reader meets both cases.
    if (it == keys.end()) return std::nullopt;
    return it->second;
  }
  std::optional<RegValue> value(RegRoot, const std::string& key, const std::string& name) const override {
    auto it = values.find({key, name});
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  bool set_string(RegRoot, const std::string&, const std::string&, const std::string&) override { return false; }
  bool delete_value(RegRoot, const std::string&, const std::string&) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Whatever command is asked for, the answer is the whole input.
  CommandRunner lspci = [&](const std::vector<std::string>&, double) { return text; };
  auto gpus = finish_gpu_list(gpus_from_lspci(lspci));
  (void)default_gpu(gpus);
  const auto lines = split_lines(text);
  // The first line doubles as the search text, so names from the input are matched against the
  // list built from it.
  if (!lines.empty()) (void)find_gpu(gpus, lines.front());
  for (const auto& g : gpus) (void)model_tokens(g.name);

  InputRegistry reg;
  const std::string cls(GPU_CLASS_KEY);
  // Creates the class key even when the input has no lines. References into a std::map stay valid
  // while the loop adds values.
  auto& subs = reg.keys[cls];
  int k = 0;
  for (const auto& line : lines) {
    char sub[8];
    std::snprintf(sub, sizeof sub, "%04d", k++ % 10000);
    subs.push_back(sub);
    const std::string key = cls + "\\" + sub;
    const auto bar = line.find('|');
    // Without a bar, find gives npos and substr takes the whole line as the name.
    reg.values[{key, "DriverDesc"}] = RegValue{RegValue::String, line.substr(0, bar), 0, {}};
    if (bar != std::string::npos) {
      const std::string rest = line.substr(bar + 1);
      // The text after the bar becomes raw bytes of any length: "Card|ab" stores the two bytes
      // 0x61 and 0x62, not a parsed number.
      RegValue mem{RegValue::Binary, {}, 0, std::vector<std::uint8_t>(rest.begin(), rest.end())};
      reg.values[{key, "HardwareInformation.qwMemorySize"}] = mem;
    }
  }
  auto listed = finish_gpu_list(gpus_from_registry(reg));
  if (!lines.empty()) (void)pick_gpu(registry_gpus(reg), lines.back());
  (void)default_gpu(listed);
  return 0;
}
