/*
 * Turns the argument list into a ParseOutcome in two stages. CLI11 first sorts the arguments into
 * flags, plain texts and id lists held by a Parser, with no judgement on numbers or choices. Then
 * take_values checks those texts against their ranges and lists and copies them into the options
 * record. The first complaint ends the parse with status 2 and a Portuguese message, and help ends
 * it with status 0. `options` is filled only after every check has passed, so callers can tell the
 * cases apart by whether it is set.
 */
#include "app/cli.hpp"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/util.hpp"

namespace orv {

namespace {

// Portuguese labels for the parts of the usage text the parser writes.
std::shared_ptr<CLI::Formatter> formatter() {
  // The keys are the words CLI11 looks up while it writes the help; a key it does not know changes
  // nothing. TEXT is what a string option without a type_name shows, so --os appears with TEXTO.
  auto f = std::make_shared<CLI::Formatter>();
  f->label("Usage", "Uso");
  f->label("OPTIONS", "OPÇÕES");
  f->label("REQUIRED", "OBRIGATÓRIO");
  f->label("TEXT", "TEXTO");
  f->label("FLOAT", "DECIMAL");
  f->label("INT", "INTEIRO");
  f->label("Options", "Opções");
  f->label("Positionals", "Argumentos");
  f->column_width(34);
  return f;
}

// The statuses a technician's script may rely on.
const char* const EXIT_STATUS_HELP =
    "Códigos de saída:\n"
    "  0    plano concluído sem falhas (APROVADO, APROVADO COM OBSERVAÇÕES)\n"
    "  1    algum teste falhou (REPROVADO) ou o relatório não pôde ser gravado\n"
    "  2    erro de uso (opção inválida, nenhum teste selecionado) ou a janela não abre\n"
    "  3    INCOMPLETO: a placa não foi testada, ou a execução foi abortada ou parada\n"
    "  130  interrompido com Ctrl+C, depois de gravar o relatório parcial\n";

// Matched exactly by one_of: case counts, and the words carry no accents. The defaults in
// CliOptions pass through the same check, so "equilibrado" and "alta" must stay in these lists, or
// every command line without --focus or --intensity would be refused.
const std::vector<std::string> FOCI = {"equilibrado", "gpu", "memoria", "termico"};
const std::vector<std::string> LEVELS = {"normal", "alta", "maxima", "extrema"};

// Numbers and choices arrive as text and are checked here, so every
// complaint about them is ours and in Portuguese. Their defaults are the
// options' own.
struct RawValues {
  // The defaults become text so that an option left out goes through the same checks as one that
  // was typed. fmt writes the shortest text that reads back to the same double, so the value of
  // minutes survives the round trip through take_values.
  explicit RawValues(const CliOptions& d)
      : minutes(fmt::format("{}", d.minutes)),
        rounds(std::to_string(d.rounds)),
        width(std::to_string(d.width)),
        height(std::to_string(d.height)),
        triangles(std::to_string(d.triangles)),
        vram_limit_mb(std::to_string(d.vram_limit_mb)),
        focus(d.focus),
        intensity(d.intensity) {}
  std::string minutes, rounds, width, height, triangles, vram_limit_mb, focus, intensity;
};

// CLI11 keeps references to these members and writes to them during the parse, so the Parser must
// stay alive and in place until its values have been copied out.
struct Parser {
  CLI::App app;
  CliOptions o;
  // Built from the defaults in `o`, so it must be declared after it: members are initialised in
  // the order of declaration.
  RawValues raw{o};
  // These texts belong to options that are optional in CliOptions. They are kept apart because an
  // empty string here cannot tell "not given" from "given empty"; parse_args asks count() for
  // that.
  std::string worker, output;
  std::vector<std::string> only;
  std::string historico_db, placa, exportar_historico, reconstruir_historico, verificar_relatorio;

