// Child processes of the console: their merged output read line by line,
// their input, and the tree of processes they leave behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "platform/child_process.hpp"

namespace orv {
namespace {

TEST(ChildProcess, MergedOutputInputAndLastLineWithoutBreak) {
  // The shell runs both echoes in turn, so reading "um" before "dois" shows that the two outputs
  // share one ordered stream.
  auto child = ChildProcess::start({{"/bin/sh", "-c", "echo um; echo dois >&2; read x; printf \"eco:$x\"; exit 3"}, {}});
  std::string line;
  ASSERT_EQ(child->read_line(line), ChildProcess::ReadStatus::line);
  EXPECT_EQ(line, "um");
  ASSERT_EQ(child->read_line(line), ChildProcess::ReadStatus::line);
  EXPECT_EQ(line, "dois");
  // The line break ends the shell's `read x`. The reply has none, so the text left at end of
  // output must still arrive as a line before eof.
  EXPECT_TRUE(child->write("olá\n"));
  ASSERT_EQ(child->read_line(line), ChildProcess::ReadStatus::line);
  EXPECT_EQ(line, "eco:olá");
  EXPECT_EQ(child->read_line(line), ChildProcess::ReadStatus::eof);
  EXPECT_EQ(child->wait(), 3);
  EXPECT_FALSE(child->write("late\n"));
}

TEST(ChildProcess, EnvironmentInterruptAndTimeout) {
  auto child = ChildProcess::start({{"/bin/sh", "-c", "echo \"$ORV_X\"; sleep 30"}, {{"ORV_X", "valor"}}});
  std::string line;
  ASSERT_EQ(child->read_line(line), ChildProcess::ReadStatus::line);
  EXPECT_EQ(line, "valor");
  EXPECT_EQ(child->read_line(line, nullptr, 0.05), ChildProcess::ReadStatus::timeout);
  // Already set before the call, the flag must end a read that has no time limit while the shell
  // sleeps silently.
  std::atomic<bool> flag{true};
  EXPECT_EQ(child->read_line(line, &flag), ChildProcess::ReadStatus::interrupted);
  // A zero limit only polls: the result is empty while the shell runs. After the kill it holds a
  // value, whatever the exit code.
  EXPECT_FALSE(child->wait(0));
  child->kill();
  EXPECT_TRUE(child->wait(10));
}

TEST(ChildProcess, AnOverlongLineIsCutAndTheNextOneIsWhole) {
  auto child = ChildProcess::start(
      {{"/bin/sh", "-c", "head -c 5000000 /dev/zero | tr '\\0' a; echo; echo seguinte"}, {}});
  std::string line;
  ASSERT_EQ(child->read_line(line, nullptr, 60), ChildProcess::ReadStatus::line);
  // The 5000000 letters are cut to the limit and the excess is dropped up to the line break, so
  // the next read starts at "seguinte".
  EXPECT_EQ(line, std::string(MAX_CHILD_LINE_BYTES, 'a'));
  ASSERT_EQ(child->read_line(line, nullptr, 60), ChildProcess::ReadStatus::line);
  EXPECT_EQ(line, "seguinte");
  EXPECT_EQ(child->read_line(line, nullptr, 60), ChildProcess::ReadStatus::eof);
  EXPECT_EQ(child->wait(10), 0);
}

TEST(ProcessTree, DescendantsAreFoundAndKilled) {
  // A shell whose grandchild would outlive it.
  auto child = ChildProcess::start({{"/bin/sh", "-c", "sh -c 'sleep 60 & echo $!; wait' & wait"}, {}});
  std::string line;
  ASSERT_EQ(child->read_line(line), ChildProcess::ReadStatus::line);
  int grandchild = std::stoi(line);
  // List the tree while the shells still live: once a parent dies, its children get another parent
  // and the link to them is lost.
  auto tree = process_descendants(child->pid());
  EXPECT_NE(std::find(tree.begin(), tree.end(), grandchild), tree.end());
  EXPECT_TRUE(process_alive(grandchild));
  // The shell itself is added so that one call ends the whole tree.
  tree.push_back(child->pid());
  EXPECT_TRUE(kill_pids(tree, 10));
  EXPECT_FALSE(process_alive(grandchild));
  EXPECT_TRUE(child->wait(10));
}

}  // namespace
}  // namespace orv
