// The service-order text reader on texts of 1 MB made to be hostile: long
// runs of white space, separators and blank lines where the patterns
// repeat, one huge value, a label repeated on every line. Target: each
// parses in under 100 ms (ratio_to_target_100ms = time / 100 ms; 1 or less
// meets it).
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>

#include "intake/os_intake.hpp"

namespace {

using namespace orv;

constexpr std::size_t MB = 1u << 20;

// Appends whole copies until at least `bytes` are reached, so the result can overshoot by less
// than one piece: 1,048,576 bytes of the 3-byte " -," take 349,526 copies, 1,048,578 bytes. The
// reserve covers that overshoot. `piece` must not be empty, or the loop never ends.
std::string repeated(const std::string& piece, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + piece.size());
  while (out.size() < bytes) out += piece;
  return out;
}

// The caller builds the text before the loop, so `ms` sums parsing time alone.
void parse_hostile(benchmark::State& state, const std::string& text) {
  double ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Keeps the optimizer from dropping a parse whose result is otherwise unused.
    benchmark::DoNotOptimize(parse_os_text(text));
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  // Turns the sum into a mean: 250 ms over 5 iterations gives 50 ms, a ratio of 0.5. The floor of
  // 1 avoids dividing by zero.
  ms /= static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["ratio_to_target_100ms"] = ms / 100.0;
  state.counters["text_bytes"] = static_cast<double>(text.size());
}

void BM_BlanksInsideTheCustomersName(benchmark::State& state) {
  parse_hostile(state, "N° OS: 4471\nCliente: Ana" + std::string(MB, ' ') + "Paula (11) 98765-4321\n");
}
BENCHMARK(BM_BlanksInsideTheCustomersName)->Unit(benchmark::kMillisecond);

void BM_TabsAndNoBreakSpacesAfterEveryLabel(benchmark::State& state) {
  // The piece is 4 bytes in UTF-8 (the no-break space takes two), and the eight gaps below of MB /
  // 8 each add up to 1 MB.
  const std::string gap = repeated("\t\u00a0 ", MB / 8);
  parse_hostile(state, "N° OS" + gap + ":" + gap + "x\nDefeito" + gap + "Informado" + gap + "\nCliente: A" + gap +
                           "B\nData" + gap + "de" + gap + "Entrada" + gap + "\n");
}
BENCHMARK(BM_TabsAndNoBreakSpacesAfterEveryLabel)->Unit(benchmark::kMillisecond);

void BM_SeparatorsAfterTheName(benchmark::State& state) {
  parse_hostile(state, "Cliente: Ana" + repeated(" -,", MB) + "\n");
}
BENCHMARK(BM_SeparatorsAfterTheName)->Unit(benchmark::kMillisecond);

void BM_BlankLinesUnderTheSignature(benchmark::State& state) {
  // Each piece ends two blank lines, one with LF and one with CRLF.
  parse_hostile(state, "Assinatura do Técnico Responsável" + repeated(" \n\t\r\n", MB));
}
BENCHMARK(BM_BlankLinesUnderTheSignature)->Unit(benchmark::kMillisecond);

void BM_OneHugeValue(benchmark::State& state) {
  parse_hostile(state, "Equipamento: " + repeated("Placa N.o.Serie ", MB) + "\n");
}
BENCHMARK(BM_OneHugeValue)->Unit(benchmark::kMillisecond);

void BM_EmptyLabelsOnEveryLine(benchmark::State& state) {
  parse_hostile(state, repeated("Cliente:\nNº OS termos\nOS Nº\nNos termos\nDefeito:\n", MB));
}
BENCHMARK(BM_EmptyLabelsOnEveryLine)->Unit(benchmark::kMillisecond);

void BM_DigitsWithoutAPhone(benchmark::State& state) {
  // The groups start like the phone number in the first benchmark but break off into 1 and 4
  // digits.
  parse_hostile(state, "Cliente: " + repeated("12 (34) 5 6789 ", MB) + "\n");
}
BENCHMARK(BM_DigitsWithoutAPhone)->Unit(benchmark::kMillisecond);

void BM_AnOrdinaryOrderRepeated(benchmark::State& state) {
  // Well-formed orders, for comparison: here the load comes from thousands of real matches.
  parse_hostile(state, repeated("ORDEM DE SERVIÇO   Nº 4471\nCliente: João da Silva - CPF 123.456.789-00\n"
                                "Equipamento: Placa de vídeo RX 580 Número Serial: SN99812\n"
                                "Defeito Informado: Tela azul em jogos\nData de Entrada: 05/03/2024\n",
                                MB));
}
BENCHMARK(BM_AnOrdinaryOrderRepeated)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines `main`, so it has to stay outside the namespace.
BENCHMARK_MAIN();
