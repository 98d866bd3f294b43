/*
 * Checks what a session reports about the machine: two text helpers, then the rows
 * collect_system_info builds for system, GPU and adapter list. Its machine readings come from
 * fake_machine, so those rows do not depend on the computer running the tests. One case passes
 * OpenGL facts and a chosen adapter, the other neither, as after an OpenGL failure. Comparing
 * dump() texts also pins the order of the rows.
 */
#include <gtest/gtest.h>

#include "session/system_info.hpp"

namespace orv {
namespace {

TEST(SystemInfo, RamTextAndCpuName) {
  // Divided by 1024 three times this is 15.875, shown with one decimal as 15.9; dividing by 1000
  // would give 17.0.
  EXPECT_EQ(ram_text(17045651456ull), "15.9 GB");
  EXPECT_FALSE(cpu_name().empty());
}

MachineFacts fake_machine(std::optional<std::uint64_t> mem) {
  MachineFacts m;
  m.os = [] { return std::string("Linux de teste"); };
  m.cpu = [] { return std::string("CPU de teste"); };
  m.memory = [mem] { return mem; };
  m.cores = [] { return std::pair<std::optional<int>, int>{4, 8}; };
  m.gpus = [] {
    GpuEntry g;
    g.label = "Placa nova · 8 GB · dedicada";
    return std::vector<GpuEntry>{g};
  };
  return m;
}

TEST(SystemInfo, WithContextAndSelectedIntegratedGpu) {
  SessionConfig cfg;
  GpuEntry g;
  g.name = "Intel(R) UHD Graphics 630";
  g.integrated = true;
  cfg.gpu = g;
  cfg.gpus = std::vector<std::string>{"Intel(R) UHD Graphics 630 · integrada"};
  GlFacts gl;
  gl.renderer = "Mesa Intel(R) UHD Graphics 630";
  gl.version = "4.6 (Core Profile) Mesa 22";
  gl.gl43 = true;
  gl.max_texture = 16384;
  gl.fw = 96;
  gl.fh = 64;
  gl.refresh_hz = 60;
  LabelMap st = Json::object();
  st["Driver"] = "i915";
  // The same key is also filled from gl.version: the value in st wins, yet the row keeps its place
  // in the order checked below.
  st["Versão OpenGL"] = "replaced";
  auto info = collect_system_info(cfg, gl, st, "sysfs", fake_machine(17045651456ull));
  EXPECT_EQ(info.sistema.dump(),
            Json({{"Sistema operacional", "Linux de teste"}, {"CPU", "CPU de teste"}, {"RAM", "15.9 GB"},
                  {"Núcleos (físicos/lógicos)", "4/8"}})
                .dump());
  std::vector<std::string> keys;
  for (auto it = info.gpu.begin(); it != info.gpu.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"Chip gráfico (OpenGL renderer)", "Fabricante (OpenGL)", "Versão OpenGL",
                                            "Compute shaders (GL 4.3)", "Textura máx.", "Resolução de teste",
                                            "Taxa de atualização do monitor", "GPU selecionada", "Driver",
                                            "Fonte dos sensores"}));
  EXPECT_EQ(info.gpu["Fabricante (OpenGL)"], "N/D");
  EXPECT_EQ(info.gpu["Versão OpenGL"], "replaced");
  EXPECT_EQ(info.gpu["Textura máx."], 16384);
  EXPECT_EQ(info.gpu["Resolução de teste"], "96x64");
  EXPECT_EQ(info.gpu["Taxa de atualização do monitor"], "60 Hz");
  EXPECT_EQ(info.gpu["GPU selecionada"], "Intel(R) UHD Graphics 630 (integrada)");
  EXPECT_EQ(info.adaptadores, *cfg.gpus);
}

TEST(SystemInfo, AfterOpenGlFailureWithoutMemoryOrAdapterList) {
  SessionConfig cfg;
  auto info = collect_system_info(cfg, std::nullopt, Json::object(), "nenhuma", fake_machine(std::nullopt));
  EXPECT_EQ(info.gpu.dump(), Json({{"Fonte dos sensores", "nenhuma"}}).dump());
  EXPECT_EQ(info.sistema["RAM"].get<std::string>().rfind("N/D (", 0), 0u);
  // fake_machine still offers 4 and 8 cores here: the row goes missing along with the memory
  // reading.
  EXPECT_FALSE(info.sistema.contains("Núcleos (físicos/lógicos)"));
  // Without cfg.gpus the labels come from the machine's gpus hook; the test above shows that a
  // given list wins over it.
  EXPECT_EQ(info.adaptadores, (std::vector<std::string>{"Placa nova · 8 GB · dedicada"}));
}

}  // namespace
}  // namespace orv
