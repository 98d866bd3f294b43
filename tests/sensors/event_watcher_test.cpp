/*
 * Feeds the event watcher scripted logs and checks which entries come back as events, with what
 * text and how grave. In the Linux tests the constructor already reads the log and keeps what it
 * finds as a baseline, so the order of a test's lines matters: an answer set before construction
 * counts as old, one set afterwards is reported by the next call to since. The Windows test swaps
 * the log query and the clock for lambdas that share local variables with the test. The remaining
 * ones cover the line matcher, the text helper and a watcher without a log.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <tuple>

#include "core/regex.hpp"
#include "sensors/event_watcher.hpp"
#include "test_support.hpp"

namespace orv {
namespace {

const std::string XID = "[ 812.1] NVRM: Xid (PCI:0000:01:00): 79, pid=1234, GPU has fallen off the bus.";
const std::string AMD_FAULT = "[ 900.2] amdgpu 0000:03:00.0: amdgpu: [gfxhub0] page fault (src_id:0 ring:24)";
const std::string AMD_RESET = "[ 901.0] amdgpu 0000:03:00.0: amdgpu: GPU RESET begin!";
const std::string I915_HANG = "[ 950.0] i915 0000:00:02.0: [drm] GPU HANG: ecode 12:1:85dffffb";
const std::string UNRELATED = "[ 1.0] usb 1-1: new high-speed USB device number 2";

TEST(EventWatcherLinux, BaselineThenNewLinesOnce) {
  test::ScriptedRunner r;
  // Set before the watcher is built, so that the Xid line becomes part of the baseline.
  r.answers["dmesg"] = UNRELATED + "\n" + XID;
  EventWatcher w(r.runner(), EventLog::linux_kernel);
  EXPECT_TRUE(w.since(0).empty()) << "a line already there is never reported";

  r.answers["dmesg"] = UNRELATED + "\n" + XID + "\n" + I915_HANG + "\n" + AMD_FAULT;
  auto ev = w.since(0);
  // The hang comes first in the log, but "[ 900.2]" sorts before "[ 950.0]", so the page fault is
  // expected first.
  ASSERT_EQ(ev.size(), 2u);
  // In text order, not log order.
  EXPECT_EQ(ev[0].texto, AMD_FAULT);
  EXPECT_EQ(ev[1].texto, I915_HANG);
  for (const auto& e : ev) EXPECT_EQ(e.tipo, "Mensagem do kernel (GPU)");
  EXPECT_FALSE(ev[0].grave) << "a fault without reset or Xid";
  EXPECT_FALSE(ev[1].grave) << "GPU HANG without reset or Xid";

  EXPECT_TRUE(w.since(0).empty()) << "reported once, not again";
}

TEST(EventWatcherLinux, GraveRules) {
  struct Case {
    std::string line;
    bool reported, grave;
  };
  // A reported line is grave when it has "Xid" in exactly that case, or "reset" in any case, which
  // "Resetting" also satisfies. The ring timeout and the failed ring test have neither, so they
  // are reported without being grave.
  const std::vector<Case> cases = {
      {XID, true, true},
      {AMD_RESET, true, true},
      {"[1] amdgpu: ring gfx timeout, signaled seq=1", true, false},
      {"[1] amdgpu 0000:03:00.0: ring sdma0 test failed (-110)", true, false},
      {"[1] i915 0000:00:02.0: Resetting chip for stopped heartbeat", true, true},
      {"[1] nvrm: xid 13 in lower case matches, but only the capitalised word is grave", true, false},
      {"[1] AMDGPU GPU Reset in capitals", true, true},
      {UNRELATED, false, false},
      {"[1] nouveau: fifo: fault", false, false},
  };
  for (const auto& c : cases) {
    test::ScriptedRunner r;
    // Built while dmesg still has no answer, so the baseline is empty and the line set next counts
    // as new.
    EventWatcher w(r.runner(), EventLog::linux_kernel);
    r.answers["dmesg"] = c.line;
    auto ev = w.since(0);
    ASSERT_EQ(ev.size(), c.reported ? 1u : 0u) << c.line;
    if (c.reported) {
      EXPECT_EQ(ev[0].grave, c.grave) << c.line;
    }
  }
}

// The hand-written matcher finds exactly what the pattern finds.
TEST(EventWatcherLinux, LineMatcherAgreesWithThePattern) {
  const Regex rx(LINUX_GPU_RX);
  // Many of these are near misses: a doubled space, a last letter missing, words in the other
  // order or run together. "amdamdgpu" and "i9i915" begin a keyword, break off and begin again, so
  // a matcher that does not go back after a partial match would differ from the pattern. The long
  // lines put the two parts of a match far apart.
  const std::vector<std::string> lines = {
      XID, AMD_FAULT, AMD_RESET, I915_HANG, UNRELATED, "",
      "NVRM: Xi", "nvrm: XID", "NVRM:  Xid", "xid NVRM:",
      "amdgpu", "amdgputimeout", "timeout amdgpu", "AmDgPu TIMEOUT", "amdgpu gpu  reset", "amdgpu gpu reset",
      "amdgpu: GPU RESET", "amdgpufault", "fault amdgpu",
      "amdgpu ring fail", "amdgpu ring  fail", "amdgpu ring x fail", "amdgpu ring x fai", "amdgpu  fail ring ",
      "amdgpu ring ring fail", "amdgpu ring ring  failed", "ring x fail amdgpu", "amdgpuring  fail", "amdgpu RING  FAIL",
      "i915", "i915 GPU HANG", "i915gpu hang", "i915 gpu  hang", "GPU HANG i915", "i915 reset", "reset i915",
      "I915 RESETTING", "amdgpu i915 reset", "i915 amdgpu fault", "amdamdgpu timeout", "i9i915 reset",
      "amdgpu " + std::string(5000, 'x') + " fault", std::string(3000, 'a') + "mdgpu ring " + std::string(10, ' ') + "fail",
  };
  // The pattern's answer is the expected one, so a change to it must be carried over to the
  // matcher. The message is cut to keep the 5000-letter line out of the output.
  for (const auto& line : lines) EXPECT_EQ(kernel_line_matches(line), rx.search(line)) << line.substr(0, 80);
}

TEST(EventWatcherLinux, LongLinesAreCut) {
  test::ScriptedRunner r;
  EventWatcher w(r.runner(), EventLog::linux_kernel);
  const std::string head = "[1] amdgpu: ring gfx timeout ";
  // The first line has its keywords at the start and runs past the limit. The second has them just
  // after 2 * KERNEL_LINE_MAX other characters, so the cut removes them before matching.
  r.answers["dmesg"] = head + std::string(3 * KERNEL_LINE_MAX, 'x') + "\n" + std::string(2 * KERNEL_LINE_MAX, 'y') +
                       " NVRM: Xid 79";
  auto lines = w.kernel_log_lines();
  ASSERT_EQ(lines.size(), 1u) << "a keyword past the cut is not looked for";
  // The kept line is exactly KERNEL_LINE_MAX long, with its beginning intact.
  EXPECT_EQ(*lines.begin(), head + std::string(KERNEL_LINE_MAX - head.size(), 'x'));
}

TEST(EventWatcherLinux, JournalWhenDmesgGivesNothingAndTextCut) {
  test::ScriptedRunner r;
  EventWatcher w(r.runner(), EventLog::linux_kernel);
  // 10 + 400 = 410 characters, more than the 300 an event's text may have.
  std::string longline = "NVRM: Xid " + std::string(400, 'x');
  r.answers["journalctl -k -b --no-pager -q"] = longline;
  auto ev = w.since(0);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].texto.size(), 300u);
  // Two programs for the baseline and two for since: an empty dmesg leads to the journal both
  // times.
  ASSERT_GE(r.calls.size(), 4u);
  EXPECT_EQ(r.calls[0], (std::vector<std::string>{"dmesg"}));
  EXPECT_EQ(r.calls[1], (std::vector<std::string>{"journalctl", "-k", "-b", "--no-pager", "-q"}));
}

TEST(EventWatcherLinux, NoKernelLogMeansNoEvents) {
  test::ScriptedRunner r;
  EventWatcher w(r.runner(), EventLog::linux_kernel);
  EXPECT_TRUE(w.since(0).empty());
  // The runner throws in the constructor's baseline read as well as in since, and neither may let
  // the exception out.
  EventWatcher throwing([](const std::vector<std::string>&, double) -> std::string { throw std::runtime_error("x"); },
                        EventLog::linux_kernel);
  EXPECT_TRUE(throwing.since(0).empty());
}

TEST(EventWatcherLinux, ScriptsOnPath) {
  test::ScratchDir dir;
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The directory goes in front of the old value, so the scripts there are found before the
  // system's own programs.
  setenv("PATH", (std::string(ORV_SENSOR_TOOLS_DIR) + ":" + old_path).c_str(), 1);
  unsetenv("FAKE_DMESG_FILE");  // dmesg refused, as without permission
  test::write_file(dir / "journal", UNRELATED + "\n");
  setenv("FAKE_JOURNAL_FILE", (dir / "journal").c_str(), 1);
  // Built with its defaults, so it runs real processes. The journal file must already hold the old
  // line here, and the reset is written afterwards to count as new.
  EventWatcher w;
  test::write_file(dir / "journal", UNRELATED + "\n" + AMD_RESET + "\n");
  auto ev = w.since(0);
  // Put back before the assertion, which leaves the function on failure and would pass the changed
  // PATH on to later tests.
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_TRUE(ev[0].grave);
  EXPECT_EQ(ev[0].texto, AMD_RESET);
}

TEST(EventWatcherWindows, QueriesAndDescriptions) {
  // The System log as a table: the XPath filter asked for -> descriptions.
  std::map<std::string, std::vector<std::string>> log;
  std::vector<std::tuple<std::string, std::string, int>> asked;
  SystemLogQuery query = [&](const std::string& channel, const std::string& xpath, int max) {
    asked.emplace_back(channel, xpath, max);
    // A filter worded differently from the expected one finds nothing, so a wrong query shows up
    // as a missing event.
    auto it = log.find(xpath);
    return it == log.end() ? std::vector<std::string>() : it->second;
  };
  test::ScriptedRunner r;
  double wall_now = 1'700'000'100.0;
  EventWatcher w(r.runner(), EventLog::windows, [&] { return wall_now; }, query);
  auto filter = [](const std::string& cond) {
    // The window is in milliseconds: since is asked for 100.4567 seconds back, which is 100456
    // whole milliseconds, and the filter reaches 3000 further.
    return "*[System[" + cond + " and TimeCreated[timediff(@SystemTime) <= 103456]]]";
  };
  log[filter("Provider[@Name='Display'] and (EventID=4101)")] = {
      "  O driver de vídeo nvlddmkm parou de responder e se recuperou.\r\n"};
  log[filter("Provider[@Name='nvlddmkm']")] = {"Primeiro erro do nvlddmkm", "", "Segundo erro"};
  // An event without text still happened, so it must be reported with a placeholder.
  log[filter("Provider[@Name='amdkmdag']")] = {"  ", ""};  // events without any text

  const auto ev = w.since(wall_now - 100.4567);
  EXPECT_TRUE(r.calls.empty()) << "no outside program is run";
  // One query for each of the four kinds, including the one that finds nothing.
  ASSERT_EQ(asked.size(), 4u);
  for (const auto& [channel, xpath, max] : asked) {
    EXPECT_EQ(channel, "System");
    EXPECT_EQ(max, 3);
  }
  EXPECT_EQ(std::get<1>(asked[3]), filter("Provider[@Name='Microsoft-Windows-WHEA-Logger']"));
  ASSERT_EQ(ev.size(), 3u) << "the WHEA kind had no event";
  EXPECT_EQ(ev[0].tipo, "TDR (driver de vídeo parou de responder e foi reiniciado)");
  EXPECT_TRUE(ev[0].grave);
  EXPECT_EQ(ev[0].texto, "O driver de vídeo nvlddmkm parou de responder e se recuperou.");
  EXPECT_EQ(ev[1].tipo, "Erro do driver NVIDIA (nvlddmkm)");
  EXPECT_FALSE(ev[1].grave);
  EXPECT_EQ(ev[1].texto, "Primeiro erro do nvlddmkm\nSegundo erro") << "one record per kind, its events in order";
  EXPECT_EQ(ev[2].tipo, "Erro do driver AMD");
  EXPECT_EQ(ev[2].texto, "(sem descrição)");
}

TEST(EventText, DescriptionsTrimmedJoinedAndCutToThreeHundredCharacters) {
  EXPECT_EQ(event_text({"  uma  ", "\n", "duas\r\n"}), "uma\nduas");
  EXPECT_EQ(event_text({}), "(sem descrição)");
  std::string accented(400, 'a');
  // The é takes two bytes. The cut text is 298 letters, the é and one more letter: 300 characters
  // in 301 bytes, so counting bytes would come out one short.
  accented.replace(298, 1, "é");
  const auto t = event_text({accented});
  EXPECT_EQ(t.size(), 301u) << "300 characters, the accented one whole";
  EXPECT_EQ(t.substr(298), "éa");
  // 299 letters and the joining line break make 300 characters, so the cut falls right after the
  // break, which must then be trimmed away.
  EXPECT_EQ(event_text({std::string(299, 'x'), "yz"}), std::string(299, 'x')) << "no line break left at the cut";
}

TEST(EventWatcherOther, EmptyElsewhere) {
  test::ScriptedRunner r;
  EventWatcher w(r.runner(), EventLog::none);
  EXPECT_TRUE(w.since(0).empty());
  EXPECT_TRUE(r.calls.empty());
}

}  // namespace
}  // namespace orv
