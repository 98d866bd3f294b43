#pragma once
// The self-contained HTML report (inline stylesheet, embedded logo, inline
// SVG charts) in technician mode or client mode ("cliente").
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/records.hpp"

namespace orv {

inline constexpr const char* TITULO_ABA = "Relatório de Testes Executados";
inline constexpr const char* TITULO = "Relatório de Testes Executados";
inline constexpr const char* SUBTITULO = "Testes de estresse, desempenho e integridade da placa de vídeo";
inline constexpr const char* NOTA_TERMICA =
    "Durante testes de carga máxima é normal que a placa de vídeo trabalhe quente (geralmente entre 65 °C e 90 °C, "
    "conforme o modelo) e reduza o clock automaticamente para se manter dentro dos limites de segurança definidos "
    "pelo fabricante. Esse mecanismo (proteção térmica / limite de energia) faz parte do funcionamento normal da "
    "placa e, por si só, não indica defeito. O que determina a aprovação são as falhas, os erros de verificação e os "
    "travamentos, descritos neste relatório.";

// The report's stylesheet (screen and A4 print rules).
std::string_view report_css();

// Whether the report is in client mode (`modo` "cliente").
bool is_client_mode(const Report& report);

struct ReportView;

// The whole page. Expects the summary to be filled; derives the report
// view (identity, logo, conclusions, thermal items, GPU alerts) itself.
std::string build_html(const Report& report);
// The page of a view already made.
std::string build_html(const ReportView& view);

// Two-column table without header, one row per entry in map order: the
// key in a muted 46% cell, the value beside it; both escaped. Rows that
// `screen_only` picks carry the class "scr": the printed page leaves them
// out.
std::string kv_table(const LabelMap& map,
                     const std::function<bool(const std::string& key, const Json& value)>& screen_only = {});

// "{min} / {avg} / {max}{unit}" of one sensor, or "—".
std::string sensor_cell(const std::optional<SensorStats>& stats, std::string_view key, int decimals = 0,
                        std::string_view unit = "");

}  // namespace orv
