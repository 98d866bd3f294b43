// The Windows executable end to end: a short real session (OpenGL through
// the system's driver; under Wine, the machine's Mesa) started with a wide
// command line holding accented texts, into a folder named with accents.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/json_io.hpp"
#include "core/session_config_io.hpp"
#include "core/util.hpp"
#include "platform/child_process.hpp"
#include "platform/process.hpp"
#include "win_test_support.hpp"

namespace orv {
namespace {

namespace fs = std::filesystem;

fs::path program() {
  // build/tests/windows/orv_win_test.exe -> build/app/
  return exe_path().parent_path().parent_path().parent_path() / "app" / "orvalen-teste-gpu.exe";
}

TEST(WinSession, ShortSessionWithAccentedClientAndFolder) {
  test::ScratchDir dir("Relatórios Ação");
  const fs::path out = dir.path() / utf8_path("saída nº 1");
  const std::string cliente = "João Conceição — Assistência Técnica";
  ChildSpec launch;
  launch.args = {path_utf8(program()), "--only", "alu", "compute", "vram", "--minutes", "1", "--width", "96",
               "--height", "96", "--no-open", "--allow-software-renderer", "--cliente", cliente,
               "--tecnico", "Zé Ninguém", "--output", path_utf8(out)};
  auto child = ChildProcess::start(launch);
  std::string line, all;
  while (child->read_line(line, nullptr, 600) == ChildProcess::ReadStatus::line) all += line + "\n";
  const auto status = child->wait(60);
  ASSERT_TRUE(status);

  // The accented arguments reach the configuration exactly.
  const fs::path cfg_file = out / "config_execucao.json";
  ASSERT_TRUE(fs::is_regular_file(cfg_file)) << all;
  const SessionConfig cfg = read_session_config(path_utf8(cfg_file));
  EXPECT_EQ(cfg.os.cliente, cliente);
  EXPECT_EQ(cfg.os.tecnico, "Zé Ninguém");
  EXPECT_EQ(cfg.output, path_utf8(out));

  // The session ran and wrote its report folder (approved, failed, or
  // incomplete when a test cannot run under this OpenGL).
  EXPECT_TRUE(*status == 0 || *status == 1 || *status == 3) << "status " << *status << "\n" << all;
  auto results = read_json_file(out / "resultados.json");
  ASSERT_TRUE(results) << all;
  bool html = false;
  for (const auto& e : fs::directory_iterator(out)) html = html || e.path().extension() == ".html";
  EXPECT_TRUE(html) << all;
  EXPECT_TRUE(fs::is_regular_file(out / "sensores_live.csv"));
  const std::string text = dump_json(*results, 2);
  EXPECT_NE(text.find(cliente), std::string::npos) << "the client's name reaches the report's record";
  for (const char* id : {"\"alu\"", "\"compute\"", "\"vram\""}) EXPECT_NE(text.find(id), std::string::npos) << id;
  std::cout << all;
}

}  // namespace
}  // namespace orv
