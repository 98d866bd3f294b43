// What the machine says about itself, read from the Linux files' texts.
#include <gtest/gtest.h>

#include "platform/machine_probe.hpp"

namespace orv {
namespace {

TEST(SystemInfoParsers, CpuinfoAndMeminfo) {
  const char* cpuinfo =
      "processor\t: 0\nmodel name\t: Intel(R) Core(TM) i5-8400 CPU @ 2.80GHz\nphysical id\t: 0\ncore id\t\t: 0\n\n"
      "processor\t: 1\nmodel name\t: Intel(R) Core(TM) i5-8400 CPU @ 2.80GHz\nphysical id\t: 0\ncore id\t\t: 0\n\n"
      "processor\t: 2\nmodel name\t: other\nphysical id\t: 0\ncore id\t\t: 1\n";
  EXPECT_EQ(parse_cpuinfo_model(cpuinfo), "Intel(R) Core(TM) i5-8400 CPU @ 2.80GHz");
  auto c = parse_cpuinfo_counts(cpuinfo);
  EXPECT_EQ(c.logical, 3);
  EXPECT_EQ(c.physical, 2);
  // ARM boards list processors without core ids: the physical count is unknown.
  auto arm = parse_cpuinfo_counts("processor : 0\nBogoMIPS : 48\n\nprocessor : 1\nBogoMIPS : 48\n");
  EXPECT_EQ(arm.logical, 2);
  EXPECT_FALSE(arm.physical);
  EXPECT_EQ(parse_cpuinfo_model("processor : 0\n"), "");

  EXPECT_EQ(parse_meminfo_total("MemTotal:       16646144 kB\nMemFree: 1 kB\n"), 16646144ull * 1024);
  EXPECT_FALSE(parse_meminfo_total("MemFree: 1 kB\n"));
  EXPECT_FALSE(parse_meminfo_total("MemTotal: lots\n"));
  EXPECT_FALSE(parse_meminfo_total("MemTotal: 1e300 kB\n"));
  EXPECT_FALSE(parse_meminfo_total("MemTotal: 99999999999999999999 kB\n"));

  // The process tree's reading of /proc/<pid>/stat: the name in parentheses
  // may hold blanks and parentheses itself.
  auto st = parse_proc_stat("4242 (orvalen (teste) gpu) S 4000 4242 4000");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->state, 'S');
  EXPECT_EQ(st->ppid, 4000);
  for (const char* bad : {"", "4242 orvalen S 1", "1 (x)", "1 (x) S", "1 (x) S -4", "1 (x) S 99999999999999999999"})
    EXPECT_FALSE(parse_proc_stat(bad)) << bad;
}

}  // namespace
}  // namespace orv
