/*
 * Gathers wrong memory words into per-block records, collects those in a summary, stores both as
 * JSON and turns a summary into Portuguese sentences. A block record is filled by add or merge and
 * handed to add_block, while add_pass notes which kinds of pass and which patterns were run.
 * vram_error_summary takes the stored form back out of a test result, and vram_error_reading draws
 * its conclusions from it. The readings rest on two masks kept side by side: the OR of the
 * differing bits and their AND.
 */
#include "core/vram_errors.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>

#include "core/json_fields.hpp"

namespace orv {

namespace {

// Cuts the count to its low 32 bits, one for each bit of a memory word.
std::uint32_t mask_at(const Json& j, const char* key) {
  return static_cast<std::uint32_t>(json_count(j, key) & 0xFFFFFFFF);
}

// A linear search that keeps the order of first appearance, which is the order the names have in
// the report.
void add_once(std::vector<std::string>& list, const std::string& s) {
  if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
}

// Joins as a Portuguese sentence does, with " e " before the last item: three items read "a, b e
// c".
std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k) out += k + 1 == items.size() ? " e " : ", ";
    out += items[k];
  }
  return out;
}

}  // namespace

// Meant for words that differ: an equal pair would still be counted and would clear bits_e. With
// 0xFF expected and 0xFB read, x is 4, so bit 2 goes into desceram and por_bit[2] grows by one.
void VramBlockErrors::add(std::int64_t byte, std::uint32_t expected, std::uint32_t got) {
  const std::uint32_t x = expected ^ got;
  // The first word must seed these fields. An AND that starts from 0 would stay 0, and the minimum
  // would be held down by the starting value.
  if (palavras == 0) {
    primeiro_byte = ultimo_byte = byte;
    bits_e = x;
  }
  ++palavras;
  primeiro_byte = std::min(primeiro_byte, byte);
  ultimo_byte = std::max(ultimo_byte, byte);
  bits_ou |= x;
  bits_e &= x;
  subiram |= got & ~expected;
  desceram |= expected & ~got;
  for (int b = 0; b < 32; ++b)
    if (x & (1u << b)) ++por_bit[static_cast<std::size_t>(b)];
}

// Gives the same totals as adding the words of both records to one. The labels passagem, padrao
// and bloco stay those of this record.
void VramBlockErrors::merge(const VramBlockErrors& other) {
  // An empty record has no real offsets or bits_e, and combining them would spoil this one's
  // minimum and AND.
  if (other.palavras == 0) return;
  if (palavras == 0) {
    primeiro_byte = other.primeiro_byte;
    ultimo_byte = other.ultimo_byte;
    bits_e = other.bits_e;
  }
  palavras += other.palavras;
  primeiro_byte = std::min(primeiro_byte, other.primeiro_byte);
  ultimo_byte = std::max(ultimo_byte, other.ultimo_byte);
  bits_ou |= other.bits_ou;
  bits_e &= other.bits_e;
  subiram |= other.subiram;
  desceram |= other.desceram;
  for (std::size_t b = 0; b < por_bit.size(); ++b) por_bit[b] += other.por_bit[b];
}

// The keys are also what from_json looks up, so a renamed key must change in both places.
void to_json(Json& j, const VramBlockErrors& b) {
  j = Json::object();
  j["passagem"] = b.passagem;
  j["padrao"] = b.padrao;
  j["bloco"] = b.bloco;
  j["palavras"] = b.palavras;
  j["primeiro_byte"] = b.primeiro_byte;
  j["ultimo_byte"] = b.ultimo_byte;
  j["bits_ou"] = b.bits_ou;
  j["bits_e"] = b.bits_e;
  j["subiram"] = b.subiram;
  j["desceram"] = b.desceram;
  j["por_bit"] = b.por_bit;
}

