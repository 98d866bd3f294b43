/*
 * Builds the report fragment that explains memory errors. The plain reading comes first as a list,
 * and the customer's version ends there. The technician's version goes on with a row per listed
 * block, a note on unlisted ones and totals per bit position.
 */
#include "report/vram_errors_html.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>

#include "core/checked_int.hpp"
#include "core/vram_errors.hpp"
#include "report/html_sections.hpp"
#include "report/report_text.hpp"

namespace orv {

namespace {

// Zero-padded to eight digits so that masks line up by position: bit 4 alone shows as 0x00000010.
std::string hex(std::uint32_t v) { return fmt::format("0x{:08x}", v); }

}  // namespace

std::string vram_errors_html(const VramErrorSummary& s, const std::vector<std::string>& reading,
                             bool client) {
  // An empty reading drops the whole fragment, the technician's table included.
  if (reading.empty()) return {};
  std::string o = "<h3 style=\"margin-top:12px\">O que os erros de memória indicam</h3><ul class=\"notes\">";
  for (const std::string& line : reading) o += "<li>" + html_escape(line) + "</li>";
  o += "</ul>";
  if (client) return o;

  // Seven narrow columns, so that the table fits an A4 page when printed.
  o += html_table_head(
      {"Passagem", "Padrão", "Bloco", "Palavras", "Bytes (primeiro / último)", "Bits trocados", "Sentido"});
  // Summed in floating point: the counts come from a file.
  std::array<double, 32> per_bit{};
  for (const VramBlockErrors& b : s.blocos) {
    o += "<tr>" + html_td(html_escape(b.passagem)) + html_td(html_escape(b.padrao)) +
         html_td(std::to_string(b.bloco)) + html_td(std::to_string(b.palavras)) +
         html_td(std::to_string(b.primeiro_byte) + "<br>" + std::to_string(b.ultimo_byte)) +
         html_td(hex(b.bits_ou)) + html_td("0→1: " + hex(b.subiram) + "<br>1→0: " + hex(b.desceram)) +
         "</tr>";
    // The totals cover only the blocks listed in the table.
    for (std::size_t k = 0; k < 32; ++k) per_bit[k] += static_cast<double>(b.por_bit[k]);
  }
  o += html_table_end();
  // The summary may count more failed blocks than it lists: 40 counted with 16 listed prints 24.
  if (s.blocos_com_erro > static_cast<std::int64_t>(s.blocos.size()))
    o += fmt::format("<div class=\"info\">ℹ Mais {} bloco(s) com erro não listados.</div>",
                     s.blocos_com_erro - static_cast<std::int64_t>(s.blocos.size()));
  std::string bits;
  for (std::size_t k = 0; k < 32; ++k) {
    // Brings the floating-point sum back to a whole number within the integer's range; positions
    // with no errors are left out.
    const auto count = clamped_int<std::int64_t>(per_bit[k]);
    if (!count) continue;
    if (!bits.empty()) bits += "; ";
    bits += fmt::format("bit {}: {}", k, count);
  }
  if (!bits.empty())
    o += "<div class=\"info\">Palavras erradas por posição de bit: " + bits + "</div>";
  return o;
}

}  // namespace orv
