/*
 * Finds supported cards in a sysfs tree and turns their small text files into readings in °C, W,
 * MHz, MB and percent. SysfsSource::start picks one entry of sysfs_cards, fills the caller's
 * CardFacts with the memory total, thermal limits and PCI ids, and returns a source bound to that
 * card's folders. Each read() then opens the files again. Numbers pass through read_num, so an
 * absent or unparsable file leaves its own column unset while the others are still filled.
 */
#include "sensors/sysfs_source.hpp"
#include "core/checked_int.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/util.hpp"

namespace fs = std::filesystem;

namespace orv {

namespace {
std::optional<double> read_num(const fs::path& p) {
  auto text = read_text(p);
  return text ? parse_number(*text) : std::nullopt;
}

// The sensor a hwmon temperature channel measures, by its label.
SensorColumn temp_column(const std::string& label) {
  // The search is case-sensitive, so callers lower-case the label first. Whatever names neither
  // sensor, such as "edge" or an empty label, counts as the plain temperature.
  return label.find("junction") != std::string::npos ? SensorColumn::hotspot
         : label.find("mem") != std::string::npos    ? SensorColumn::mtemp
                                                     : SensorColumn::temp;
}

// A limit file in millidegrees; nothing for values no card could mean
// (drivers write 0 or all-ones words for "not set").
std::optional<double> limit_celsius(const fs::path& p) {
  auto v = read_num(p);
  if (!v) return std::nullopt;
  double c = *v / 1000.0;
  // Both ends are accepted: 150000 gives 150 and is kept, while 0 gives 0 and is dropped.
  if (c < 30 || c > 150) return std::nullopt;
  return c;
}
}  // namespace

std::vector<DriverThermalLimit> hwmon_thermal_limits(const fs::path& hwmon) {
  std::vector<DriverThermalLimit> out;
  std::string driver = trim(read_text(hwmon / "name").value_or(""));
  for (int i = 1; i <= 8; ++i) {
    const std::string ch = fmt::format("temp{}", i);
    std::string label = trim(read_text(hwmon / (ch + "_label")).value_or(""));
    const std::string key(column_key(temp_column(lower_ascii(label))));
    bool taken = false;
    // A sensor is taken only once a limit was stored for it, so a channel without a usable limit
    // leaves the place to a later channel of the same kind. Channels that do not exist drop out
    // the same way.
    for (const auto& l : out) taken = taken || l.key == key;
    if (taken) continue;
    // The critical point is where the card protects itself; the emergency
    // point (shutdown) only when no critical one is stated.
    std::string file = ch + "_crit";
    auto c = limit_celsius(hwmon / file);
    if (!c) {
      file = ch + "_emergency";
      c = limit_celsius(hwmon / file);
    }
    if (!c) continue;
    // Driver "amdgpu" with label "junction" on channel 2 gives "hwmon amdgpu, temp2_crit
    // (junction)".
    std::string origem = "hwmon" + (driver.empty() ? std::string() : " " + driver) + ", " + file +
                         (label.empty() ? std::string() : " (" + label + ")");
    out.push_back({key, *c, origem});
  }
  return out;
}

fs::path default_sysfs_root() {
#ifdef __linux__
  return "/sys";
#else
  return {};
#endif
}

std::vector<SysfsCard> sysfs_cards(const fs::path& root) {
  std::vector<SysfsCard> out;
  if (root.empty()) return out;
  std::error_code ec;
  fs::path drm = root / "class" / "drm";
  std::vector<std::string> names;
  // The error_code forms keep a missing or unreadable folder from throwing: the loop ends and the
  // names found so far are used.
  for (fs::directory_iterator it(drm, ec), end; !ec && it != end; it.increment(ec)) {
    std::string n = it->path().filename().string();
    // card0 .. card9 only: connectors ("card0-DP-1") and render nodes are
    // not cards.
    if (n.size() == 5 && n.compare(0, 4, "card") == 0 && n[4] >= '0' && n[4] <= '9') names.push_back(n);
  }
  // Directory order is unspecified; sorting keeps a card's index the same between runs. With a
  // single digit, text order is also numeric order.
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    fs::path dev = drm / n / "device";
    auto vendor = read_text(dev / "vendor");
    // Skipped cards take no index: if card0 has another vendor and card1 is AMD, card1 is entry 0
    // of the result.
    if (!vendor || (*vendor != "0x1002" && *vendor != "0x8086")) continue;
    SysfsCard card{dev, std::nullopt};
    std::vector<std::string> mons;
    std::error_code ec2;
    for (fs::directory_iterator it(dev / "hwmon", ec2), end; !ec2 && it != end; it.increment(ec2)) {
      std::string m = it->path().filename().string();
      if (m.compare(0, 5, "hwmon") == 0) mons.push_back(m);
    }
    std::sort(mons.begin(), mons.end());
    if (!mons.empty()) card.hwmon = dev / "hwmon" / mons.front();
    out.push_back(std::move(card));
  }
  return out;
}