void from_json(const Json& j, VramBlockErrors& b) {
  b = VramBlockErrors{};
  if (!j.is_object()) return;
  b.passagem = json_string_or_empty(j, "passagem");
  b.padrao = json_string_or_empty(j, "padrao");
  b.bloco = json_count(j, "bloco");
  b.palavras = json_count(j, "palavras");
  b.primeiro_byte = json_count(j, "primeiro_byte");
  b.ultimo_byte = json_count(j, "ultimo_byte");
  b.bits_ou = mask_at(j, "bits_ou");
  b.bits_e = mask_at(j, "bits_e");
  b.subiram = mask_at(j, "subiram");
  b.desceram = mask_at(j, "desceram");
  // Tolerates an array of another length: extra entries are ignored, while missing or non-numeric
  // ones keep their default.
  if (auto it = j.find("por_bit"); it != j.end() && it->is_array())
    for (std::size_t k = 0; k < 32 && k < it->size(); ++k)
      if ((*it)[k].is_number())
        b.por_bit[k] = json_count((*it)[k]);
}

// Each block is counted, but only the first VRAM_ERROR_BLOCKS_KEPT are stored, so blocos_com_erro
// can be larger than blocos.size().
void VramErrorSummary::add_block(VramBlockErrors b) {
  ++blocos_com_erro;
  if (blocos.size() < VRAM_ERROR_BLOCKS_KEPT) blocos.push_back(std::move(b));
}

void VramErrorSummary::add_pass(const std::string& passagem, const std::string& name) {
  add_once(passagens, passagem);
  add_once(padroes, name);
}

void to_json(Json& j, const VramErrorSummary& s) {
  j = Json::object();
  j["area_bytes"] = s.area_bytes;
  j["padroes"] = s.padroes;
  j["passagens"] = s.passagens;
  j["blocos_com_erro"] = s.blocos_com_erro;
  j["blocos"] = s.blocos;
}

void from_json(const Json& j, VramErrorSummary& s) {
  s = VramErrorSummary{};
  if (!j.is_object()) return;
  s.area_bytes = json_count(j, "area_bytes");
  s.padroes = json_string_list(j, "padroes");
  s.passagens = json_string_list(j, "passagens");
  s.blocos_com_erro = json_count(j, "blocos_com_erro");
  if (auto it = j.find("blocos"); it != j.end() && it->is_array())
    for (const Json& b : *it) s.blocos.push_back(b.get<VramBlockErrors>());
}

// Bit positions from lowest to highest, so 0x14 gives "2, 4"; an empty mask gives an empty text.
std::string bit_list(std::uint32_t mask) {
  std::string out;
  for (int b = 0; b < 32; ++b) {
    if (!(mask & (1u << b))) continue;
    if (!out.empty()) out += ", ";
    out += std::to_string(b);
  }
  return out;
}

// nullopt when the result has no such entry or the entry is not an object.
std::optional<VramErrorSummary> vram_error_summary(const TestResult& r) {
  auto it = r.extra.find(VRAM_ERRORS_KEY);
  if (it == r.extra.end() || !it->is_object()) return std::nullopt;
  return it->get<VramErrorSummary>();
}

