/*
 * Renders the VRAM error summary stored in a result as HTML for the report. The summary is read
 * back from the result's extra JSON and turned into plain sentences, which both audiences get. The
 * technician's version goes on to a table of the listed blocks, and the totals per bit are
 * gathered while its rows are written.
 */
#include "gpu_report/vram_errors_html.hpp"

#include <fmt/format.h>

#include <array>

#include "core/vram_errors.hpp"
#include "gpu_report/report_text.hpp"

namespace orv {

namespace {

std::string hex(std::uint32_t v) { return fmt::format("0x{:08x}", v); }

// The text goes in unescaped, since some callers pass line-break markup; free text has to go
// through html_escape first.
std::string cell(const std::string& s) { return "<td>" + s + "</td>"; }

}  // namespace

std::string vram_errors_html(const TestResult& r, bool client) {
  auto it = r.extra.find(VRAM_ERRORS_KEY);
  if (it == r.extra.end() || !it->is_object()) return {};
  const auto s = it->get<VramErrorSummary>();
  const auto reading = vram_error_reading(s);
  if (reading.empty()) return {};

  std::string o = "<h3 style=\"margin-top:12px\">O que os erros de memória indicam</h3><ul class=\"notes\">";
  for (const std::string& line : reading) o += "<li>" + html_escape(line) + "</li>";
  o += "</ul>";
  if (client) return o;

  // Seven narrow columns, so that the table fits an A4 page when printed.
  o += "<div class=\"tw\"><table><tr><th>Passagem</th><th>Padrão</th><th>Bloco</th>"
       "<th>Palavras</th><th>Bytes (primeiro / último)</th><th>Bits trocados</th>"
       "<th>Sentido</th></tr>";
  std::array<std::int64_t, 32> per_bit{};
  for (const VramBlockErrors& b : s.blocos) {
    o += "<tr>" + cell(html_escape(b.passagem)) + cell(html_escape(b.padrao)) +
         cell(std::to_string(b.bloco)) + cell(std::to_string(b.palavras)) +
         cell(std::to_string(b.primeiro_byte) + "<br>" + std::to_string(b.ultimo_byte)) +
         cell(hex(b.bits_ou)) + cell("0→1: " + hex(b.subiram) + "<br>1→0: " + hex(b.desceram)) +
         "</tr>";
    // Only listed blocks add to these totals: two blocks with 3 and 4 errors on bit 5 print as
    // "bit 5: 7".
    for (std::size_t k = 0; k < 32; ++k) per_bit[k] += b.por_bit[k];
  }
  o += "</table></div>";
  // Blocks can be counted without being listed: 40 failed blocks with 32 listed give a note about
  // 8 more.
  if (s.blocos_com_erro > static_cast<std::int64_t>(s.blocos.size()))
    o += fmt::format("<div class=\"info\">ℹ Mais {} bloco(s) com erro não listados.</div>",
                     s.blocos_com_erro - static_cast<std::int64_t>(s.blocos.size()));
  std::string bits;
  for (std::size_t k = 0; k < 32; ++k) {
    if (!per_bit[k]) continue;
    if (!bits.empty()) bits += "; ";
    bits += fmt::format("bit {}: {}", k, per_bit[k]);
  }
  if (!bits.empty())
    o += "<div class=\"info\">Palavras erradas por posição de bit: " + bits + "</div>";
  return o;
}

}  // namespace orv
