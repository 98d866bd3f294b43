/*
 * Tests the console front end from argument parsing to the session configuration it hands over,
 * without a graphics card or a real run. The Cli tests call the parsing and building functions
 * directly, while the Console tests go through console_main with stubbed dependencies and look at
 * the exit status, the two text streams and the captured configuration. The last test writes a
 * configuration file and reads it back. Scratch paths carry the process id, so test processes
 * running side by side do not share files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/session_config_io.hpp"
#include "app/cli.hpp"
#include "app/console_front.hpp"
#include "inventory/gpu_list.hpp"

using namespace orv;
namespace fs = std::filesystem;

namespace {

// For arguments that must be accepted. A rejection fails the test with the parser's message, but
// the default options are returned so that the remaining checks still run.
CliOptions parse(const std::vector<std::string>& args) {
  auto r = parse_args(args);
  EXPECT_TRUE(r.options) << r.err;
  return r.options.value_or(CliOptions{});
}

// Keeps the order of the selection, so comparisons against it also check the order in which tests
// are queued.
std::vector<std::string> ids(const std::vector<SelectionItem>& s) {
  std::vector<std::string> out;
  for (const auto& i : s) out.push_back(i.id);
  return out;
}

// The console path with our own machine: two GPUs, a fixed clock, a scratch
// folder, and a run that records the configuration it was handed.
struct Console {
  fs::path dir = fs::temp_directory_path() / ("orv_console_" + std::to_string(::getpid()));
  // Set only when console_main reaches the run step; an empty value after a call proves that no
  // session was started.
  std::optional<SessionConfig> ran;
  std::string import_error;
  std::ostringstream out, err;
  ConsoleDeps deps;
  Console() {
    fs::create_directories(dir);
    deps.list_gpus = [] {
      return std::vector<GpuEntry>{make_gpu_entry("NVIDIA GeForce RTX 3060", 12288), make_gpu_entry("Intel UHD 770", 0)};
    };
    // Reads the member at call time, so a test can change import_error between two calls. The
    // captured this pointer also means a Console must not be copied or moved.
    deps.import_error = [this] { return import_error; };
    // Ignores the path and gives fixed data. Its number differs from those the tests pass with
    // --os, which shows which source won.
    deps.parse_os_pdf = [](const std::string&) {
      OsImport r;
      r.os.numero = "PDF-1";
      r.os.cliente = "Do PDF";
      r.os.defeito = "não liga";
      return r;
    };
    deps.time_stamp = [] { return std::string("20261215_083000"); };
    deps.current_dir = [this] { return dir; };
    deps.run = [this](const SessionConfig& c, const CliOptions&) {
      ran = c;
      return 0;
    };
  }
  ~Console() { fs::remove_all(dir); }
  // Runs one command line and returns its exit status. Output and the captured configuration are
  // cleared first, so checks see the latest call alone; the scratch folder and any replaced
  // dependency carry over to the next call.
  int operator()(const std::vector<std::string>& args) {
    out.str("");
    err.str("");
    ran.reset();
    return console_main(parse(args), out, err, deps);
  }
};

}  // namespace

TEST(Cli, DefaultsAndValues) {
  auto o = parse({"--nogui"});
  EXPECT_EQ(o.minutes, 10);
  EXPECT_EQ(o.focus, "equilibrado");
  EXPECT_EQ(o.intensity, "alta");
  EXPECT_EQ(o.width, 1280);
  EXPECT_EQ(o.triangles, 300000);
  EXPECT_FALSE(o.only);
  EXPECT_FALSE(o.output);
  // An option such as --only takes values up to the next option, an empty string is accepted as a
  // value, and "x y" stays a single value despite its space.
  o = parse({"--only", "alu", "geometria", "--skip", "vram", "--minutes", "2.5", "--os", "", "--output", "x y"});
  EXPECT_EQ(*o.only, (std::vector<std::string>{"alu", "geometria"}));
  EXPECT_EQ(o.skip, (std::vector<std::string>{"vram"}));
  EXPECT_EQ(o.minutes, 2.5);
  EXPECT_EQ(*o.output, "x y");
  // Help yields no options either, so a caller has to use the status to tell it (0) from a usage
  // error (2).
  EXPECT_EQ(parse_args({"-h"}).status, 0);
  EXPECT_FALSE(parse_args({"-h"}).options);
  EXPECT_EQ(parse_args({"--width"}).status, 2);
}

// Values that would run forever, never start or ask the impossible are
// usage errors, and every usage error reads in Portuguese.
TEST(Cli, UsageErrorsAreCheckedAndPortuguese) {
  // Each entry pairs the arguments with a piece of the message they must produce. The long
  // --height value does not fit in 64 bits, so it checks that overflow is reported as a range
  // error and does not wrap into an accepted number.
  const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
      {{"--minutes", "nan"}, "--minutes deve ser um número maior que zero"},
      {{"--minutes", "inf"}, "--minutes deve ser"},
      {{"--minutes", "-1"}, "--minutes deve ser"},
      {{"--minutes", "0"}, "--minutes deve ser"},
      {{"--minutes", "1e9"}, "--minutes deve ser"},
      {{"--minutes", "abc"}, "(recebido: \"abc\")"},
      {{"--rounds", "-2"}, "--rounds deve ser um número inteiro de 0 a 1000"},
      {{"--rounds", "1.5"}, "--rounds deve ser"},
      {{"--width", "0"}, "--width deve ser um número inteiro de 16 a 16384"},
      {{"--height", "99999999999999999999"}, "--height deve ser"},
      {{"--triangles", "0"}, "--triangles deve ser"},
      {{"--vram-limit-mb", "-5"}, "--vram-limit-mb deve ser"},
      {{"--focus", "custom"}, "valor \"custom\" inválido para --focus; use um destes: equilibrado, gpu, memoria"},
      {{"--intensity", "alta2"}, "inválido para --intensity"},
      {{"--minutes"}, "a opção --minutes precisa de um valor"},
      {{"--only"}, "a opção --only precisa de um valor"},
      {{"--list=sim"}, "a opção --list não aceita valor"},
      {{"--bogus"}, "argumento não reconhecido: --bogus"},
  };
  for (const auto& [args, text] : bad) {
    auto r = parse_args(args);
    EXPECT_FALSE(r.options) << args[0];
    EXPECT_EQ(r.status, 2) << args[0];
    // rfind with position 0 can match only at the start, which makes this a test for the prefix.
    EXPECT_EQ(r.err.rfind("Erro: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nUse --help para ver as opções.\n"), std::string::npos) << r.err;
    // Fragments of English that would show up if an untranslated parser message reached the user.
    for (const char* english : {"required", "missing", "Could not", "not in", "Expected", "convert", "allowed"})
      EXPECT_EQ(r.err.find(english), std::string::npos) << r.err;
  }
  // The limits themselves are accepted.
  auto o = parse({"--minutes", "0.5", "--rounds", "0", "--width", "16", "--height", "16384", "--vram-limit-mb", "0",
                  "--triangles", "1"});
  EXPECT_EQ(o.minutes, 0.5);
  EXPECT_EQ(o.width, 16);
  EXPECT_EQ(o.height, 16384);
  EXPECT_EQ(o.triangles, 1);
}

TEST(Cli, SelectionAndConfig) {
  auto o = parse({"--only", "alu", "geometria"});
  // Built-in tests come out in the program's own order, not in the order typed.
  EXPECT_EQ(ids(build_selection(o)), (std::vector<std::string>{"geometria", "alu"}));
  // --skip is applied after --only, so naming a test in both leaves nothing to run.
  EXPECT_TRUE(build_selection(parse({"--only", "alu", "--skip", "alu"})).empty());
  // This count depends on the set of built-in tests and changes when one is added or removed.
  EXPECT_EQ(build_selection(parse({"--skip", "hotspot"})).size(), 9u);
  // External tests follow the built-in ones with an "ext:" prefix and, unlike them, keep the order
  // typed: b before a.
  EXPECT_EQ(ids(build_selection(parse({"--only", "banda", "--external", "b", "a"}))),
            (std::vector<std::string>{"banda", "ext:b", "ext:a"}));

  auto gpus = std::vector<GpuEntry>{make_gpu_entry("NVIDIA GeForce RTX 3060", 12288)};
  auto cfg = build_session_config(parse({"--quick", "--minutes", "30", "--no-pdf", "--no-hud", "--intensity", "extrema",
                                         "--fullscreen", "--vram-limit-mb", "512"}),
                                  gpus, gpus[0], {}, Json::array(), "/tmp/saida");
  // --quick beats --minutes: the result is 180 seconds, not the 1800 that 30 minutes would give.
  EXPECT_EQ(cfg.total_seconds, 180);
  EXPECT_FALSE(cfg.pdf);
  EXPECT_FALSE(cfg.hud);
  EXPECT_TRUE(cfg.verify);
  EXPECT_TRUE(cfg.fullscreen);
  EXPECT_EQ(cfg.intensity, "extrema");
  EXPECT_EQ(cfg.vram_limit_mb, 512);
  // The configuration holds the display label, in which 12288 MB appears as 12 GB (12288 / 1024).
  EXPECT_EQ(*cfg.gpus, (std::vector<std::string>{"NVIDIA GeForce RTX 3060 · 12 GB · dedicada"}));
  for (const auto& t : cfg.tests) EXPECT_EQ(t.weight, 1.0);
}

TEST(Cli, ServiceOrderFromPdfThenOptions) {
  const fs::path pdf = fs::temp_directory_path() / ("orv_os_" + std::to_string(::getpid()) + ".pdf");
  // The temporary stream closes at the end of this statement, so the file exists before it is
  // looked for. Its content hardly matters, as the fake parser never opens it.
  std::ofstream(pdf) << "%PDF";
  auto fake_pdf = [](const std::string& p) {
    OsImport r;
    r.os.numero = "10";
    r.os.cliente = "Cliente PDF";
    // Hands the path back in a field, so the test can see what the parser was given.
    r.os.serial = p;
    return r;
  };
  std::vector<std::string> notes;
  auto os = build_service_order(
      parse({"--os-pdf", pdf.string(), "--cliente", "Outro", "--obs", "ok", "--tecnico", "", "--defeito", "x"}),
      fake_pdf, &notes);
  EXPECT_EQ(os.numero, "10");
  EXPECT_EQ(os.cliente, "Outro");
  EXPECT_EQ(os.serial, pdf.string());
  EXPECT_EQ(os.obs, "ok");
  // An empty option leaves the field unset instead of storing an empty string, which is why
  // --tecnico is also among the blank fields below.
  EXPECT_FALSE(os.tecnico);
  // The technician hears which fields stay blank (not those given as options).
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "Aviso: campos não encontrados no PDF da OS (ficam em branco): --equipamento, --entrada, "
                       "--tecnico."}));

  // A PDF without text says so; a file that cannot be read is not silently ignored.
  notes.clear();
  build_service_order(parse({"--os-pdf", pdf.string()}),
                      [](const std::string&) {
                        // With a reason set, the single note carries that reason and the list of
                        // blank fields is left out.
                        OsImport r;
                        r.reason = "o PDF não tem texto selecionável (talvez seja imagem escaneada)";
                        return r;
                      },
                      &notes);
  EXPECT_EQ(notes, (std::vector<std::string>{"Aviso: PDF da OS \"" + pdf.string() +
                                             "\": o PDF não tem texto selecionável (talvez seja imagem escaneada)."}));
  notes.clear();
  os = build_service_order(parse({"--os-pdf", "/nao/existe.pdf", "--os", "5"}),
                           [](const std::string&) -> OsImport {
                             // Reaching the parser is itself the failure here: a missing file has
                             // to be caught before it is called.
                             ADD_FAILURE();
                             return {};
                           },
                           &notes);
  EXPECT_EQ(os.numero, "5");
  EXPECT_EQ(notes, (std::vector<std::string>{"Aviso: o PDF da OS \"/nao/existe.pdf\" não foi encontrado ou não pode "
                                             "ser lido; os dados da OS vêm só das opções."}));
  fs::remove(pdf);
  // Without --os-pdf the parser is never asked.
  os = build_service_order(parse({"--os", "77"}), [](const std::string&) -> OsImport {
    ADD_FAILURE();
    return {};
  });
  EXPECT_EQ(os.numero, "77");
  // Unset fields are left out of the JSON altogether, not written as null.
  EXPECT_EQ(Json(os), (Json{{"numero", "77"}}));
}

TEST(Console, TargetGpuAndValidation) {
  Console c;
  // The name is matched in part and without regard to case; the cards not chosen are listed as
  // ignored in the output.
  EXPECT_EQ(c({"--gpu", "GEFORCE"}), 0);
  ASSERT_TRUE(c.ran);
  EXPECT_EQ(c.ran->gpu->name, "NVIDIA GeForce RTX 3060");
  EXPECT_EQ(c.out.str(), "Orvalen Teste de Placa de Vídeo v1.0\n"
                         "GPU a testar: NVIDIA GeForce RTX 3060 · 12 GB · dedicada   (ignoradas: Intel UHD 770)\n");
  EXPECT_EQ(c({"--gpu", "  "}), 0);  // blank counts as not given: the default card
  EXPECT_EQ(c.ran->gpu->name, "NVIDIA GeForce RTX 3060");
  EXPECT_EQ(c({"--gpu", "uhd"}), 0);
  EXPECT_EQ(c.ran->gpu->name, "Intel UHD 770");

  EXPECT_EQ(c({"--gpu", "radeon"}), 2);
  EXPECT_FALSE(c.ran);
  EXPECT_EQ(c.err.str(), "GPU 'radeon' não encontrada. Use --list-gpus.\n");
  // Refused before the run step, so ran stays empty.
  EXPECT_EQ(c({"--external", "x"}), 2);
  EXPECT_FALSE(c.ran);

  // Without any GPU the record carries none and no target line is shown.
  c.deps.list_gpus = [] { return std::vector<GpuEntry>{}; };
  EXPECT_EQ(c({}), 0);
  EXPECT_FALSE(c.ran->gpu);
  EXPECT_EQ(c.out.str(), "Orvalen Teste de Placa de Vídeo v1.0\n");
  EXPECT_EQ(c({"--list-gpus"}), 0);
  EXPECT_EQ(c.out.str(), "Nenhuma GPU detectada\n");

  // Missing rendering runtime: after the lists, before anything else.
  c.import_error = "libGL.so.1: cannot open shared object file";
  EXPECT_EQ(c({"--list"}), 0);
  EXPECT_EQ(c({"--list-gpus"}), 0);
  // Two things are wrong here, no such card and no rendering library, and both give status 2. Only
  // the message shows that the library is checked first.
  EXPECT_EQ(c({"--gpu", "radeon"}), 2);
  EXPECT_EQ(c.err.str().rfind("Dependência ausente: libGL.so.1: cannot open shared object file\nInstale com:  ", 0),
            0u);
  EXPECT_FALSE(c.ran);
}

// The history commands need no card and no rendering, start no session,
// and the session carries the history file it was given.
TEST(Console, HistoryCommandsRunAloneAndTheSessionCarriesTheFile) {
  Console c;
  c.import_error = "libGL.so.1 ausente";
  c.deps.list_gpus = [] {
    ADD_FAILURE() << "the history commands list no card";
    return std::vector<GpuEntry>{};
  };
  const std::string db = (c.dir / "h.sqlite").string();
  EXPECT_EQ(c({"--historico", "--historico-db", db}), 0);
  EXPECT_NE(c.out.str().find("Nenhuma sessão registrada ainda"), std::string::npos) << c.out.str();
  // The last group is one character short, so the text is no code at all and gives status 2. The
  // complete code below gives 1 because the empty history holds no such session.
  EXPECT_EQ(c({"--verificar-relatorio", "XXXX-XXXX-XXX", "--historico-db", db}), 2);
  EXPECT_NE(c.err.str().find("não é uma pasta de relatório nem um código de verificação"), std::string::npos);
  EXPECT_EQ(c({"--verificar-relatorio", "1SBN-3G16-WN1V", "--historico-db", db}), 1);
  EXPECT_EQ(c({"--reconstruir-historico", c.dir.string(), "--historico-db", db}), 0);
  EXPECT_NE(c.out.str().find("0 sessão(ões) registrada(s), 0 ignorada(s)"), std::string::npos) << c.out.str();
  // The arguments parse on their own; it is console_main that rejects this combination.
  EXPECT_EQ(c({"--placa", "SN1"}), 2);
  EXPECT_EQ(c.err.str().rfind("Erro: --placa só vale junto com --historico ou --exportar-historico.", 0), 0u);
  EXPECT_FALSE(c.ran);

  // Both stubs must be replaced before a session can start: the import error would stop it, and
  // the old card list would fail the test when called.
  c.import_error.clear();
  c.deps.list_gpus = [] { return std::vector<GpuEntry>{}; };
  EXPECT_EQ(c({"--historico-db", db}), 0);
  ASSERT_TRUE(c.ran);
  EXPECT_EQ(c.ran->historico_db, db);
}

TEST(Console, OutputFolderAndServiceOrder) {
  Console c;
  // The file has to exist, since an unreadable PDF is skipped and its client name would never
  // arrive.
  std::ofstream(c.dir / "x.pdf") << "%PDF";
  // The number given as an option replaces the PDF's "PDF-1" and also names the folder, while the
  // client still comes from the PDF.
  EXPECT_EQ(c({"--os", "77", "--os-pdf", (c.dir / "x.pdf").string()}), 0);
  EXPECT_EQ(c.ran->output, (c.dir / "77").string());
  EXPECT_EQ(c.ran->os.cliente, "Do PDF");
  EXPECT_EQ(c.ran->os.numero, "77");
  // An existing empty folder is reused; one with files gives "_2".
  fs::create_directories(c.dir / "77");
  EXPECT_EQ(c({"--os", "77"}), 0);
  EXPECT_EQ(c.ran->output, (c.dir / "77").string());
  // The stubbed run writes nothing, so the test itself puts in the file that makes the folder
  // count as used.
  std::ofstream(c.dir / "77" / "eventos.log") << "x";
  EXPECT_EQ(c({"--os", "77"}), 0);
  EXPECT_EQ(c.ran->output, (c.dir / "77_2").string());
  // No number: the time-stamped fallback; --output wins over both.
  EXPECT_EQ(c({}), 0);
  // The suffix is the value of the stubbed clock, which keeps the expected name fixed.
  EXPECT_EQ(c.ran->output, (c.dir / "relatorio_gpu_20261215_083000").string());
  EXPECT_EQ(c({"--os", "77", "--output", "/tmp/aqui"}), 0);
  EXPECT_EQ(c.ran->output, "/tmp/aqui");
}

TEST(SessionConfigFile, WritesIndentedUtf8AndReadsBack) {
  fs::path dir = fs::temp_directory_path() / ("orv_cfg_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  SessionConfig cfg;
  cfg.total_seconds = 600;
  cfg.tests = {{"alu", 1.0}};
  cfg.os.cliente = "José Ação";
  cfg.output = (dir / "saída").string();
  const std::string path = (dir / "config_execucao.json").string();
  write_session_config(cfg, path);
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // Pins the two-space indent and the leading key, and shows that an unset card is written as
  // null.
  EXPECT_EQ(text.rfind("{\n  \"gpu\": null,\n", 0), 0u) << text;
  EXPECT_NE(text.find("\"cliente\": \"José Ação\""), std::string::npos);
  EXPECT_NE(text.find("\"tests\": [\n    {\n      \"id\": \"alu\",\n      \"weight\": 1.0\n    }\n  ]"),
            std::string::npos)
      << text;
  SessionConfig back = read_session_config(path);
  // The comparison goes through JSON, so a field that the conversion leaves out would not be
  // noticed here.
  EXPECT_EQ(Json(back), Json(cfg));

  std::ofstream(dir / "bad.json") << "[1, 2";
  EXPECT_THROW(read_session_config((dir / "bad.json").string()), std::runtime_error);
  // Valid JSON is not enough: without an output folder the configuration is refused.
  std::ofstream(dir / "noout.json") << "{\"total_seconds\": 1, \"tests\": []}";
  EXPECT_THROW(read_session_config((dir / "noout.json").string()), std::runtime_error);
  // Missing parent folders are not created; the write throws instead.
  EXPECT_THROW(write_session_config(cfg, (dir / "nao" / "existe" / "c.json").string()), std::runtime_error);
  fs::remove_all(dir);
}
