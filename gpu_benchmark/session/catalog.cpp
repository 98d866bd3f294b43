/*
 * Keeps the tests, foci and intensities as constant tables and looks rows up by exact key. Each
 * table is a function-local static, built on the first call and alive until the program ends, so
 * references and pointers into it stay valid. Lookups scan in table order and differ on an unknown
 * key: a null pointer for tests, the key itself for a focus label, the "alta" row for intensities.
 */
#include "session/catalog.hpp"

namespace orv {

const std::vector<CatalogTest>& catalog_tests() {
  // Rows are filled by position, so the two numbers after the weights are min_seg and then min_s:
  // "vram" has 20 and 45. A test may count in several categories, as "fractal" does with 1 for gpu
  // and 0.3 for thermal.
  static const std::vector<CatalogTest> tests = {
      {"geometria", "Geometria (vértices/triângulos)", {{"graphics", 1}}, 8, 20,
       "Renderiza centenas de milhares de triângulos animados no vertex shader."},
      {"fractal", "Shader de fragmento — Fractal", {{"gpu", 1}, {"thermal", 0.3}}, 8, 20,
       "Mandelbrot com zoom contínuo; carga pesada de ALU e desvios no fragment shader."},
      {"alu", "Shader de ALU (seno/cosseno)", {{"gpu", 1}}, 8, 20,
       "Laço fixo de funções trigonométricas por pixel; mede o poder de cálculo dos shaders."},
      {"hotspot", "Teste de hotspot (aquecimento do núcleo)", {{"thermal", 1}, {"gpu", 1}}, 8, 60,
       "Carga contínua de cálculo (multiplicação e soma) em todas as unidades de shader, com pouco "
       "uso de memória: concentra calor no núcleo para elevar o hotspot/junção e avaliar a "
       "refrigeração."},
      {"textura", "Textura / Fill rate", {{"graphics", 0.5}, {"memory", 0.5}}, 8, 20,
       "Amostragem de textura 4096x4096 com 16 camadas de sobreposição por frame."},
      {"compute", "Compute shader (FP32)", {{"gpu", 1}}, 8, 20,
       "Laço de FMA em compute shader; estima GFLOPS FP32 e verifica o resultado continuamente."},
      {"banda", "Largura de banda da VRAM", {{"memory", 1}}, 8, 20,
       "Cópia com compute shader entre buffers grandes na memória da placa, com verificação dos "
       "dados."},
      {"vram", "Integridade e capacidade de VRAM", {{"memory", 1}}, 20, 45,
       "Aloca até 85% da VRAM e cicla padrões (zeros, uns, 0xAA, 0x55, endereço, walking-ones, "
       "aleatório) gravando e relendo."},
      {"jogo", "Simulação de jogo 3D", {{"graphics", 1}, {"gpu", 0.5}, {"memory", 0.3}}, 20, 60,
       "Cena 3D como em um jogo: cidade com milhares de objetos, sombras, luzes dinâmicas, MSAA, "
       "partículas e bloom, com câmera em movimento; mede FPS, 1% low e tempo de quadro."},
      {"estresse", "Estresse máximo / estabilidade térmica", {{"thermal", 1}, {"gpu", 0.5}}, 20, 60,
       "Carga máxima combinada e contínua: shaders pesados + textura + compute + cópia de memória "
       "ao mesmo tempo, sem a GPU ficar ociosa; observa temperatura, clock e queda de desempenho."},
  };
  return tests;
}

const CatalogTest* test_by_id(std::string_view id) {
  // The loop must bind by reference: the address returned is that of the table's own element, and
  // a copy would be gone on return.
  for (const auto& t : catalog_tests())
    if (t.id == id) return &t;
  return nullptr;
}

const std::vector<FocusRow>& focus_rows() {
  // Multipliers of 1 leave the tests' own weights unchanged, while "memoria" sets memory at 3.5
  // against 0.5 for gpu, a ratio of seven. Only "custom" carries no multipliers.
  static const std::vector<FocusRow> rows = {
      {"equilibrado", CategoryWeights{{"gpu", 1}, {"graphics", 1}, {"memory", 1}, {"thermal", 1}},
       "Equilibrado"},
      {"gpu", CategoryWeights{{"gpu", 3}, {"graphics", 1.5}, {"memory", 0.5}, {"thermal", 1}},
       "Mais GPU (cálculo/gráficos)"},
      {"memoria", CategoryWeights{{"gpu", 0.5}, {"graphics", 0.7}, {"memory", 3.5}, {"thermal", 0.7}},
       "Mais memória (VRAM)"},
      {"termico", CategoryWeights{{"gpu", 1.2}, {"graphics", 0.8}, {"memory", 0.6}, {"thermal", 3.5}},
       "Térmico / estabilidade prolongada"},
      {"custom", std::nullopt, "Personalizado (pesos manuais)"},
  };
  return rows;
}

std::string focus_label(std::string_view focus) {
  for (const auto& f : focus_rows())
    if (f.key == focus) return std::string(f.label);
  return std::string(focus);
}

const std::vector<IntensityRow>& intensity_rows() {
  // "alta" has to stay at index 1, because intensity_row falls back to that position and not to
  // the key. INTENSITY_KEYS in the header repeats these keys and must be kept in step.
  static const std::vector<IntensityRow> rows = {
      {"normal", 1, "Normal"}, {"alta", 2, "Alta"}, {"maxima", 5, "Máxima"}, {"extrema", 8, "Extrema"}};
  return rows;
}

// Keys match by exact case, so "Normal" with a capital is unknown and gets level 2, not 1.
static const IntensityRow& intensity_row(std::string_view key) {
  for (const auto& r : intensity_rows())
    if (r.key == key) return r;
  return intensity_rows()[1];  // unknown keys behave as "alta"
}

// Level and label come from the same row, so they agree for an unknown key too: 2 and "Alta".
int intensity_level(std::string_view key) { return intensity_row(key).level; }
std::string intensity_label(std::string_view key) { return std::string(intensity_row(key).label); }

// An empty array, not null, so a loop over the tools simply runs zero times.
Json get_external_tools() { return Json::array(); }

}  // namespace orv