// Builds the sentences in a fixed order: bit positions, direction, address range, patterns, kind
// of pass. It sees only the blocks kept in the summary, not those that were merely counted.
std::vector<std::string> vram_error_reading(const VramErrorSummary& s) {
  std::vector<std::string> out;
  if (s.blocos.empty()) return out;
  // every starts with all bits set because it is narrowed by AND; the other masks grow by OR from
  // zero.
  std::uint32_t any = 0, every = 0xFFFFFFFFu, rose = 0, fell = 0;
  std::int64_t first = s.blocos.front().primeiro_byte, last = s.blocos.front().ultimo_byte;
  std::vector<std::string> failed_patterns, failed_kinds;
  for (const VramBlockErrors& b : s.blocos) {
    any |= b.bits_ou;
    every &= b.bits_e;
    rose |= b.subiram;
    fell |= b.desceram;
    first = std::min(first, b.primeiro_byte);
    last = std::max(last, b.ultimo_byte);
    add_once(failed_patterns, b.padrao);
    add_once(failed_kinds, b.passagem);
  }

  // Bits left in every were wrong in each recorded word, and they take precedence over any.
  // Differences 0x4 and 0x6 leave 0x4, a fixed bit 2. Differences 0x1 and 0x2 leave nothing, but
  // any holds just two positions, which reads as a data line.
  const int nbits = std::popcount(every);
  if (nbits == 1)
    out.push_back(fmt::format(
        "Um bit fixo na mesma posição em todos os erros (bit {}): típico de chip de memória ou "
        "trilha com defeito.",
        bit_list(every)));
  else if (nbits > 1)
    out.push_back(fmt::format(
        "Bits fixos nas mesmas posições em todos os erros (bits {}): típico de chip de memória ou "
        "trilha com defeito.",
        bit_list(every)));
  else if (std::popcount(any) <= 2)
    out.push_back(fmt::format(
        "Os erros atingem só as posições de bit {}: típico de uma linha de dados (trilha ou "
        "solda) com defeito.",
        bit_list(any)));
  else
    out.push_back(fmt::format(
        "Os erros atingem {} posições de bit diferentes: não é um único bit ou linha com defeito.",
        std::popcount(any)));

  // These masks are unions over the blocks, so a single bit that went the other way is enough to
  // rule out the one-direction sentences.
  if (rose && !fell)
    out.push_back("Todos os bits errados passaram de 0 para 1.");
  else if (fell && !rose)
    out.push_back("Todos os bits errados passaram de 1 para 0.");
  else
    out.push_back("Há bits errados nos dois sentidos (de 0 para 1 e de 1 para 0).");

  // In floating point: the offsets come from a file and may be anything.
  const double span = static_cast<double>(last) + 4 - static_cast<double>(first);
  // Concentrated means the range covers at most an eighth of the tested area. The 4 added to last
  // takes in the whole final word. The shown start is rounded down to a full MB and the end up, so
  // offsets 0 to 1048572 read as 0 MB to 1 MB.
  if (s.area_bytes > 0 && span * 8 <= static_cast<double>(s.area_bytes))
    out.push_back(fmt::format(
        "Os erros se concentram numa faixa de endereços (de {} MB a {} MB da área testada): "
        "típico de um chip ou canal de memória com defeito.",
        first / 1048576, (last + 4 + 1048575) / 1048576));
  else
    out.push_back(
        "Os erros se espalham pela área testada: típico de instabilidade (clock, tensão ou "
        "temperatura da memória), não de um único chip.");

  // With a single pattern tested there is nothing to compare, so no sentence is added.
  if (s.padroes.size() > 1) {
    // Checks the patterns that were run against those seen in the kept blocks; one without errors
    // is enough to call the fault pattern-dependent.
    const bool all = std::all_of(s.padroes.begin(), s.padroes.end(), [&](const std::string& p) {
      return std::find(failed_patterns.begin(), failed_patterns.end(), p) != failed_patterns.end();
    });
    if (all)
      out.push_back("Os erros aparecem com todos os padrões testados.");
    else
      out.push_back(fmt::format("Os erros dependem do padrão: aparecem só com {} ({} de {} padrões testados).",
                                join(failed_patterns), failed_patterns.size(), s.padroes.size()));
  }

  // Errors in one kind of pass say something only if another kind ran as well. A kind other than
  // VRAM_PASS_GPU is reported as the copy between PC and card.
  if (s.passagens.size() > 1 && failed_kinds.size() == 1) {
    if (failed_kinds[0] == VRAM_PASS_GPU)
      out.push_back(
          "Os erros só aparecem quando a própria GPU grava e confere a memória em alta velocidade: "
          "típico de memória que falha sob carga.");
    else
      out.push_back(
          "Os erros só aparecem na cópia entre o PC e a placa: pode ser o barramento PCI Express "
          "(slot, riser) ou a memória sob esse tipo de acesso.");
  }
  return out;
}

}  // namespace orv
