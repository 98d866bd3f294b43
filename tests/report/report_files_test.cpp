/*
 * Checks what report writing leaves on disk: the dialect and columns of the CSV files, the JSON
 * record, the page's file name, and whether an old set of files survives a failed write. A typical
 * test takes tech_report() from the fixtures, bends it, passes it to write_reports() or to
 * finish_report() followed by write_report_files(), and reads the bytes back. For the disk-order
 * test, the fsync, fdatasync and rename defined here append to the list behind io_calls while that
 * pointer is set, with io_mu guarding both. Scratch folders are removed by destructors, so a
 * failed assertion cleans up too.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>

#include "core/json_io.hpp"
#include "core/util.hpp"
#include "report/findings.hpp"
#include "report/report_files.hpp"
#include "report/verification_code.hpp"
#include "report_fixtures.hpp"

using namespace orv;
using namespace orv::testing;
namespace fs = std::filesystem;

namespace {
// The file-system calls that make a write durable, as this program makes
// them: the test program's own fsync and rename stand in front of the C
// library's (and hand over to them), and note each call while a test
// listens.
std::mutex io_mu;
// Borrowed pointer to a vector owned by the listening test; null means nobody listens. It must be
// null again before that vector goes out of scope, or a later sync would write through a dangling
// pointer.
std::vector<std::string>* io_calls = nullptr;

// Finds the path behind a descriptor through its link in /proc, since fsync gets only a number.
// The kernel reports a resolved path, so symlinks in the folder's name are already gone. readlink
// adds no terminating zero, hence the string is built from the returned length.
std::string fd_path(int fd) {
  char buf[4096];
  ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "?";
}
void note_io(const std::string& call) {
  std::lock_guard lk(io_mu);
  if (io_calls) io_calls->push_back(call);
}
}  // namespace

// A C-linkage definition in the executable is found before the C library's, so calls bound at load
// time land here. RTLD_NEXT asks for the next definition after this one; looking the name up the
// default way would find this function again and recurse. The static makes the lookup happen once.
extern "C" int fsync(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  note_io("sync " + fd_path(fd));
  return real(fd);
}
// Noted with the same "sync" word as fsync, so the order test accepts either call as forcing a
// file to disk.
extern "C" int fdatasync(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
  note_io("sync " + fd_path(fd));
  return real(fd);
}
// Notes the target exactly as the caller spelled it, unlike the resolved paths of the sync notes.
// The note comes before the real call, so a rename that fails is listed as well.
extern "C" int rename(const char* from, const char* to) {
  static auto real = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
  note_io(std::string("rename ") + to);
  return real(from, to);
}

namespace {
// A scratch folder whose name carries the process id, so test processes running side by side do
// not collide. The constructor only clears the path and does not create it: some tests need the
// writer to make the folder, and the others create it themselves.
struct TempDir {
  fs::path dir;
  explicit TempDir(const std::string& tag) {
    dir = fs::temp_directory_path() / ("orv_files_" + tag + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
  }
  // Owner rights come back first, because a folder left read-only by a test would refuse to have
  // its entries deleted. The error_code overloads keep file-system errors from being thrown out of
  // the destructor.
  ~TempDir() {
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, ec);
    fs::remove_all(dir, ec);
  }
};
// Cuts at CR LF only, so a lone CR or LF stays inside its record. For "a\r\nb\r\n" the cuts are at
// 1 and 4, start ends at 6, the size, and two records come back. Any text after the last CR LF
// leaves start short of the size and fails the check.
std::vector<std::string> split_crlf(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (auto p = s.find("\r\n"); p != std::string::npos; p = s.find("\r\n", start)) {
    out.push_back(s.substr(start, p - start));
    start = p + 2;
  }
  EXPECT_EQ(start, s.size()) << "last record not ended by CR LF";
  return out;
}
const char* const BOM = "\xEF\xBB\xBF";
}  // namespace

TEST(CsvDialect, MinimalQuoting) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Quotes appear only around a field holding the separator, a quote, CR or LF, and inner quotes
  // are doubled. A comma needs none, because the separator is the semicolon.
  for (const Case& c : {Case{"simples", "simples"}, Case{"a;b", "\"a;b\""}, Case{"diz \"oi\"", "\"diz \"\"oi\"\"\""},
                        Case{"l1\nl2", "\"l1\nl2\""}, Case{"cr\r", "\"cr\r\""}, Case{"", ""}, Case{"vírgula, ok", "vírgula, ok"}})
    EXPECT_EQ(csv_field(c.in), c.out);
  EXPECT_EQ(csv_row({"a", "b;c", ""}), "a;\"b;c\";\r\n");
}

TEST(ResultsCsv, RowsAndColumnFormats) {
  Report r = tech_report();
  // The second result loses its optional parts, which must give empty fields and not zeros: ten
  // measured columns and two verification columns stay blank between the duration and the
  // warnings.
  r.results[1].fps.reset();
  r.results[1].sensors.reset();
  r.results[1].verificacao.reset();
  r.results[1].warnings = {"A", "B; C"};
  // Of a multi-line error only the last non-blank line, trimmed, may reach the CSV: here "Mensagem
  // final".
  r.results[1].erro = "  Traceback\n  linha 2\nMensagem final  \n";
  r.results[1].info = std::vector<std::string>{"nota"};
  auto rows = split_crlf(results_csv(r));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].substr(0, 3), BOM);
  EXPECT_EQ(rows[0].substr(3),
            "teste;status;duracao_s;fps_medio;fps_min;fps_max;fps_1pct_low;temp_min;temp_media;temp_max;"
            "clock_medio_mhz;potencia_media_w;uso_gpu_medio;verificacoes;erros_verificacao;alertas;observacoes;erro");
  EXPECT_EQ(rows[1], "Geometria;PASSOU;60.00;60.50;55.10;65.20;50.30;50.0;60.0;70.0;1800;150.5;97;12;0;;;");
  // The two warnings are joined with " | ", and the semicolon inside the second one forces quotes
  // around the whole field.
  EXPECT_EQ(rows[2], "Compute FP32;PASSOU;60.00;;;;;;;;;;;;;\"A | B; C\";nota;Mensagem final");
}

TEST(SensorsCsv, EmptyFieldsForMissingValues) {
  Report r = tech_report();
  SensorSample s;
  s.t = 1.005;
  s[SensorColumn::temp] = 61.25;
  r.samples = {s};
  auto rows = split_crlf(sensors_csv(r));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], std::string(BOM) +
                         "t_s;temp_c;hotspot_c;temp_mem_c;uso_pct;vram_mb;clock_mhz;clock_mem_mhz;potencia_w;"
                         "ventoinha_pct");
  // Both values show how rounding falls: the double nearest 1.005 lies just below it and prints as
  // 1.00, while 61.25 is an exact tie and goes to the even digit, 61.2. The eight absent readings
  // still keep their separators, so the row has ten fields like the header.
  EXPECT_EQ(rows[1], "1.00;61.2;;;;;;;;");
}

TEST(WriteReports, WritesTheFourFilesAndRaisesTheVerdict) {
  TempHome home("files_write");
  TempDir d("write");
  Report r = tech_report();
  // tech_report() has already summarised the samples without this column, so the expected verdict
  // can only come from write_reports() deciding again and storing the result in r.
  for (auto& s : r.samples) s[SensorColumn::mtemp] = 90;  // orange memory range
  // A NaN point checks that the record keeps it as a bare NaN token, which parse_json() must
  // accept further down.
  r.results[0].series = {{0, 1}, {1, std::numeric_limits<double>::quiet_NaN()}};
  fs::path html = write_reports(r, d.dir / "sub" / "pasta");
  EXPECT_EQ(html, d.dir / "sub" / "pasta" / "2285_Loja_Central.html");
  EXPECT_EQ(r.summary.veredito, V_APROVADO_OBS);
  std::string h = read_file(html);
  EXPECT_NE(h.substr(0, 3), BOM);
  EXPECT_NE(h.find("APROVADO COM OBSERVAÇÕES"), std::string::npos);

  std::string js = read_file(html.parent_path() / "resultados.json");
  EXPECT_NE(js.substr(0, 3), BOM);
  EXPECT_EQ(js.find('\n'), std::string::npos);
  EXPECT_EQ(js.rfind("{\"meta\": {\"data\": \"15/12/2026 08:30:00\", ", 0), 0u);
  EXPECT_NE(js.find("\"series\": [[0.0, 1.0], [1.0, NaN]]"), std::string::npos);
  EXPECT_NE(js.find("\"Duração solicitada\": \"10min\""), std::string::npos);  // UTF-8 kept as is
  EXPECT_NE(js.find("\"veredito\": \"APROVADO COM OBSERVAÇÕES\""), std::string::npos);
  Json back = parse_json(js);
  std::vector<std::string> keys;
  for (auto it = back.begin(); it != back.end(); ++it) keys.push_back(it.key());
  // The order is not alphabetical, so this also pins that the parsed object keeps the keys in the
  // order of the file.
  EXPECT_EQ(keys, (std::vector<std::string>{"meta", "system", "results", "samples", "summary"}));
  EXPECT_EQ(back["summary"]["termico"]["status"], "warn");
  EXPECT_TRUE(back["summary"]["alertas_gpu"].is_array());
  Report reread;
  from_json(back, reread);
  EXPECT_EQ(reread.results.size(), 2u);

  EXPECT_EQ(read_file(html.parent_path() / "resultados.csv").substr(0, 3), BOM);
  EXPECT_EQ(read_file(html.parent_path() / "sensores.csv").substr(0, 3), BOM);

  // A second call replaces the set: same four files, new contents, no
  // leftovers of the atomic writes.
  r.meta.arquivo = "";
  r.results.pop_back();
  fs::path html2 = write_reports(r, html.parent_path());
  EXPECT_EQ(html2.filename(), "relatorio.html");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(html.parent_path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // Five names, because the new base gives the page a new name and the page of the first call
  // stays beside it; the other three were replaced in place.
  EXPECT_EQ(names, (std::vector<std::string>{"2285_Loja_Central.html", "relatorio.html", "resultados.csv",
                                             "resultados.json", "sensores.csv"}));
  // The header plus the single result left after pop_back().
  EXPECT_EQ(split_crlf(read_file(html.parent_path() / "resultados.csv")).size(), 2u);
}

TEST(WriteReports, FinishedRecordIsWrittenAsItStandsAndItsViewHandedBack) {
  TempHome home("files_finished");
  TempDir d("finished");
  Report r = tech_report();
  for (auto& s : r.samples) s[SensorColumn::mtemp] = 90;  // orange memory range
  auto findings = finish_report(r);
  ASSERT_TRUE(findings);
  EXPECT_EQ(r.summary.veredito, V_APROVADO_OBS) << "decided before anything is written";
  // The summary is compared as JSON text, which covers every field that gets serialised without
  // naming each one.
  const std::string summary = dump_json(Json(r.summary));
  finish_report(r);
  EXPECT_EQ(dump_json(Json(r.summary)), summary) << "a second finish changes nothing";

  const WrittenReport w = write_report_files(r, std::move(findings), d.dir);
  EXPECT_EQ(dump_json(Json(r.summary)), summary);
  // The view points at the caller's record and holds no copy, so r has to outlive w.
  EXPECT_EQ(w.view.report, &r);
  EXPECT_EQ(w.view.summary.veredito, V_APROVADO_OBS);
  ASSERT_TRUE(w.view.findings.thermal);
  EXPECT_EQ(thermal_worst(w.view.findings.thermal), ThermalLevel::warn);
  // The view handed to the PDF carries the code of the very record stored,
  // as the page does.
  EXPECT_EQ(w.view.codigo, verification_code(report_digest(read_file(d.dir / "resultados.json"))));
  EXPECT_NE(read_file(w.html).find(w.view.codigo), std::string::npos);
}

TEST(WriteReports, BaseThatWouldLeaveTheFolderIsMadeSafe) {
  TempHome home("files_base");
  TempDir d("base");
  Report r = tech_report();
  // Only the last component of the base may survive, giving fora.html inside the given folder. A
  // base of ".." leaves no usable name and falls back to relatorio.html.
  r.meta.arquivo = "../../fora";
  fs::path html = write_reports(r, d.dir);
  EXPECT_EQ(html.parent_path(), d.dir);
  EXPECT_EQ(html.filename(), "fora.html");
  r.meta.arquivo = "..";
  EXPECT_EQ(write_reports(r, d.dir).filename(), "relatorio.html");
}

TEST(WriteReports, UnwritableFolderFailsToTheCaller) {
  if (::geteuid() == 0) {
    // Root ignores permissions: use a path whose parent is a file instead.
    TempDir d("blocked");
    fs::create_directories(d.dir);
    std::ofstream(d.dir / "arquivo") << "x";
    Report r = tech_report();
    try {
      write_reports(r, d.dir / "arquivo" / "relatorio");
      FAIL() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "não foi possível gravar o relatório na pasta " +
                                           (d.dir / "arquivo" / "relatorio").string() +
                                           ": parte do caminho é um arquivo, não uma pasta");
    }
    return;
  }
  TempDir d("ro");
  fs::create_directories(d.dir);
  // Read and search rights without write: the folder can be entered, but no file can be created in
  // it.
  fs::permissions(d.dir, fs::perms::owner_read | fs::perms::owner_exec);
  Report r = tech_report();
  EXPECT_THROW(write_reports(r, d.dir), std::runtime_error);
}

TEST(WriteReports, TargetThatCannotBeReplacedChangesNothing) {
  TempHome home("files_locked");
  TempDir d("locked");
  // A rename cannot put a regular file over a directory, so this one target is bound to fail. The
  // page and the CSV must then be absent too, which shows that the set is not left half written.
  fs::create_directories(d.dir / "resultados.json");  // a folder where the file goes
  Report r = tech_report();
  try {
    write_reports(r, d.dir);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(d.dir.string() + ": já existe uma pasta com esse nome"), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(fs::exists(d.dir / "2285_Loja_Central.html"));
  EXPECT_FALSE(fs::exists(d.dir / "resultados.csv"));
}

// A disk that fills while the report is rewritten: the folder keeps the
// previous report, whole and consistent, and the error says the disk is
// full. The record's temporary is the null device that is always full.
TEST(WriteReports, DiskFullKeepsThePreviousReportWhole) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempHome home("files_full");
  TempDir d("full");
  Report r = tech_report();
  // The first report has one result and the later one two, so any file replaced by the failed
  // write would differ from the bytes kept in before.
  r.results.resize(1);
  const fs::path html = write_reports(r, d.dir);
  std::map<std::string, std::string> before;
  for (const char* f : {"2285_Loja_Central.html", "resultados.json", "resultados.csv", "sensores.csv"})
    before[f] = read_file(d.dir / f);

  // Works only while the writer's temporary is the target name plus ".tmp" and is opened through
  // an existing link. The final listing expects the link to be gone as well.
  fs::create_symlink("/dev/full", d.dir / "resultados.json.tmp");
  Report more = tech_report();
  try {
    write_reports(more, d.dir);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "não foi possível gravar o relatório na pasta " + d.dir.string() + ": disco cheio");
  }
  for (const auto& [f, text] : before) EXPECT_EQ(read_file(d.dir / f), text) << f;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(d.dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"2285_Loja_Central.html", "resultados.csv", "resultados.json",
                                             "sensores.csv"}));
  EXPECT_EQ(html.filename(), "2285_Loja_Central.html");
}

// A power cut right after the report was replaced must not leave files
// whose names are new but whose bytes never reached the disk: every
// temporary is forced to the disk before the first rename, and the folder
// (the renames themselves) after the last one.
TEST(WriteReports, EverythingReachesTheDiskBeforeAndAfterTheRenames) {
  TempHome home("files_sync");
  TempDir d("sync");
  Report r = tech_report();
  std::vector<std::string> calls;
  {
    // Listening starts just before the write and stops right after it, so calls holds nothing from
    // the set-up. Once the pointer is null, the list can be read without the lock.
    std::lock_guard lk(io_mu);
    io_calls = &calls;
  }
  write_reports(r, d.dir);
  {
    std::lock_guard lk(io_mu);
    io_calls = nullptr;
  }
  // The sync notes carry resolved paths, so the folder is made canonical for them, while the
  // rename notes are matched against d.dir as passed.
  const std::string folder = fs::canonical(d.dir).string();
  const std::vector<std::string> files = {"2285_Loja_Central.html", "resultados.json", "resultados.csv", "sensores.csv"};
  // Position of the first matching call, or calls.size() if there is none. A missing sync
  // therefore never counts as earlier than a rename, and its check fails.
  auto at = [&](const std::string& call) {
    return static_cast<std::size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
  };
  // Seeded at opposite ends for min and max. With four syncs at 0 to 3, renames at 4 to 7 and the
  // folder at 8, they end as 4 and 7, and the search for the folder sync starts at 7.
  std::size_t first_rename = calls.size(), last_rename = 0;
  for (const auto& f : files) {
    const std::size_t r_at = at("rename " + (d.dir / f).string());
    ASSERT_LT(r_at, calls.size()) << f << " was not renamed into place";
    first_rename = std::min(first_rename, r_at);
    last_rename = std::max(last_rename, r_at);
  }
  for (const auto& f : files)
    EXPECT_LT(at("sync " + folder + "/" + f + ".tmp"), first_rename) << f << ": its temporary was not synced first";
  auto folder_sync = std::find(calls.begin() + static_cast<std::ptrdiff_t>(last_rename), calls.end(), "sync " + folder);
  EXPECT_NE(folder_sync, calls.end()) << "the folder was not synced after the renames";
}
