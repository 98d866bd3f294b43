// The command line through the real executable: exit statuses and texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "run_child.hpp"

namespace fs = std::filesystem;

namespace {

class Exe : public ::testing::Test {
 protected:
  fs::path home = fs::temp_directory_path() / ("orv_e2e_" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(home); }
  void TearDown() override { fs::remove_all(home); }

  // HOME points at a scratch folder (crash log, settings); the fake lspci
  // comes first on PATH with the listing named.
  ChildResult run(const std::vector<std::string>& args, const char* lspci = "mixed.txt", bool close_std = false,
                  bool no_display = false) {
    std::map<std::string, std::string> env = {
        {"HOME", home.string()},
        {"PATH", std::string(ORV_FAKES_BIN_DIR) + "/lspci:" + std::getenv("PATH")},
        {"ORV_FAKE_LSPCI", std::string(ORV_FIXTURES_DIR) + "/lspci/" + lspci},
    };
    if (no_display) env.insert({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    return run_child(ORV_EXE, args, env, home.string(), close_std);
  }
};

}  // namespace

TEST_F(Exe, HelpAndUsageErrors) {
  auto r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Orvalen Teste de Placa de Vídeo v1.0 — sem argumentos abre a interface gráfica\n", 0), 0u);
  for (const char* opt : {"--vram-limit-mb", "--os-pdf", "CONFIG.json", "ID", "(0 = automático)"})
    EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
  // What a technician's script may rely on.
  EXPECT_NE(r.out.find("Códigos de saída:\n"
                       "  0    plano concluído sem falhas (APROVADO, APROVADO COM OBSERVAÇÕES)\n"
                       "  1    algum teste falhou (REPROVADO) ou o relatório não pôde ser gravado\n"
                       "  2    erro de uso (opção inválida, nenhum teste selecionado) ou a janela não abre\n"
                       "  3    INCOMPLETO: a placa não foi testada, ou a execução foi abortada ou parada\n"
                       "  130  interrompido com Ctrl+C, depois de gravar o relatório parcial\n"),
            std::string::npos)
      << r.out;

  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"}, {"--minutes", "abc"}, {"--focus", "custom"}, {"--intensity", "alta2"}, {"--only"},
      {"--rounds", "1.5"}, {"--list", "solto"}};
  for (const auto& args : bad) {
    r = run(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_NE(r.err.find("Erro: "), std::string::npos) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
  }
}

TEST_F(Exe, SelftestAnywhereWinsOverEverything) {
  auto r = run({"--only", "nada", "--bogus", "--selftest"});
  ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status;
  EXPECT_NE(r.out.find("OK      OpenGL ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nlogo: "), std::string::npos);
  EXPECT_NE(r.out.find("\nnavegador para PDF: "), std::string::npos);
  EXPECT_NE(r.out.find(r.status == 0 ? "\nRESULTADO: OK\n" : "\nRESULTADO: FALHOU\n"), std::string::npos) << r.out;
  // Required failures are what make the result fail.
  EXPECT_EQ(r.status == 1, ("\n" + r.out).find("\nFALHA   ") != std::string::npos);
  // The logo is found beside the executable.
  EXPECT_EQ(r.out.find("logo: NÃO ENCONTRADA"), std::string::npos);
}

TEST_F(Exe, ListFormat) {
  auto r = run({"--list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Testes internos:\n"
                        "  geometria  Geometria (vértices/triângulos)\n"
                        "             Renderiza centenas de milhares de triângulos animados no vertex shader.\n"
                        "  fractal    Shader de fragmento — Fractal\n",
                        0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("  vram       Integridade e capacidade de VRAM\n"), std::string::npos);
  const std::string tail = "\n\nFerramentas externas (use --external ID):\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST_F(Exe, ListGpusFromLspci) {
  auto r = run({"--list-gpus"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "  NVIDIA Corporation GA104 [GeForce RTX 3070] · dedicada\n"
            "  Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 [Radeon RX 6800/6800 XT / 6900 XT] · dedicada\n"
            "  05:00.0 VGA compatible controller · dedicada\n"
            "  Intel Corporation Alder Lake-P GT2 [Iris Xe Graphics] · integrada\n");
}

TEST_F(Exe, ValidationMessages) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--only", "alu", "nada"}, "Teste desconhecido: nada. Use --list.\n"},
      {{"--skip", "xyz"}, "Teste desconhecido: xyz. Use --list.\n"},
      {{"--external", "furmark"}, "Ferramenta externa desconhecida: furmark. Use --list.\n"},
      {{"--gpu", "quadro"}, "GPU 'quadro' não encontrada. Use --list-gpus.\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(Exe, ConsoleHeaderAndTarget) {
  // --gui with other options runs the console front end.
  // Nothing selected is the options' fault: a usage status, never 0.
  auto r = run({"--gui", "--gpu", "radeon", "--only", "alu", "--skip", "alu"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.out.rfind("Orvalen Teste de Placa de Vídeo v1.0\n"
                        "GPU a testar: Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 [Radeon RX 6800/6800 XT / 6900 "
                        "XT] · dedicada   (ignoradas: NVIDIA Corporation GA104 [GeForce RTX 3070], 05:00.0 VGA "
                        "compatible controller, Intel Corporation Alder Lake-P GT2 [Iris Xe Graphics])\n",
                        0),
            0u)
      << r.out;
  // A single GPU: no list of ignored ones.
  // (OpenGL opens on this machine's software renderer, not on that card:
  // the run is refused, and a refused card was not tested.)
  r = run({"--nogui", "--quick"}, "single.txt");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find("GPU a testar: Intel Corporation UHD Graphics 620 · integrada\n"), std::string::npos);
  EXPECT_EQ(r.out.find("ignoradas"), std::string::npos);
}

TEST_F(Exe, RolesWithoutTheirEngine) {
  // Desktop role without a display: the reason and status 2, never Qt's
  // own abort.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--gui"}}) {
    auto r = run(args, "mixed.txt", false, true);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("Interface gráfica indisponível (", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("). Use --nogui.\n"), std::string::npos);
  }
  // A display Qt cannot open (here a platform it does not have): Qt's own
  // fatal error becomes the same message and status instead of an abort.
  auto fatal = run_child(ORV_EXE, {}, {{"HOME", home.string()}, {"QT_QPA_PLATFORM", "nenhuma"}}, home.string(), false);
  EXPECT_EQ(fatal.status, 2) << fatal.err;
  EXPECT_NE(fatal.err.find("Interface gráfica indisponível (o Qt não conseguiu abrir a janela). Use --nogui.\n"),
            std::string::npos)
      << fatal.err;
  // Worker role: an unreadable configuration is status 1 with the reason.
  auto r = run({"--worker", (home / "nao-existe.json").string(), "--bogus-ignored-not"});
  EXPECT_EQ(r.status, 2);  // the parser still rejects unknown options
  r = run({"--worker", (home / "nao-existe.json").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("nao-existe.json"), std::string::npos) << r.err;
  std::ofstream(home / "quebrado.json") << "{\"total_seconds\": 60, ";
  r = run({"--worker", (home / "quebrado.json").string(), "--minutes", "5"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("JSON"), std::string::npos) << r.err;
  // Every run leaves its header in the crash log.
  std::ifstream in(home / ".orvalen_teste_gpu" / "crash.log");
  std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(log.find(" Orvalen Teste de Placa de Vídeo 1.0 pid "), std::string::npos);
}

TEST_F(Exe, MissingStandardStreamsGoToTheNullDevice) {
  // Without the null device in their place, the crash log would take
  // descriptor 1 and the listing would land inside it.
  auto r = run({"--list"}, "mixed.txt", true);
  EXPECT_EQ(r.status, 0);
  std::ifstream in(home / ".orvalen_teste_gpu" / "crash.log");
  std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(log.find(" pid "), std::string::npos);
  EXPECT_EQ(log.find("Testes internos"), std::string::npos) << log;
}

// A folder that cannot hold the report ends every role with a Portuguese
// line naming the folder and the reason and status 1, never an abort.
TEST_F(Exe, UnwritableOutputFolderIsAPlainError) {
  std::ofstream(home / "arquivo") << "x";
  const std::string folder = (home / "arquivo" / "saida").string();
  const std::string said =
      "ERRO: Não foi possível gravar na pasta " + folder + ": parte do caminho é um arquivo, não uma pasta.\n";
  for (bool inproc : {false, true}) {
    std::vector<std::string> args = {"--only", "alu", "--no-open", "--output", folder};
    if (inproc) args.push_back("--inproc");
    auto r = run(args);
    EXPECT_EQ(r.status, 1) << inproc << r.out << r.err;
    EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
  }
  // The worker role on such a configuration: an error event, status 1.
  std::ofstream(home / "cfg.json") << "{\"total_seconds\": 60, \"tests\": [{\"id\": \"alu\"}], \"output\": \"" << folder
                                   << "\"}";
  auto r = run({"--worker", (home / "cfg.json").string()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out.rfind("@@", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\"error\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(folder + ": parte do caminho é um arquivo"), std::string::npos) << r.out;
  // A worker that fails inside an otherwise fine folder (its event log cannot
  // be opened) is no success for the console either.
  fs::create_directories(home / "rel" / "eventos.log");
  r = run({"--only", "alu", "--no-open", "--output", (home / "rel").string()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("ERRO: não foi possível abrir o log de eventos"), std::string::npos) << r.out;
}

// A full disk: the output folder lives on a tiny file system that a filler
// has used up (mounted in a private namespace, so nothing outside sees it).
// The folder itself can still be made; what fails is every byte written.
TEST_F(Exe, FullDiskAtStartIsAPlainErrorWithStatus1) {
  if (std::system("unshare -rm true 2>/dev/null") != 0) GTEST_SKIP() << "no private mount namespace here";
  const fs::path disk = home / "disco";
  fs::create_directories(disk);
  for (bool inproc : {false, true}) {
    std::string cmd = "mount -t tmpfs -o size=64k tmpfs '" + disk.string() + "' && head -c 200000 /dev/zero > '" +
                      disk.string() + "/enche' 2>/dev/null; exec '" + ORV_EXE +
                      "' --only alu --no-open --no-pdf --minutes 0.2 --width 96 --height 96 --allow-software-renderer --output '" + (disk / "rel").string() + "'" +
                      (inproc ? " --inproc" : "");
    std::map<std::string, std::string> env = {{"HOME", home.string()},
                                              {"PATH", std::string(ORV_FAKES_BIN_DIR) + "/lspci:" + std::getenv("PATH")},
                                              {"ORV_FAKE_LSPCI", std::string(ORV_FIXTURES_DIR) + "/lspci/mixed.txt"}};
    auto r = run_child("/usr/bin/unshare", {"-rm", "sh", "-c", cmd}, env, home.string());
    EXPECT_EQ(r.status, 1) << inproc << r.out << r.err;
    EXPECT_NE(r.out.find("ERRO: Não foi possível gravar na pasta " + (disk / "rel").string() + ": disco cheio."),
              std::string::npos)
        << inproc << r.out << r.err;
    EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
  }
}