  Parser() : app(std::string(APP_NAME) + " v" + std::string(APP_VERSION) + " — sem argumentos abre a interface gráfica",
                 std::string(EXE_NAME)) {
    app.formatter(formatter());
    app.footer(EXIT_STATUS_HELP);
    // CLI11 copies these defaults into each option as it is added, so this must come before the
    // add_ calls below.
    app.option_defaults()->group("Opções");
    app.set_help_flag("-h,--help", "mostra esta ajuda e sai")->group("Opções");
    // On Windows CLI11 would otherwise also read arguments such as /quick as options; switched
    // off, the same line is read alike on each platform.
    app.allow_windows_style_options(false);
    // Unknown arguments are collected and reported in the order given.
    app.allow_extras(true);

    app.add_flag("--gui", o.gui, "abre a interface gráfica");
    app.add_flag("--nogui", o.nogui, "executa pela linha de comando");
    app.add_option("--worker", worker, "uso interno da interface gráfica")->type_name("CONFIG.json");
    // type_name only changes the label in the help. The target is a string, so "--minutes abc"
    // gets through CLI11 and is refused later by take_values.
    app.add_option("--minutes", raw.minutes, "duração total da bateria (padrão 10)")->type_name("DECIMAL");
    // Wins over --minutes when both are given, because build_session_config looks at this flag
    // first. The text of --minutes is still checked, so "--quick --minutes 0" remains a usage
    // error.
    app.add_flag("--quick", o.quick, "atalho para --minutes 3");
    app.add_option("--focus", raw.focus)->type_name("FOCO")->capture_default_str();
    app.add_option("--rounds", raw.rounds, "rodadas (0 = automático)")->type_name("INTEIRO");
    // Takes one or more ids, up to the next option: "--only a b --quick" gives a and b. A stray
    // word after the list therefore becomes an id and is refused by check_ids, not reported here
    // as an unknown argument.
    app.add_option("--only", only)->type_name("ID")->expected(1, CLI::detail::expected_max_vector_size);
    app.add_option("--skip", o.skip)->type_name("ID")->expected(1, CLI::detail::expected_max_vector_size);
    app.add_option("--external", o.external, "ferramentas externas a incluir (veja --list)")
        ->type_name("ID")
        ->expected(1, CLI::detail::expected_max_vector_size);
    app.add_flag("--no-verify", o.no_verify, "desativa a verificação de resultados");
    app.add_flag("--no-pdf", o.no_pdf);
    app.add_flag("--no-hud", o.no_hud, "não mostra a legenda de telemetria na tela de teste");
    app.add_flag("--allow-software-renderer", o.allow_software_renderer,
                 "testa mesmo com renderização por software (máquinas de desenvolvimento)");
    app.add_option("--width", raw.width)->type_name("INTEIRO")->capture_default_str();
    app.add_option("--height", raw.height)->type_name("INTEIRO")->capture_default_str();
    app.add_flag("--fullscreen", o.fullscreen, "testa em tela cheia (resolução nativa do monitor; Esc interrompe)");
    app.add_option("--intensity", raw.intensity, "intensidade do teste de estresse máximo")
        ->type_name("NIVEL")
        ->capture_default_str();
    app.add_option("--triangles", raw.triangles)->type_name("INTEIRO")->capture_default_str();
    app.add_option("--vram-limit-mb", raw.vram_limit_mb)->type_name("INTEIRO")->capture_default_str();
    app.add_option("--os", o.os, "número da OS (nome do relatório)");
    app.add_option("--os-pdf", o.os_pdf, "PDF da OS para preencher os dados automaticamente");
    app.add_option("--cliente", o.cliente);
    app.add_option("--equipamento", o.equipamento);
    app.add_option("--serial", o.serial);
    app.add_option("--defeito", o.defeito);
    app.add_option("--entrada", o.entrada);
    app.add_option("--tecnico", o.tecnico);
    app.add_option("--obs", o.obs, "observações do técnico");
    app.add_option("--output", output);
    app.add_flag("--no-open", o.no_open);
    app.add_flag("--list", o.list, "lista testes e ferramentas externas");
    app.add_flag("--list-gpus", o.list_gpus, "lista as GPUs detectadas (dedicadas e integradas)");
    app.add_option("--gpu", o.gpu, "GPU a testar (parte do nome). Padrão: a primeira GPU dedicada");
    app.add_flag("--inproc", o.inproc, "roda no mesmo processo (depuração; ignora a escolha de GPU do Windows)");
    // app_main answers --selftest before it calls the parser; being registered here puts the
    // option in the help text.
    app.add_flag("--selftest", o.selftest, "verifica se as bibliotecas estão presentes (útil no EXE)");
    app.add_option("--historico-db", historico_db,
                   "arquivo do histórico da loja (padrão: historico.sqlite na pasta de configurações)")
        ->type_name("ARQUIVO");
    app.add_flag("--historico", o.historico, "lista as últimas sessões registradas no histórico da loja");
    app.add_option("--placa", placa,
                   "com --historico ou --exportar-historico: só as sessões desta placa (UUID ou número de série)")
        ->type_name("ID");
    app.add_option("--exportar-historico", exportar_historico, "grava o histórico em CSV (como os CSV do relatório)")
        ->type_name("ARQUIVO.csv");
    app.add_option("--reconstruir-historico", reconstruir_historico,
                   "refaz o histórico a partir dos resultados.json encontrados nesta pasta")
        ->type_name("PASTA");
    app.add_option("--verificar-relatorio", verificar_relatorio,
                   "confere se uma pasta de relatório (ou um código de verificação) é a que esta loja registrou")
        ->type_name("PASTA");
    // Every option is given at most once except the id lists; a second
    // value replaces the first, as usual for command lines.
    for (auto* opt : app.get_options())
      if (opt->get_items_expected_max() <= 1) opt->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
};

// The option a parser message names ("--minutes: ...", "Could not convert:
// --list = sim"), if any.
std::string option_named_in(const std::string& what) {
  // The name runs from the first "--" to the next colon, equals sign or blank: "Could not convert:
  // --list = sim" gives "--list". Without such a sign the rest of the text is taken, and without
  // "--" the result is empty, which message_of answers with a wording that names no option.
  const auto start = what.find("--");
  if (start == std::string::npos) return {};
  const auto end = what.find_first_of(":= ", start);
  return what.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The parser's own messages are English; the user reads Portuguese, so
// each kind of complaint is told again in our words.
std::string message_of(const CLI::ParseError& e) {
  const std::string what = e.what();
  const std::string opt = option_named_in(what);
  if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
    // Drops the English lead-in up to the first colon and keeps the arguments after it; without a
    // colon the whole text is shown.
    const auto colon = what.find(':');
    return "argumento não reconhecido: " + trim(colon == std::string::npos ? what : what.substr(colon + 1));
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
    // CLI11 uses one exception type both for a missing value and for a flag that was given one, so
    // the two are told apart by the library's own wording. Recheck this text when CLI11 is
    // updated: if it no longer matched, the user would be told that a flag needs a value.
    if (what.find("flag override") != std::string::npos) return "a opção " + opt + " não aceita valor";
    if (!opt.empty()) return "a opção " + opt + " precisa de um valor";
    return "faltou o valor de uma opção";
  }
  // The value options are bound to strings, so a failed conversion points to a flag that was given
  // a text, as in --list=sim.
  if (dynamic_cast<const CLI::ConversionError*>(&e)) {
    if (!opt.empty()) return "a opção " + opt + " não aceita valor";
    return "valor inválido em uma das opções";
  }
  return "linha de comando inválida";
}

// A whole-number option in [lo, hi]; the message when the text is not one.
std::optional<std::string> whole_number(const char* name, const std::string& text, long long lo, long long hi,
                                        long long& out) {
  // Blanks around the number are allowed, but the rest must be digits with at most a leading
  // minus. from_chars stops at the first character it cannot use, so "12px" and "12.5" leave `end`
  // short of the text's end and are refused. A number too large for long long sets `ec`.
  const std::string t = trim(text);
  long long v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || v < lo || v > hi)
    return std::string(name) + " deve ser um número inteiro de " + std::to_string(lo) + " a " + std::to_string(hi) +
           " (recebido: \"" + text + "\")";
  // Written only on success; after a complaint `out` still holds its former value.
  out = v;
  return std::nullopt;
}

// Compares without trimming or folding case, so "GPU" or " gpu" is refused for --focus.
std::optional<std::string> one_of(const char* name, const std::string& text, const std::vector<std::string>& choices) {
  if (std::find(choices.begin(), choices.end(), text) != choices.end()) return std::nullopt;
  return "valor \"" + text + "\" inválido para " + name + "; use um destes: " + join(choices, ", ");
}

// The checked values into the options record; the first complaint, if any.
std::optional<std::string> take_values(const RawValues& raw, CliOptions& o) {
  {
    // A week of testing is already far beyond any bench session; NaN,
    // infinities and non-positive durations would never end or never start.
    const std::string t = trim(raw.minutes);
    // from_chars ignores the locale and expects a decimal point: "2.5" is read whole, while "2,5"
    // stops at the comma and is refused.
    double v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars also accepts "inf" and "nan". NaN compares false with both bounds, so isfinite is
    // what stops it. The upper bound is 7 * 24 * 60 minutes.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v) || v <= 0 || v > 10080)
      return "--minutes deve ser um número maior que zero e de no máximo 10080 (recebido: \"" + raw.minutes + "\")";
    o.minutes = v;
  }
  // Scratch value shared by the checks below. The ranges for rounds, width and height fit in an
  // int, so the casts lose nothing; keep that true if a bound is raised.
  long long n = 0;
  if (auto bad = whole_number("--rounds", raw.rounds, 0, 1000, n)) return bad;
  o.rounds = static_cast<int>(n);
  if (auto bad = whole_number("--width", raw.width, 16, 16384, n)) return bad;
  o.width = static_cast<int>(n);
  if (auto bad = whole_number("--height", raw.height, 16, 16384, n)) return bad;
  o.height = static_cast<int>(n);
  if (auto bad = whole_number("--triangles", raw.triangles, 1, 100'000'000, n)) return bad;
  o.triangles = n;
  if (auto bad = whole_number("--vram-limit-mb", raw.vram_limit_mb, 0, 1'048'576, n)) return bad;
  o.vram_limit_mb = n;
  // Fields checked earlier have already been written when a later one fails. That does no harm
  // because parse_args then drops the whole record.
  if (auto bad = one_of("--focus", raw.focus, FOCI)) return bad;
  o.focus = raw.focus;
  if (auto bad = one_of("--intensity", raw.intensity, LEVELS)) return bad;
  o.intensity = raw.intensity;
  return std::nullopt;
}

// The leading line break closes the complaint's line, so the hint stands on a line of its own.
const char* const USAGE_HINT = "\nUse --help para ver as opções.\n";

}  // namespace

// Nothing is parsed here; the text comes from the same registered options as the one for -h.
std::string usage_text() {
  Parser p;
  return p.app.help();
}

ParseOutcome parse_args(const std::vector<std::string>& args) {
  ParseOutcome r;
  Parser p;
  // CLI11 takes the arguments last-first.
  std::vector<std::string> rev(args.rbegin(), args.rend());
  try {
    p.app.parse(rev);
  } catch (const CLI::CallForHelp&) {
    // CallForHelp derives from ParseError, so its handler must stay ahead of the general one;
    // otherwise -h would end as a usage error with status 2.
    r.out = p.app.help();
    r.status = 0;
    return r;
  } catch (const CLI::ParseError& e) {
    // message_of returns its sentence without a full stop, which is added here.
    r.err = "Erro: " + message_of(e) + "." + USAGE_HINT;
    r.status = 2;
    return r;
  }
  // Reached only when the parse itself succeeded, so a missing value is reported before an unknown
  // argument. The leftovers are shown together: "--foo --bar" names both.
  if (const auto extra = p.app.remaining(); !extra.empty()) {
    r.err = "Erro: argumento não reconhecido: " + join(extra, " ") + "." + USAGE_HINT;
    r.status = 2;
    return r;
  }
  // At this point the copy still holds the defaults for the numbers and choices; take_values
  // replaces them with the checked values.
  CliOptions o = p.o;
  if (auto bad = take_values(p.raw, o)) {
    r.err = "Erro: " + *bad + "." + USAGE_HINT;
    r.status = 2;
    return r;
  }
  // count() tells an option that was given from one left out, so the field stays nullopt unless
  // the user typed it. For --only this matters: nullopt makes build_selection keep the whole
  // catalogue.
  if (p.app.count("--worker")) o.worker = p.worker;
  if (p.app.count("--output")) o.output = p.output;
  if (p.app.count("--only")) o.only = p.only;
  if (p.app.count("--historico-db")) o.historico_db = p.historico_db;
  if (p.app.count("--placa")) o.placa = p.placa;
  if (p.app.count("--exportar-historico")) o.exportar_historico = p.exportar_historico;
  if (p.app.count("--reconstruir-historico")) o.reconstruir_historico = p.reconstruir_historico;
  if (p.app.count("--verificar-relatorio")) o.verificar_relatorio = p.verificar_relatorio;
  // Set last, since app_main takes an outcome without options as finished and just prints its
  // texts and returns its status.
  r.options = std::move(o);
  return r;
}

}  // namespace orv
