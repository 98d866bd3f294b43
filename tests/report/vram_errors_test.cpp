// The VRAM error explanation: the reading drawn from the per-block
// summaries, its JSON form, and how the report shows it to each reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "core/vram_errors.hpp"
#include "report/vram_errors_html.hpp"

namespace orv {
namespace {

constexpr std::int64_t MB = 1048576;
constexpr std::int64_t AREA = 1024 * MB;  // 16 blocks

// A block summary built the way the test builds it: word by word.
VramBlockErrors block(const char* kind, const char* pattern, std::int64_t b,
                      std::initializer_list<std::tuple<std::int64_t, std::uint32_t, std::uint32_t>> words) {
  VramBlockErrors e{kind, pattern, b};
  // The offsets in a test are relative to the block, while add takes a byte position in the whole
  // area: offset 40 in block 3 becomes 3 * 64 MB + 40.
  for (auto [off, exp, got] : words) e.add(b * 64 * MB + off, exp, got);
  return e;
}

// Builds a summary over the 1024 MB area. The pattern and pass lists say what was run, not what
// failed, and the reading compares the failing blocks against them, so a case that names another
// pattern has to pass its own list.
VramErrorSummary summary(std::vector<VramBlockErrors> blocks,
                         std::vector<std::string> patterns = {"zeros", "ones", "aa", "55"},
                         std::vector<std::string> kinds = {"CPU", "GPU"}) {
  VramErrorSummary s;
  s.area_bytes = AREA;
  s.padroes = std::move(patterns);
  s.passagens = std::move(kinds);
  for (auto& b : blocks) s.add_block(std::move(b));
  return s;
}

// Compares whole sentences, so a reading whose numbers or punctuation differ does not count as a
// match.
bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(VramErrorBlock, AddKeepsMasksRangeAndPerBitCounts) {
  // The two differences are 0x00000001 and 0x80000001. Their OR is 0x80000001 and their AND is
  // 0x00000001; bit 0 rose in both words and bit 31 fell in one. The higher offset is added first,
  // so the first and last byte must come from comparing positions and not from the order of the
  // calls.
  auto b = block("CPU", "aa", 3, {{800, 0xAAAAAAAA, 0xAAAAAAAB}, {40, 0xAAAAAAAA, 0x2AAAAAAB}});
  EXPECT_EQ(b.palavras, 2);
  EXPECT_EQ(b.primeiro_byte, 3 * 64 * MB + 40);
  EXPECT_EQ(b.ultimo_byte, 3 * 64 * MB + 800);
  EXPECT_EQ(b.bits_ou, 0x80000001u);
  EXPECT_EQ(b.bits_e, 0x00000001u);
  EXPECT_EQ(b.subiram, 0x00000001u);
  EXPECT_EQ(b.desceram, 0x80000000u);
  EXPECT_EQ(b.por_bit[0], 2);
  EXPECT_EQ(b.por_bit[31], 1);
  EXPECT_EQ(b.por_bit[1], 0);
}

// Two threads each count part of a block; merged, the counts must equal
// those of one thread adding every word, however the words were split.
TEST(VramErrorBlock, MergeOfPartsEqualsAddingEveryWord) {
  // The differences are bit 0 falling, bit 31 rising, bit 5 rising and bit 0 falling again, so the
  // AND over all four is 0. A part holding just the first and last word has an AND of 1, which the
  // merge must bring back down to 0. The offsets are unsorted, so the byte range is put to the
  // test too.
  const std::vector<std::tuple<std::int64_t, std::uint32_t, std::uint32_t>> words = {
      {4 * MB + 8, 0x55555555, 0x55555554}, {40, 0x55555555, 0xD5555555},
      {63 * MB, 0x55555555, 0x55555575}, {12 * MB, 0x55555555, 0x55555554}};
  VramBlockErrors whole{"CPU", "55", 5};
  for (auto [off, exp, got] : words) whole.add(5 * 64 * MB + off, exp, got);
  // Which part each word goes to, one bit per word.
  for (unsigned split : {0b0000u, 0b1111u, 0b0011u, 0b1100u, 0b0101u, 0b1010u, 0b1000u}) {
    SCOPED_TRACE(split);
    // A split of 0b0000 leaves b empty and 0b1111 leaves a empty, so the starting values of an
    // empty part must not disturb the masks or the byte range of the other. With 0b0101 words 0
    // and 2 go to b, and with 0b1000 just the last one does.
    VramBlockErrors a{"CPU", "55", 5}, b{"CPU", "55", 5};
    for (std::size_t k = 0; k < words.size(); ++k) {
      auto [off, exp, got] = words[k];
      ((split >> k) & 1 ? b : a).add(5 * 64 * MB + off, exp, got);
    }
    a.merge(b);
    // Comparing the JSON forms checks all the serialised fields at once.
    EXPECT_EQ(Json(a), Json(whole));
  }
  // Two empty parts must merge into something that still reads as an untouched block.
  VramBlockErrors clean{"CPU", "55", 5};
  clean.merge(VramBlockErrors{"CPU", "55", 5});
  EXPECT_EQ(Json(clean), Json(VramBlockErrors{"CPU", "55", 5}));
}

TEST(VramErrorReading, EachKindOfFaultReadsAsItsCause) {
  struct Case {
    const char* what;
    VramErrorSummary s;
    // The reading may hold further sentences; a case fails just when one of these is absent.
    std::vector<std::string> lines;  // sentences the reading must hold
  };
  // In the first case all four differences are 0x20, giving bit 5, in blocks 0, 4, 9 and 15. In
  // the second, differences 1 and 2 share no bit, so they read as a data line, and both lie in the
  // first megabyte of block 2, which starts at 2 * 64 = 128 MB. In the third both differences are
  // 0x21, bits 0 and 5. In the last, 0x0F0F0F0F rises and 0xF0F0F0F0 falls, together all 32
  // positions.
  const Case cases[] = {
      {"one stuck bit everywhere, rising only, with any pattern",
       summary({block("CPU", "zeros", 0, {{4, 0, 0x20}}), block("GPU", "ones", 9, {{8, 0xFFFFFFDF, 0xFFFFFFFF}}),
                block("CPU", "address", 15, {{0, 0x00000100, 0x00000120}}),
                block("GPU", "55", 4, {{0, 0x55555555, 0x55555575}})},
               {"zeros", "ones", "address", "55"}),
       {"Um bit fixo na mesma posição em todos os erros (bit 5): típico de chip de memória ou "
        "trilha com defeito.",
        "Todos os bits errados passaram de 0 para 1.",
        "Os erros se espalham pela área testada: típico de instabilidade (clock, tensão ou "
        "temperatura da memória), não de um único chip.",
        "Os erros aparecem com todos os padrões testados."}},
      {"two data lines, falling only, in one megabyte, one pattern, only on the card",
       summary({block("GPU", "ones", 2, {{0, 0xFFFFFFFF, 0xFFFFFFFE}, {4096, 0xFFFFFFFF, 0xFFFFFFFD}})}),
       {"Os erros atingem só as posições de bit 0, 1: típico de uma linha de dados (trilha ou solda) "
        "com defeito.",
        "Todos os bits errados passaram de 1 para 0.",
        "Os erros se concentram numa faixa de endereços (de 128 MB a 129 MB da área testada): "
        "típico de um chip ou canal de memória com defeito.",
        "Os erros dependem do padrão: aparecem só com ones (1 de 4 padrões testados).",
        "Os erros só aparecem quando a própria GPU grava e confere a memória em alta velocidade: "
        "típico de memória que falha sob carga."}},
      {"two stuck bits in every error",
       summary({block("CPU", "zeros", 0, {{4, 0, 0x21}}), block("CPU", "zeros", 3, {{8, 0, 0x21}})}),
       {"Bits fixos nas mesmas posições em todos os erros (bits 0, 5): típico de chip de memória ou "
        "trilha com defeito."}},
      {"many bits both ways, only over the bus",
       summary({block("CPU", "random", 1, {{0, 0x00000000, 0x0F0F0F0F}}),
                block("CPU", "address", 12, {{0, 0xFFFFFFFF, 0x0F0F0F0F}})},
               {"random", "address", "zeros"}),
       {"Os erros atingem 32 posições de bit diferentes: não é um único bit ou linha com defeito.",
        "Há bits errados nos dois sentidos (de 0 para 1 e de 1 para 0).",
        "Os erros dependem do padrão: aparecem só com random e address (2 de 3 padrões testados).",
        "Os erros só aparecem na cópia entre o PC e a placa: pode ser o barramento PCI Express "
        "(slot, riser) ou a memória sob esse tipo de acesso."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reading = vram_error_reading(c.s);
    for (const auto& line : c.lines) EXPECT_TRUE(has(reading, line)) << line << "\n" << ::testing::PrintToString(reading);
  }
  // A summary without failing blocks gives no sentences at all, which is what lets the report
  // leave the section out.
  EXPECT_TRUE(vram_error_reading(summary({})).empty());
}

TEST(VramErrorSummaryJson, RoundTripKeepsTheNumbers) {
  // The expected word 0x1 and the word read, 0x80000001, differ in bit 31 alone, the top of an
  // unsigned 32-bit mask. It must come back as 0x80000000 and not as a negative number.
  auto s = summary({block("GPU", "walking", 7, {{12, 0x1, 0x80000001}})});
  // The count of failing blocks is a number of its own and must not be recomputed from the length
  // of the list, which holds one block here.
  s.blocos_com_erro = 150;  // more than were kept
  Json j = s;
  EXPECT_EQ(j["blocos"][0]["bits_ou"], 0x80000000u);
  EXPECT_EQ(j["blocos"][0]["por_bit"][31], 1);
  const auto back = j.get<VramErrorSummary>();
  EXPECT_EQ(Json(back), j);
  // Lenient: rubbish reads as nothing, out-of-range numbers saturate.
  EXPECT_TRUE(Json("x").get<VramErrorSummary>().blocos.empty());
  // The objects also lack most fields and por_bit has a single entry, so reading must accept
  // partial input. 1e300 does not fit in 64 bits and ends at the largest value, -1e300 at the
  // smallest.
  Json odd = Json::parse(R"({"area_bytes": 1e300, "blocos": [{"palavras": -1e300, "por_bit": [1e300]}]})");
  const auto o = odd.get<VramErrorSummary>();
  EXPECT_EQ(o.area_bytes, std::numeric_limits<std::int64_t>::max());
  ASSERT_EQ(o.blocos.size(), 1u);
  EXPECT_EQ(o.blocos[0].palavras, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(o.blocos[0].por_bit[0], std::numeric_limits<std::int64_t>::max());
}

TEST(VramErrorsHtml, CustomerGetsTheReadingTechnicianAlsoTheTable) {
  TestResult r;
  EXPECT_FALSE(vram_error_summary(r)) << "no summary, nothing shown";
  EXPECT_EQ(vram_errors_html(summary({}), {}, false), "") << "no reading, nothing shown";
  // The summary travels inside the result's extra data under this key and is read back from there.
  // The pattern name carries angle brackets to exercise the escaping.
  r.extra[VRAM_ERRORS_KEY] = summary({block("CPU", "zeros<1>", 0, {{4, 0, 0x20}})});
  const auto s = vram_error_summary(r);
  ASSERT_TRUE(s);
  const auto reading = vram_error_reading(*s);
  // The last argument picks the reader: true gives the customer's form with sentences alone, false
  // adds the table for the technician.
  const std::string client = vram_errors_html(*s, reading, true);
  const std::string tech = vram_errors_html(*s, reading, false);
  EXPECT_NE(client.find("Um bit fixo na mesma posição em todos os erros (bit 5)"), std::string::npos);
  EXPECT_EQ(client.find("<table>"), std::string::npos);
  EXPECT_NE(tech.find("Um bit fixo"), std::string::npos);
  // Reading 0x20 where 0 was expected sets bit 5 once, hence this mask in the table and the count
  // "bit 5: 1" below.
  EXPECT_NE(tech.find("<td>0x00000020</td>"), std::string::npos);
  EXPECT_NE(tech.find("zeros&lt;1&gt;"), std::string::npos) << "record texts are escaped";
  EXPECT_NE(tech.find("bit 5: 1"), std::string::npos);
}

}  // namespace
}  // namespace orv
