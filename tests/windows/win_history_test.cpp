// The shop's history on Windows: the SQLite file and the report folders
// under accented names (file names reach SQLite as UTF-8), a corrupt file
// renamed aside, the verification of the folder.
#include <gtest/gtest.h>

#include <fstream>

#include "core/util.hpp"
#include "report/report_files.hpp"
#include "report/summary.hpp"
#include "history/history.hpp"
#include "win_test_support.hpp"

namespace orv {
namespace {

namespace fs = std::filesystem;

// Reports made here share serial number and card and differ in order number and date, so an
// earlier one can turn up as history of a later one.
Report report_of(const std::string& os, const std::string& data) {
  Report r;
  r.meta.data = data;
  r.meta.os.numero = os;
  r.meta.os.serial = "SN-Ção-1";
  r.meta.gpu_nome = "NVIDIA GeForce RTX 3060";
  TestResult t;
  t.id = "alu";
  t.nome = t.base_nome = "Shader de ALU (seno/cosseno)";
  t.status = ST_PASSOU;
  t.duracao = 20;
  t.fps = FrameRate{2000, 100, 90, 110, 85, 10, 12};
  r.results = {t};
  r.summary = summarize(r.results, {});
  // Order 4471 peaks at 91 and the others at 74, so the two reports also differ in a measured
  // value.
  r.summary.temp_max = os == "4471" ? 91 : 74;
  return r;
}

TEST(WinHistory, AccentedFoldersCorruptFileAsideAndVerification) {
  test::ScratchDir dir("Histórico da Loja");
  // The database path first holds 4096 bytes of 'x', which is no SQLite file: recording has to set
  // it aside, start a new one and still succeed.
  const std::string db = path_utf8(dir.path() / utf8_path("histórico ção.sqlite"));
  { std::ofstream(utf8_path(db), std::ios::binary) << std::string(4096, 'x'); }
  const fs::path first = dir.path() / utf8_path("OS 4471 — João");
  Report a = report_of("4471", "03/12/2026 14:05:00");
  write_reports(a, first);
  const RecordOutcome rec = record_finished_session(first, db);
  ASSERT_TRUE(rec.recorded) << rec.message;
  EXPECT_NE(rec.message.find("estava corrompido e foi guardado como"), std::string::npos) << rec.message;
  int aside = 0;
  for (const auto& e : fs::directory_iterator(dir.path()))
    aside += path_utf8(e.path().filename()).find(".corrompido-") != std::string::npos;
  EXPECT_EQ(aside, 1);

  // A report can be checked by its folder or by the code that recording returned; status 0 is the
  // good result for both.
  EXPECT_EQ(verify_report(path_utf8(first), db).status, 0);
  EXPECT_EQ(verify_report(rec.codigo, db).status, 0);
  Report b = report_of("4520", "15/12/2026 08:30:00");
  // b itself is neither written nor recorded before this call, so the single earlier session found
  // is order 4471.
  attach_history(b, dir.path() / utf8_path("OS 4520"), db);
  ASSERT_TRUE(b.historico);
  ASSERT_EQ(b.historico->anteriores.size(), 1u);
  EXPECT_EQ(b.historico->anteriores[0].os, "4471");
}

}  // namespace
}  // namespace orv
