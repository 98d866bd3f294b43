/*
 * Turns the command line into filled options, or into ready text with an exit status. parse_args
 * builds a fresh Parser on each call, whose constructor ties every option to a member, so parsing
 * writes the values straight into it. Help comes back as out with status 0; bad or leftover
 * arguments come back as err with status 2. Only when neither happens are the members copied into
 * the result.
 */
#include "entry/cli.hpp"

#include <CLI/CLI.hpp>

#include <memory>

#include "core/app.hpp"
#include "core/util.hpp"

namespace orv {

namespace {

// Portuguese labels for the parts of the usage text the parser writes.
std::shared_ptr<CLI::Formatter> formatter() {
  // Keys are matched by exact spelling, so "OPTIONS" and "Options" need separate entries; a key
  // without one appears as it is, in English.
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

// The app keeps references to the members below it, so a Parser must stay where it was built, and
// its values are read only after parse.
struct Parser {
  CLI::App app;
  CliOptions o;
  // Held apart from o because parse_args copies each one over only if its option was given.
  std::string worker, output;
  std::vector<std::string> only;

  // CLI::App takes the description first and the program's name second.
  Parser() : app(std::string(APP_NAME) + " v" + std::string(APP_VERSION) + " — sem argumentos abre a interface gráfica",
                 std::string(EXE_NAME)) {
    app.formatter(formatter());
    // Options copy these defaults when they are added, so the group has to be set before the first
    // add_option or add_flag.
    app.option_defaults()->group("Opções");
    app.set_help_flag("-h,--help", "mostra esta ajuda e sai")->group("Opções");
    // On Windows the library would otherwise accept /name as an option, and a value starting with
    // a slash could be mistaken for one.
    app.allow_windows_style_options(false);
    // Unknown arguments are collected and reported in the order given.
    app.allow_extras(true);

    // Matched exactly, case included: "--focus GPU" is refused with status 2, "--focus gpu" is
    // taken.
    const std::vector<std::string> foci = {"equilibrado", "gpu", "memoria", "termico"};
    const std::vector<std::string> levels = {"normal", "alta", "maxima", "extrema"};

    app.add_flag("--gui", o.gui, "abre a interface gráfica");
    app.add_flag("--nogui", o.nogui, "executa pela linha de comando");
    app.add_option("--worker", worker, "uso interno da interface gráfica")->type_name("CONFIG.json");
    app.add_option("--minutes", o.minutes, "duração total da bateria (padrão 10)");
    app.add_flag("--quick", o.quick, "atalho para --minutes 3");
    // capture_default_str reads the bound member at this moment, so the help shows the value o
    // starts with.
    app.add_option("--focus", o.focus)->type_name("FOCO")->check(CLI::IsMember(foci))->capture_default_str();
    app.add_option("--rounds", o.rounds, "rodadas (0 = automático)");
    // One --only takes several ids in a row ("--only a b"), and the high maximum also keeps the
    // list out of the last-value rule at the end of the constructor.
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
    app.add_option("--width", o.width)->capture_default_str();
    app.add_option("--height", o.height)->capture_default_str();
    app.add_flag("--fullscreen", o.fullscreen, "testa em tela cheia (resolução nativa do monitor; Esc interrompe)");
    app.add_option("--intensity", o.intensity, "intensidade do teste de estresse máximo")
        ->type_name("NIVEL")
        ->check(CLI::IsMember(levels))
        ->capture_default_str();
    app.add_option("--triangles", o.triangles)->capture_default_str();
    app.add_option("--vram-limit-mb", o.vram_limit_mb)->capture_default_str();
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
    app.add_flag("--selftest", o.selftest, "verifica se as bibliotecas estão presentes (útil no EXE)");
    // Every option is given at most once except the id lists; a second
    // value replaces the first, as usual for command lines.
    for (auto* opt : app.get_options())
      if (opt->get_items_expected_max() <= 1) opt->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
};

// The parser's own messages are English; the user reads Portuguese.
std::string message_of(const CLI::ParseError& e) {
  // Library messages may read "explanation: detail"; only the part after the first colon is kept
  // as tail, or the whole text when there is no colon.
  const std::string what = e.what();
  const auto colon = what.find(':');
  const std::string tail = colon == std::string::npos ? what : trim(what.substr(colon + 1));
  if (dynamic_cast<const CLI::ExtrasError*>(&e)) return "argumento não reconhecido: " + tail;
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) return "valor ausente ou em excesso (" + what + ")";
  if (dynamic_cast<const CLI::ConversionError*>(&e)) return "valor inválido (" + what + ")";
  if (dynamic_cast<const CLI::ValidationError*>(&e)) return "valor fora das opções aceitas (" + what + ")";
  return "linha de comando inválida (" + what + ")";
}

}  // namespace

// Nothing is parsed here, so the text shows the starting defaults.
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
    // CallForHelp derives from ParseError, so its handler must stay first; otherwise --help would
    // end as an error with status 2.
    p.app.parse(rev);
  } catch (const CLI::CallForHelp&) {
    r.out = p.app.help();
    r.status = 0;
    return r;
  } catch (const CLI::ParseError& e) {
    r.err = "Erro: " + message_of(e) + "\nUse --help para ver as opções.\n";
    r.status = 2;
    return r;
  }
  // Since extras are allowed, parse does not throw for them and they must be checked here: "foo
  // --bar" is reported whole, with status 2.
  if (const auto extra = p.app.remaining(); !extra.empty()) {
    r.err = "Erro: argumento não reconhecido: " + join(extra, " ") + "\nUse --help para ver as opções.\n";
    r.status = 2;
    return r;
  }
  CliOptions o = p.o;
  // count tells an option that was given from one left out, which an empty string or list alone
  // could not.
  if (p.app.count("--worker")) o.worker = p.worker;
  if (p.app.count("--output")) o.output = p.output;
  if (p.app.count("--only")) o.only = p.only;
  r.options = std::move(o);
  return r;
}

}  // namespace orv
