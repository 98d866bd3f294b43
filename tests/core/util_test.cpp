#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/line_splitter.hpp"
#include "core/regex.hpp"
#include "core/util.hpp"
#include "platform/process.hpp"
#include "platform/run_process.hpp"

#ifndef _WIN32
#include <csignal>
#endif

using namespace orv;
namespace fs = std::filesystem;

TEST(Util, NumParsesNumbersOnly) {
  EXPECT_EQ(parse_number("  12.5 \n"), 12.5);
  EXPECT_EQ(parse_number("1e3"), 1000.0);
  EXPECT_FALSE(parse_number("N/A"));
  EXPECT_FALSE(parse_number(""));
  EXPECT_FALSE(parse_number("12abc"));
  // Refused even though C's strtod would accept it.
  EXPECT_FALSE(parse_number("nan"));
}

// Each maximal ill-formed piece counts once: a stray byte, a sequence cut
// short, and the bytes of an overlong form, a surrogate or a code point past
// U+10FFFF, which UTF-8 never holds.
TEST(Util, InvalidUtf8IsDroppedOrReplaced) {
  const std::string R = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string in, dropped, replaced;
  };
  const std::vector<Case> cases = {
      {"a\xff" "b\xc3\xa9", "ab\xc3\xa9", "a" + R + "b\xc3\xa9"},
      {"\xc3", "", R},
      {"\xe2\x82x", "x", R + "x"},                        // cut short, then ASCII
      {"\xf0\x9f\x98!", "!", R + "!"},                    // a four-byte form cut short
      {"\xc0\xaf", "", R + R},                           // overlong "/"
      {"\xe0\x80\x80", "", R + R + R},                   // overlong NUL
      {"\xed\xa0\x80", "", R + R + R},                   // a UTF-16 surrogate
      {"\xf4\x90\x80\x80", "", R + R + R + R},           // past U+10FFFF
      {"\xf8\x88\x80\x80\x80", "", R + R + R + R + R},  // five-byte form
      {"ok \xf0\x9f\x98\x80 \xe2\x82\xac \xed\x9f\xbf", "ok \xf0\x9f\x98\x80 \xe2\x82\xac \xed\x9f\xbf",
       "ok \xf0\x9f\x98\x80 \xe2\x82\xac \xed\x9f\xbf"},  // valid edges are kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_clean(c.in), c.dropped) << c.in;
    EXPECT_EQ(utf8_replace_invalid(c.in), c.replaced) << c.in;
  }
  EXPECT_EQ(utf8_code_points("\xed\xa0\x80" "a"), (std::u32string{U'\uFFFD', U'\uFFFD', U'\uFFFD', U'a'}));
}

TEST(LineSplitter, LinesAcrossPiecesCrLfAndTheLastLineWithoutBreak) {
  LineSplitter split(100);
  std::vector<std::string> got;
  std::string line;
  for (std::string_view piece : {"um\r", "\ndo", "is\n\ntr", "ês"}) {
    split.feed(piece);
    while (split.next(line)) got.push_back(line);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"um", "dois", ""}));
  EXPECT_TRUE(split.rest(line));
  EXPECT_EQ(line, "três");
  EXPECT_FALSE(split.rest(line));
}

// A line longer than the ceiling is given cut and flagged; what follows its
// line break is whole again. The memory held never passes the ceiling,
// however long the line runs.
TEST(LineSplitter, OverlongLinesAreCutAndFlagged) {
  LineSplitter split(8);
  std::string line;
  bool cut = false;
  split.feed("0123456789");
  EXPECT_FALSE(split.next(line, &cut));
  for (int i = 0; i < 1000; ++i) split.feed(std::string(4096, 'x'));
  EXPECT_LE(split.held(), 8u);
  split.feed("fim\nok\n");
  ASSERT_TRUE(split.next(line, &cut));
  EXPECT_EQ(line, "01234567");
  EXPECT_TRUE(cut);
  ASSERT_TRUE(split.next(line, &cut));
  EXPECT_EQ(line, "ok");
  EXPECT_FALSE(cut);
  split.feed("abcdefghij");
  ASSERT_TRUE(split.rest(line, &cut));
  EXPECT_EQ(line, "abcdefgh");
  EXPECT_TRUE(cut);
}

TEST(Util, LastLineOfDiagnostic) {
  EXPECT_EQ(last_line("Traceback\n  x\nErro final\n\n"), "Erro final");
  EXPECT_EQ(last_line(""), "");
}

