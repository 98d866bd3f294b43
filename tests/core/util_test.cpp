#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
  EXPECT_FALSE(parse_number("nan"));
}

TEST(Util, DecodeDropsInvalidUtf8) {
  EXPECT_EQ(utf8_clean("a\xff" "b\xc3\xa9"), "ab\xc3\xa9");
  EXPECT_EQ(utf8_clean("\xc3"), "");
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
  std::string old = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(load_config(), Json::object());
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
  EXPECT_EQ(Regex("[^\\w-]+").replace_all("Loja Central Ltda.", "_"), "Loja_Central_Ltda_");
  EXPECT_EQ(Regex("[^\\w-]+").replace_all("São José", "_"), "São_José");
}
