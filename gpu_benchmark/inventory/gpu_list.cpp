/*
 * Turns adapter names from the Windows registry or the Linux PCI listing into GPU entries, and
 * matches such names against text from elsewhere. Each source function drops virtual adapters and
 * builds its entries through make_gpu_entry, which derives vendor, kind and label from the name;
 * finish_gpu_list then removes duplicates and sorts. Matching by words rests on name_words, which
 * model_tokens and pick_gpu filter further. The only shared state is the constant patterns and
 * word list, built on first use.
 */
#include "inventory/gpu_list.hpp"

#include <algorithm>
#include <cmath>

#include "core/format.hpp"
#include "core/regex.hpp"
#include "core/util.hpp"

namespace orv {

namespace {

const Regex& virtual_rx() {
  static const Regex rx{VIRTUAL_RX};
  return rx;
}

bool only_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// "Radeon RX 7900-XT" gives 7900, radeon, rx and xt. Any other character, including each byte of
// an accented letter, ends a word.
std::set<std::string> name_words(std::string_view text) {
  std::set<std::string> out;
  std::string cur;
  for (char ch : lower_ascii(text)) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
      cur += ch;
    } else if (!cur.empty()) {
      out.insert(std::move(cur));
      // A moved-from string has unspecified content, so it is cleared before the next word.
      cur.clear();
    }
  }
  if (!cur.empty()) out.insert(std::move(cur));
  return out;
}

// "GeForce RTX 4070 Ti" leaves only 4070: the other words have no digit.
std::set<std::string> model_tokens(std::string_view name) {
  std::set<std::string> out;
  for (const auto& w : name_words(name))
    if (w.size() >= 3 && std::any_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; }))
      out.insert(w);
  return out;
}

// The first matching vendor wins. Word boundaries matter for short names: without them "ati" would
// match inside "Intel Corporation" and make it AMD.
std::string gpu_vendor(std::string_view text) {
  static const std::pair<const char*, Regex> vendors[] = {
      {"nvidia", Regex(R"(nvidia|geforce|quadro|\bgtx\b|\brtx\b|tesla)")},
      {"amd", Regex(R"(\bamd\b|radeon|\bati\b|firepro)")},
      {"intel", Regex(R"(intel|\barc\b|\biris\b|\buhd\b)")},
  };
  const std::string low = lower_ascii(text);
  for (const auto& [vendor, rx] : vendors)
    if (rx.search(low)) return vendor;
  return "";
}

bool is_integrated(std::string_view name) {
  static const Regex arc(R"(\barc\b)");
  static const Regex igpu{IGPU_RX};
  static const Regex codename{AMD_APU_CODENAME_RX};
  const std::string v = gpu_vendor(name);
  // Intel counts as integrated unless the word "arc" appears; AMD needs a matching pattern, and
  // any other vendor counts as dedicated.
  if (v == "intel") return !arc.search(name);
  if (v == "amd") return igpu.search(name) || codename.search(name);
  return false;
}

std::string gpu_label(const std::string& name, std::optional<std::int64_t> vram_mb, bool integrated) {
  std::string label = name;
  if (vram_mb && *vram_mb >= 1024) {
    // 8176 MB is 7.98 and shows as 8 GB; an exact half goes to the even number, so 2560 MB shows
    // as 2 GB. Below 1024 the figure stays in MB, and zero or unknown shows no size.
    label += " · " + std::to_string(static_cast<long long>(round_half_even(static_cast<double>(*vram_mb) / 1024.0))) +
             " GB";
  } else if (vram_mb && *vram_mb > 0) {
    label += " · " + std::to_string(*vram_mb) + " MB";
  }
  label += integrated ? " · integrada" : " · dedicada";
  return label;
}

GpuEntry make_gpu_entry(const std::string& name, std::optional<std::int64_t> vram_mb, const std::string& pnp) {
  GpuEntry g;
  g.name = name;
  g.vendor = gpu_vendor(name);
  g.integrated = is_integrated(name);
  g.vram_mb = vram_mb;
  g.pnp = pnp;
  g.label = gpu_label(name, vram_mb, g.integrated);
  return g;
}

std::vector<RegistryAdapter> registry_gpus(const Registry& reg) {
  std::vector<RegistryAdapter> out;
  const std::string cls(GPU_CLASS_KEY);
  auto keys = reg.subkeys(RegRoot::LocalMachine, cls);
  if (!keys) return out;
  for (const auto& sub : *keys) {
    // The class key can also hold subkeys that are not adapters, such as "Properties".
    if (!only_digits(sub)) continue;
    const std::string key = cls + "\\" + sub;
    auto desc = reg.value(RegRoot::LocalMachine, key, "DriverDesc");
    if (!desc || desc->kind != RegValue::String) continue;
    // The 64-bit size: the adapter-memory figure WMI reports stops at 4 GB.
    std::uint64_t size = 0;
    if (auto mem = reg.value(RegRoot::LocalMachine, key, "HardwareInformation.qwMemorySize")) {
      if (mem->kind == RegValue::Number) {
        size = mem->number;
      } else if (mem->kind == RegValue::Binary) {
        // The bytes are little-endian: 00 00 00 00 02 00 00 00 gives 2 << 32, or 8192 MB. The cast
        // before the shift is needed because a byte promoted to int cannot be shifted by 32 or
        // more.
        for (std::size_t i = 0; i < 8 && i < mem->bytes.size(); ++i)
          size |= static_cast<std::uint64_t>(mem->bytes[i]) << (8 * i);
      }
    }
    RegistryAdapter a;
    a.name = desc->text;
    // A size of zero means unknown and leaves vram_mb empty, so pick_gpu passes over the adapter.
    if (size) a.vram_mb = static_cast<std::int64_t>(size / 1048576u);
    out.push_back(std::move(a));
  }
  return out;
}