TEST(Util, LoggerAppendsAcrossInstances) {
  fs::path dir = fs::temp_directory_path() / ("orv_log_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path p = dir / "eventos.log";
  { Logger a(p); a("primeiro"); }
  { Logger b(p); b("segundo"); }
  auto text = read_text(p).value();
  auto lines = split_lines(text);
  // Two lines mean that the second Logger appended to the file and did not truncate it.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(Regex(R"(^\[\d\d:\d\d:\d\d\] primeiro$)").search(lines[0])) << lines[0];
  EXPECT_TRUE(ends_with(lines[1], "] segundo"));
  EXPECT_THROW(Logger(dir / "no" / "such" / "dir.log"), std::runtime_error);
  fs::remove_all(dir);
}

TEST(Util, BrokenSettingsFileLoadsEmpty) {
  fs::path home = fs::temp_directory_path() / ("orv_home_" + std::to_string(::getpid()));
  fs::create_directories(home / ".orvalen_teste_gpu");
  std::ofstream(home / ".orvalen_teste_gpu" / "config.json") << "{broken";
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  std::string old = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(load_config(), Json::object());
  // Saving must also work over the broken file, so the settings recover by themselves.
  save_config(Json{{"a", "ç"}});
  EXPECT_EQ(load_config()["a"], "ç");
  setenv("HOME", old.c_str(), 1);
  fs::remove_all(home);
}

TEST(RunCmd, FailuresGiveEmptyText) {
  EXPECT_EQ(run_cmd({"echo", "  olá  "}), "olá");
  EXPECT_EQ(run_cmd({"definitely-not-a-program-xyz"}), "");
  EXPECT_EQ(run_cmd({"sh", "-c", "echo parcial; exit 1"}), "");
  EXPECT_EQ(run_cmd({"sleep", "5"}, 0.3), "");
  // No shell: metacharacters reach the program as plain text.
  EXPECT_EQ(run_cmd({"echo", "$(id); ls"}), "$(id); ls");
  // Bytes that are not UTF-8 show as replacement characters, not as nothing.
  EXPECT_EQ(run_cmd({"printf", "Jo\\343o \\377"}), "Jo\xEF\xBF\xBDo \xEF\xBF\xBD");
}

// A command that floods its output can neither hold us until the time-out
// nor fill the memory: what is kept has a ceiling, and the command is ended
// there; one that keeps talking below it is ended at the time-out.
TEST(RunProcessLimits, FloodsAreCutAndTheTimeOutHolds) {
  ProcessLimits small;
  small.max_output = 1 << 20;
  auto flood = run_process({"yes"}, 600, small);
  EXPECT_TRUE(flood.started);
  EXPECT_FALSE(flood.timed_out);
  EXPECT_TRUE(flood.truncated);
  EXPECT_LE(flood.out.size(), small.max_output);
  EXPECT_GT(flood.out.size(), 0u);
  auto chatty = run_process({"/bin/sh", "-c", "while :; do echo a; sleep 0.01; done"}, 0.5, small);
  EXPECT_TRUE(chatty.timed_out);
  EXPECT_FALSE(chatty.truncated);
  // A helper that goes on flooding after the command itself ended is ended
  // too, and what it wrote is cut the same way.
  auto helper = run_process({"/bin/sh", "-c", "yes & exit 0"}, 20, small);
  EXPECT_FALSE(helper.timed_out);
  EXPECT_EQ(helper.code, 0);
  EXPECT_LE(helper.out.size(), small.max_output);
  // Output within the limit is whole.
  auto fine = run_process({"/bin/sh", "-c", "head -c 100000 /dev/zero | tr '\\0' a"}, 20, small);
  EXPECT_FALSE(fine.truncated);
  EXPECT_EQ(fine.out, std::string(100000, 'a'));
}

TEST(RunProcessLimits, MemoryCeiling) {
  const std::vector<std::string> grow = {"/bin/sh", "-c",
                                         "x=$(head -c 200000000 /dev/zero | tr '\\0' a); echo ${#x}"};
  ProcessLimits capped;
  capped.max_memory = 64ull << 20;
  auto r = run_process(grow, 60, capped);
  EXPECT_TRUE(r.started);
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(trim(r.out), "");
  // The same ceiling leaves a modest command alone.
  auto ok = run_process({"/bin/sh", "-c", "x=$(head -c 2000000 /dev/zero | tr '\\0' a); echo ${#x}"}, 60, capped);
  EXPECT_EQ(ok.code, 0);
  EXPECT_EQ(trim(ok.out), "2000000");
}

#ifndef _WIN32
// A process that lets the system reap its children (SIGCHLD ignored, as a
// host program may set it) still gets its command's end: no exit status to
// give, but no wait until the time-out and no time-out reported either.
TEST(RunProcess, ChildReapedByTheSystemEndsTheWait) {
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGCHLD, &ignore, &old);
  const ProcessResult r = run_process({"true"}, 30.0);
  sigaction(SIGCHLD, &old, nullptr);
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.code, -1);
}
#endif

TEST(Regex, UnicodeCaselessMatching) {
  EXPECT_TRUE(Regex("ORDEM DE SERVIÇO").search("ordem de serviço nº 12"));
  EXPECT_TRUE(Regex(R"(\bRTX\b)").search("GeForce rtx 3060"));
  auto g = Regex(R"(N[ºo°]?\s*(\d+))").find("OS Nº 2285");
  ASSERT_TRUE(g);
  EXPECT_EQ((*g)[1].value(), "2285");
  // Each run of other characters becomes a single underscore, so ". " style pairs do not double
  // it; accented letters count as \w and stay, as the next case shows.
  EXPECT_EQ(Regex("[^\\w-]+").replace_all("Loja Central Ltda.", "_"), "Loja_Central_Ltda_");
  EXPECT_EQ(Regex("[^\\w-]+").replace_all("São José", "_"), "São_José");
}
