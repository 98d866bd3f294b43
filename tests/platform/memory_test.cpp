// Free-memory figures of the PC.
#include <gtest/gtest.h>

#include "platform/memory.hpp"

namespace orv {
namespace {

TEST(Meminfo, AvailablePlusSwap) {
  auto m = parse_meminfo(
      "MemTotal:       16303376 kB\n"
      "MemFree:         1203944 kB\n"
      "MemAvailable:    8388608 kB\n"
      "SwapTotal:       2097148 kB\n"
      "SwapFree:        1048576 kB\n");
  EXPECT_EQ(m.phys_mb, 8192);
  EXPECT_EQ(m.host_mb, 9216);
}

TEST(Meminfo, MissingOrBrokenLines) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> phys, host;
  };
  const Case cases[] = {
      {"", std::nullopt, std::nullopt},
      {"MemFree: 100 kB\n", std::nullopt, std::nullopt},           // old kernels: no estimate
      {"MemAvailable: lots\nSwapFree: 0 kB\n", std::nullopt, std::nullopt},
      {"MemAvailable: 2047 kB\n", 1, 1},                           // no swap line: RAM only
      {"MemAvailableX: 999999 kB\nMemAvailable: 1048576 kB", 1024, 1024},  // exact key, no final newline
      {"SwapFree: 1048576 kB\nMemAvailable: 1048576 kB\n", 1024, 2048},
      // Figures no machine has are no reading (and never overflow the sum).
      {"MemAvailable: 9223372036854775807 kB\nSwapFree: 9223372036854775807 kB\n", std::nullopt, std::nullopt},
      {"MemAvailable: 1048576 kB\nSwapFree: 9223372036854775807 kB\n", 1024, 1024},
      {"MemAvailable: -5 kB\n", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto m = parse_meminfo(c.text);
    EXPECT_EQ(m.phys_mb, c.phys) << c.text;
    EXPECT_EQ(m.host_mb, c.host) << c.text;
  }
}

TEST(FreeMemory, ThisMachineAnswersAndProbeDefaultsToIt) {
  auto phys = free_phys_memory_mb();
  auto host = free_host_memory_mb();
  ASSERT_TRUE(phys.has_value());
  ASSERT_TRUE(host.has_value());
  EXPECT_GT(*phys, 0);
  EXPECT_GE(*host + 64, *phys);  // swap only adds (64 MB of slack between two readings)
  MemoryProbe probe;
  EXPECT_TRUE(probe.free_phys_mb().has_value());
  probe.free_phys_mb = [] { return std::optional<std::int64_t>(12); };
  EXPECT_EQ(probe.free_phys_mb(), 12);
}

}  // namespace
}  // namespace orv
