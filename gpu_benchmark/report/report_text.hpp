#pragma once
// Plain-text helpers shared by the report's renderers (the HTML page, the
// simplified PDF, the view they both read); nothing here knows a format.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_io.hpp"
#include "core/records.hpp"

namespace orv {

// The report's fixed texts.
inline constexpr const char* TITULO_ABA = "Relatório de Testes Executados";
inline constexpr const char* TITULO = "Relatório de Testes Executados";
inline constexpr const char* SUBTITULO = "Testes de estresse, desempenho e integridade da placa de vídeo";
inline constexpr const char* NOTA_TERMICA =
    "Durante testes de carga máxima é normal que a placa de vídeo trabalhe quente (geralmente entre 65 °C e 90 °C, "
    "conforme o modelo) e reduza o clock automaticamente para se manter dentro dos limites de segurança definidos "
    "pelo fabricante. Esse mecanismo (proteção térmica / limite de energia) faz parte do funcionamento normal da "
    "placa e, por si só, não indica defeito. O que determina a aprovação são as falhas, os erros de verificação e os "
    "travamentos, descritos neste relatório.";

// A record value as the reader sees it: text as is, numbers in their
// shortest exact form, "Sim"/"Não" for truth values, "—" for null, lists
// and records as JSON.
std::string json_text(const Json& value);

// The first `n` characters (code points, not bytes) of a UTF-8 text.
std::string cut_chars(std::string_view text, std::size_t n);

// Whether the report is in client mode (`modo` "cliente").
bool is_client_mode(const Report& report);

// "{min} / {avg} / {max}{unit}" of one sensor, or "—".
std::string sensor_cell(const std::optional<SensorStats>& stats, SensorColumn column, int decimals = 0,
                        std::string_view unit = "");

// The sentence for a test's details: its detector caught the fault planted
// in a copy of its reference data, or did not. Empty when the test has no
// verification or no detector was tried.
std::string detector_proof_text(const std::optional<Verification>& v);

// "&", "<", ">", '"' and "'" as HTML entities.
std::string html_escape(std::string_view text);

}  // namespace orv
