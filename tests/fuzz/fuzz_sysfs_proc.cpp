// What the Linux kernel's files say, read by the sensor source and the
// system description: a card's sysfs and hwmon files (written into a
// scratch tree from the input, one file per piece), and /proc/meminfo,
// /proc/cpuinfo and /proc/<pid>/stat texts.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "platform/memory.hpp"
#include "platform/machine_probe.hpp"
#include "sensors/sysfs_source.hpp"

using namespace orv;
namespace fs = std::filesystem;

namespace {
const char* const FILES[] = {
    "device/vendor",           "device/mem_info_vram_total", "device/mem_info_vram_used",
    "device/gpu_busy_percent", "device/hwmon/hwmon0/name",   "device/hwmon/hwmon0/temp1_input",
    "device/hwmon/hwmon0/temp1_label", "device/hwmon/hwmon0/temp2_input", "device/hwmon/hwmon0/temp2_label",
    "device/hwmon/hwmon0/temp3_input", "device/hwmon/hwmon0/temp1_crit",  "device/hwmon/hwmon0/temp2_emergency",
    "device/hwmon/hwmon0/power1_average", "device/hwmon/hwmon0/power1_input", "device/hwmon/hwmon0/freq1_input",
    "device/hwmon/hwmon0/freq2_input", "device/hwmon/hwmon0/pwm1"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parse_meminfo(text);
  (void)parse_meminfo_total(text);
  (void)parse_cpuinfo_model(text);
  (void)parse_cpuinfo_counts(text);
  if (auto st = parse_proc_stat(text)) fuzz::require(st->ppid >= 0, "a negative parent id");

  // The pieces of the input, separated by NUL bytes, are the files' texts;
  // the vendor file names an AMD card unless the input says otherwise.
  // The tree is made once, in memory where the system has such a folder;
  // every input rewrites all of its files.
  static const fs::path root = [] {
    std::error_code shm;
    const fs::path base = fs::is_directory("/dev/shm", shm) ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path r = base / ("orv_fuzz_sysfs_" + std::to_string(::getpid()));
    std::error_code ec;
    fs::create_directories(r / "class" / "drm" / "card0" / "device" / "hwmon" / "hwmon0", ec);
    return r;
  }();
  static const bool cleanup = [] {
    return std::atexit([] {
      std::error_code ec;
      fs::remove_all(root, ec);
    }) == 0;
  }();
  (void)cleanup;
  const fs::path card = root / "class" / "drm" / "card0";
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  for (std::size_t k = 0; k < std::size(FILES); ++k) {
    std::string content = k < pieces.size() ? std::string(pieces[k]) : std::string();
    if (k == 0 && content.empty()) content = "0x1002";
    std::ofstream(card / FILES[k], std::ios::binary) << content;
  }
  CardFacts facts;
  if (auto src = SysfsSource::start(root, facts)) {
    SensorSample v = src->read();
    (void)v;
    if (facts.vram_total_mb) fuzz::require(*facts.vram_total_mb > 0, "a VRAM total that is no size");
  }
  for (const auto& limit : hwmon_thermal_limits(card / "device" / "hwmon" / "hwmon0"))
    fuzz::require(limit.limite >= 30 && limit.limite <= 150, "a thermal limit no card could mean");
  return 0;
}