// Virtual adapters are dropped here, not in registry_gpus, whose callers still see them.
std::vector<GpuEntry> gpus_from_registry(const Registry& reg) {
  std::vector<GpuEntry> out;
  for (const auto& a : registry_gpus(reg))
    if (!virtual_rx().search(a.name)) out.push_back(make_gpu_entry(a.name, a.vram_mb));
  return out;
}

std::vector<GpuEntry> gpus_from_lspci(const CommandRunner& runner) {
  static const Regex rev(R"(\s*\(rev [0-9a-f]+\))");
  std::vector<GpuEntry> out;
  std::string text;
  try {
    text = runner({"sh", "-c", "lspci | grep -Ei 'vga|3d|display'"}, 8.0);
  } catch (...) {
    return out;
  }
  for (const auto& line : split_lines(text)) {
    // The colons in a PCI address have no space after them, so the first ": " ends the device
    // class: "01:00.0 VGA compatible controller: X (rev a1)" becomes "X".
    auto pos = line.find(": ");
    std::string name = pos == std::string::npos ? line : line.substr(pos + 2);
    name = trim(rev.replace_all(name, ""));
    if (!name.empty() && !virtual_rx().search(name)) out.push_back(make_gpu_entry(name, std::nullopt));
  }
  return out;
}

// Both sources above leave pnp empty, so for their entries the name alone decides what is a
// duplicate.
std::vector<GpuEntry> finish_gpu_list(std::vector<GpuEntry> gpus) {
  std::vector<GpuEntry> out;
  for (auto& g : gpus)
    if (std::none_of(out.begin(), out.end(), [&](const GpuEntry& o) { return o.name == g.name && o.pnp == g.pnp; }))
      out.push_back(std::move(g));
  std::stable_sort(out.begin(), out.end(), [](const GpuEntry& a, const GpuEntry& b) {
    if (a.integrated != b.integrated) return !a.integrated;
    // Unknown VRAM sorts as 0, last within its kind; ties keep the source's order.
    return a.vram_mb.value_or(0) > b.vram_mb.value_or(0);
  });
  return out;
}

std::optional<GpuEntry> default_gpu(const std::vector<GpuEntry>& gpus) {
  for (const auto& g : gpus)
    if (!g.integrated) return g;
  if (!gpus.empty()) return gpus.front();
  return std::nullopt;
}

std::optional<GpuEntry> find_gpu(const std::vector<GpuEntry>& gpus, std::string_view text) {
  // Unicode-aware case folding, so "rádeon" finds "RÁDEON" too.
  const std::string needle = trim(text);
  if (needle.empty()) return std::nullopt;
  std::string quoted;
  // Special characters are escaped so that "radeon(tm)" is searched as literal text.
  for (char c : needle) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) quoted += '\\';
    quoted += c;
  }
  try {
    Regex rx(quoted);
    for (const auto& g : gpus)
      if (rx.search(g.name)) return g;
  } catch (...) {
  }
  return std::nullopt;
}

std::optional<RegistryAdapter> pick_gpu(const std::vector<RegistryAdapter>& gpus, std::string_view hint) {
  std::vector<const RegistryAdapter*> sized;
  for (const auto& a : gpus)
    if (a.vram_mb && *a.vram_mb != 0) sized.push_back(&a);
  if (sized.empty()) return std::nullopt;
  // Words too common to tell cards apart; counted, they would let "AMD Radeon Graphics" match any
  // Radeon.
  static const std::set<std::string> ignored = {"amd", "radeon", "graphics", "series", "the"};
  std::set<std::string> tokens;
  for (const auto& w : name_words(hint))
    if (w.size() > 1 && !ignored.count(w)) tokens.insert(w);
  if (!tokens.empty()) {
    const RegistryAdapter* best = nullptr;
    std::size_t best_n = 0;
    for (const auto* a : sized) {
      std::size_t n = 0;
      // One point per shared word: for the hint "Radeon RX 7900 XTX", a 7900 XTX scores 3 (rx,
      // 7900, xtx) and an RX 6600 scores 1. On a tie the earlier adapter stays.
      for (const auto& w : name_words(a->name)) n += tokens.count(w);
      if (!best || n > best_n) {
        best = a;
        best_n = n;
      }
    }
    // With no word in common the hint says nothing, and the largest memory decides.
    if (best_n > 0) return *best;
  }
  const RegistryAdapter* big = sized.front();
  for (const auto* a : sized)
    if (*a->vram_mb > *big->vram_mb) big = a;
  return *big;
}

}  // namespace orv
