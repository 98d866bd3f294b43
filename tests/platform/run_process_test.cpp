// Programs run to their end with a time limit: exit code, both outputs,
// and a start that fails.
#include <gtest/gtest.h>

#include <string>

#include "core/util.hpp"
#include "platform/run_process.hpp"

namespace orv {
namespace {

TEST(RunProcess, ExitCodeErrorOutputAndTimeOut) {
  auto r = run_process({"/bin/sh", "-c", "echo saida; echo erro >&2; exit 7"}, 10);
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(trim(r.out), "saida");
  EXPECT_EQ(trim(r.err), "erro");
  // A helper left running with the pipes open does not hold us up.
  auto bg = run_process({"/bin/sh", "-c", "sleep 30 & exit 0"}, 20);
  EXPECT_FALSE(bg.timed_out);
  EXPECT_EQ(bg.code, 0);
  auto slow = run_process({"/bin/sh", "-c", "sleep 30"}, 0.3);
  EXPECT_TRUE(slow.timed_out);
  auto none = run_process({"/nao/existe/programa"}, 5);
  EXPECT_FALSE(none.started);
  EXPECT_NE(none.error.find("não foi possível iniciar"), std::string::npos);
}

}  // namespace
}  // namespace orv