std::unique_ptr<SysfsSource> SysfsSource::start(const fs::path& root, CardFacts& facts) {
  try {
    auto cards = sysfs_cards(root);
    if (cards.empty()) return nullptr;
    // A negative index means the first card. With two cards, index 5 becomes 1.
    std::size_t i = facts.gpu_index < 0 ? 0 : static_cast<std::size_t>(facts.gpu_index);
    if (i >= cards.size()) i = cards.size() - 1;
    auto src = std::make_unique<SysfsSource>(cards[i]);
    // A total that is no whole count of megabytes (NaN, 1e300, negative) is
    // no reading.
    auto total = read_num(src->card_.dev / "mem_info_vram_total");
    // 8589934592 bytes become 8192 MB; a fraction of a megabyte is rounded down.
    auto whole_mb = total ? checked_int<std::int64_t>(std::floor(*total / 1048576.0)) : std::nullopt;
    if (whole_mb && *whole_mb > 0) {
      auto mb = *whole_mb;
      facts.vram_total_mb = mb;
      facts.static_info["VRAM total"] = fmt::format("{} MB", mb);
    }
    if (src->card_.hwmon) facts.thermal_limits = hwmon_thermal_limits(*src->card_.hwmon);
    auto id = [&](const char* file) -> unsigned {
      auto t = read_text(src->card_.dev / file);
      if (!t) return 0;
      try {
        // Base 16 accepts the "0x" prefix, so "0x1002" parses as is. Text that is no hex number
        // throws and becomes 0, which the caller below treats as unknown.
        return static_cast<unsigned>(std::stoul(*t, nullptr, 16) & 0xFFFF);
      } catch (...) {
        return 0;
      }
    };
    if (unsigned vendor = id("vendor"), device = id("device"); vendor && device)
      facts.static_info["IDs PCI"] = pci_ids_text(vendor, device, id("subsystem_vendor"), id("subsystem_device"));
    return src;
  } catch (...) {
    // Facts written before the exception stay in the caller's CardFacts, even though no source is
    // returned.
    return nullptr;
  }
}

SensorSample SysfsSource::read() {
  SensorSample out;
  try {
    if (card_.hwmon) {
      const fs::path& h = *card_.hwmon;
      for (int i = 1; i <= 3; ++i) {
        auto v = read_num(h / fmt::format("temp{}_input", i));
        if (!v) continue;
        const SensorColumn c = temp_column(lower_ascii(read_text(h / fmt::format("temp{}_label", i)).value_or("")));
        // The edge temperature is the first unlabelled or edge input; the
        // junction and memory inputs are unique, so the last one found stands.
        if (c == SensorColumn::temp && out[c]) continue;
        out[c] = *v / 1000.0;
      }
      auto p = read_num(h / "power1_average");
      // An average of zero counts as no reading. The second read replaces it even when
      // power1_input is missing, and power then stays unset instead of showing 0 W.
      if (!p || *p == 0) p = read_num(h / "power1_input");
      if (p) out[SensorColumn::power] = *p / 1000000.0;
      // Hz to MHz: 2400000000 gives 2400. A clock of zero is left unset.
      if (auto f = read_num(h / "freq1_input"); f && *f != 0) out[SensorColumn::clock] = *f / 1000000.0;
      if (auto f = read_num(h / "freq2_input"); f && *f != 0) out[SensorColumn::mclock] = *f / 1000000.0;
      // The duty value runs from 0 to 255, so 128 shows as about 50.2 percent.
      if (auto pwm = read_num(h / "pwm1")) out[SensorColumn::fan] = *pwm / 255.0 * 100.0;
    }
    out[SensorColumn::util] = read_num(card_.dev / "gpu_busy_percent");
    if (auto used = read_num(card_.dev / "mem_info_vram_used")) out[SensorColumn::mem_mb] = *used / 1048576.0;
  } catch (...) {
  }
  // Readings taken before an exception are still returned.
  return out;
}

}  // namespace orv
