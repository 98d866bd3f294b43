/*
 * Carries parsed options through to a session run. console_main goes through stages that can each
 * end the program early: history commands, the two listings, the OpenGL check, the choice of GPU
 * and the check of ids. What is left is gathered into a service order, an output folder and one
 * SessionConfig, which is handed to deps.run, whose result becomes the exit status. GPU detection,
 * PDF reading, the clock, the current folder and the run itself come in through ConsoleDeps, while
 * the history commands and the tool list are called directly.
 */
#include "app/console_front.hpp"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "core/app.hpp"
#include "core/util.hpp"
#include "app/deps.hpp"
#include "app/history_commands.hpp"
#include "app/run.hpp"
#include "report/naming.hpp"
#include "inventory/gpu_list.hpp"
#include "session/catalog.hpp"
#include "intake/os_intake.hpp"

namespace orv {

namespace {

bool contains(const std::vector<std::string>& v, std::string_view s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// Each type is checked before it is used, because get on a value of another type throws. Malformed
// entries are passed over, and a value that is not an array counts as no tools.
bool is_tool(const Json& tools, const std::string& id) {
  if (!tools.is_array()) return false;
  for (const auto& t : tools)
    if (t.is_object() && t.contains("id") && t["id"].is_string() && t["id"].get<std::string>() == id) return true;
  return false;
}

}  // namespace

ConsoleDeps default_console_deps() {
  ConsoleDeps d;
  d.list_gpus = [] { return list_gpus(); };
  d.import_error = [] { return opengl_load_error(); };
  d.parse_os_pdf = [](const std::string& p) {
    // The PDF's text is extracted by a child process started from this same executable; app_main
    // recognises that role by PDF_TEXT_ARG.
    return import_os_pdf(utf8_path(p), default_runner(), pdf_text_in_child(exe_path()));
  };
  d.time_stamp = [] { return time_stamp(); };
  d.current_dir = [] {
    std::error_code ec;
    // The error_code form does not throw when the current folder cannot be read, for instance
    // because it was deleted; "." is used instead.
    auto p = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path(".") : p;
  };
  d.run = [](const SessionConfig& cfg, const CliOptions& o) { return run_console_session(cfg, o); };
  return d;
}

// The id is padded to 10 columns after two blanks and followed by one more, so the 13 blanks on
// the next line put the description right under the name. An id longer than 10 characters pushes
// its name to the right.
std::string list_text(const Json& tools) {
  std::ostringstream s;
  s << "Testes internos:\n";
  for (const auto& t : catalog_tests())
    s << "  " << std::left << std::setw(10) << t.id << ' ' << t.name << '\n'
      << std::string(13, ' ') << t.desc << '\n';
  s << "\nFerramentas externas (use --external ID):\n";
  if (tools.is_array())
    for (const auto& t : tools)
      if (t.is_object())
        s << "  " << std::left << std::setw(10) << t.value("id", "") << ' ' << t.value("name", "") << "  ("
          << t.value("path", "") << ")\n";
  return s.str();
}

// The ids of --skip are checked too: a mistyped one would otherwise match nothing and leave the
// test in the plan unnoticed.
std::optional<std::string> check_ids(const CliOptions& o, const Json& tools) {
  std::vector<std::string> ids = o.only.value_or(std::vector<std::string>{});
  ids.insert(ids.end(), o.skip.begin(), o.skip.end());
  for (const auto& id : ids)
    if (!test_by_id(id)) return "Teste desconhecido: " + id + ". Use --list.";
  for (const auto& id : o.external)
    if (!is_tool(tools, id)) return "Ferramenta externa desconhecida: " + id + ". Use --list.";
  return std::nullopt;
}

// --skip wins over --only: "--only a b --skip b" leaves a. Repeating an id in --only has no
// effect, since the loop runs over the catalogue. The result can be empty, which is not refused
// here.
std::vector<SelectionItem> build_selection(const CliOptions& o) {
  std::vector<SelectionItem> sel;
  for (const auto& t : catalog_tests()) {
    const std::string id(t.id);
    if (o.only && !contains(*o.only, id)) continue;
    if (contains(o.skip, id)) continue;
    sel.push_back({id, 1.0});
  }
  // Neither --only nor --skip filters these. The prefix keeps a tool's id apart from a catalogue
  // test of the same name.
  for (const auto& id : o.external) sel.push_back({"ext:" + id, 1.0});
  return sel;
}

ServiceOrder build_service_order(const CliOptions& o, const std::function<OsImport(const std::string&)>& parse_pdf,
                                 std::vector<std::string>* notes) {
  ServiceOrder os;
  std::vector<std::string> missing;
  // An empty parse_pdf switches PDF reading off without a notice.
  if (!o.os_pdf.empty() && parse_pdf) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(utf8_path(o.os_pdf), ec)) {
      if (notes)
        notes->push_back("Aviso: o PDF da OS \"" + o.os_pdf +
                         "\" não foi encontrado ou não pode ser lido; os dados da OS vêm só das opções.");
    } else {
      OsImport r = parse_pdf(o.os_pdf);
      os = r.os;
      // When the PDF gave nothing at all, `missing` stays empty, so no notice lists all seven
      // fields. "obs" is not among the keys below, so its absence is never reported.
      const bool found_any = !Json(os).empty();
      if (notes && !r.reason.empty())
        notes->push_back("Aviso: PDF da OS \"" + o.os_pdf + "\": " + r.reason + ".");
      if (found_any)
        for (const char* key : {"numero", "cliente", "equipamento", "serial", "defeito", "entrada", "tecnico"})
          if (!*os.field(key)) missing.push_back(key);
    }
  }
  // Each key must be one that os.field() knows, because its result is dereferenced without a
  // check.
  const std::pair<const char*, const std::string*> texts[] = {
      {"numero", &o.os},         {"cliente", &o.cliente}, {"equipamento", &o.equipamento},
      {"serial", &o.serial},     {"defeito", &o.defeito}, {"entrada", &o.entrada},
      {"tecnico", &o.tecnico},   {"obs", &o.obs},
  };
  // Options go over the PDF's values, so this must follow the reading. An empty option changes
  // nothing and therefore cannot clear a value from the PDF.
  for (const auto& [key, value] : texts)
    if (!value->empty()) *os.field(key) = *value;
  // Fields the PDF left empty and no option filled: worth a word, since
  // they stay blank in the report.
  std::vector<std::string> still_missing;
  // Looks again after the overlay: if the PDF lacked numero and serial and --serial was given,
  // only "--os" is named. Apart from numero, each key is also the name of its option.
  for (const auto& key : missing)
    if (!*os.field(key)) still_missing.push_back(key == "numero" ? "--os" : "--" + key);
  if (notes && !still_missing.empty())
    notes->push_back("Aviso: campos não encontrados no PDF da OS (ficam em branco): " + join(still_missing, ", ") + ".");
  return os;
}

SessionConfig build_session_config(const CliOptions& o, const std::vector<GpuEntry>& gpus,
                                   const std::optional<GpuEntry>& target, const ServiceOrder& os,
                                   const Json& tools, const std::string& output) {
  SessionConfig c;
  c.gpu = target;
  std::vector<std::string> labels;
  for (const auto& g : gpus) labels.push_back(g.label);
  c.gpus = labels;
  c.os = os;
  // --quick fixes 180 seconds whatever --minutes says; otherwise 2.5 minutes become 150 seconds.
  c.total_seconds = o.quick ? 180.0 : o.minutes * 60.0;
  c.focus = o.focus;
  c.rounds = o.rounds;
  c.tests = build_selection(o);
  // The configuration gets an array in either case, empty when the tool list has another type.
  c.external_tools = tools.is_array() ? tools : Json::array();
  c.verify = !o.no_verify;
  c.pdf = !o.no_pdf;
  c.width = o.width;
  c.height = o.height;
  c.fullscreen = o.fullscreen;
  c.intensity = o.intensity;
  c.hud = !o.no_hud;
  c.triangles = o.triangles;
  c.vram_limit_mb = o.vram_limit_mb;
  c.allow_software_renderer = o.allow_software_renderer;
  c.historico_db = o.historico_db;
  c.output = output;
  return c;
}

int console_main(const CliOptions& o, std::ostream& out, std::ostream& err, const ConsoleDeps& deps) {
  // A set status means that a history command was carried out or failed, and the program ends
  // there; nullopt goes on to the test session.
  if (auto status = run_history_commands(o, out, err)) return *status;
  const Json tools = get_external_tools();
  if (o.list) {
    out << list_text(tools) << std::flush;
    return 0;
  }
  const std::vector<GpuEntry> gpus = deps.list_gpus();
  if (o.list_gpus) {
    for (const auto& g : gpus) out << "  " << g.label << '\n';
    if (gpus.empty()) out << "Nenhuma GPU detectada\n";
    out << std::flush;
    return 0;
  }
  // Comes after the listings, so --list and --list-gpus still answer on a machine where OpenGL
  // cannot be loaded.
  if (const std::string e = deps.import_error(); !e.empty()) {
    err << "Dependência ausente: " << e << "\nInstale com:  " << install_hint() << std::endl;
    return 2;
  }
  std::optional<GpuEntry> target;
  // A --gpu of blanks only counts as not given. A text that matches no card stops the program and
  // does not fall back to the default, so the wrong card is not tested by mistake.
  const std::string gpu_text = trim(o.gpu);
  if (!gpu_text.empty()) {
    target = find_gpu(gpus, gpu_text);
    if (!target) {
      err << "GPU '" << o.gpu << "' não encontrada. Use --list-gpus." << std::endl;
      return 2;
    }
  } else {
    target = default_gpu(gpus);
  }
  // Done before the service order is built, so a mistyped id is reported without first reading the
  // PDF.
  if (auto bad = check_ids(o, tools)) {
    err << *bad << std::endl;
    return 2;
  }
  const std::string stamp = deps.time_stamp();
  std::vector<std::string> os_notes;
  const ServiceOrder os = build_service_order(o, deps.parse_os_pdf, &os_notes);
  std::string output;
  if (o.output) {
    output = *o.output;
  } else {
    // The folder is named with the order number, which may come from the PDF, so the service order
    // must be complete by now. An --output path is used as given.
    output = path_utf8(unique_folder(deps.current_dir(), os.numero.value_or(""), "relatorio_gpu_" + stamp));
  }
  const SessionConfig cfg = build_session_config(o, gpus, target, os, tools, output);

  out << APP_NAME << " v" << APP_VERSION << '\n';
  // Without a target the line is left out, but the run still starts, with no GPU set in the
  // configuration.
  if (target) {
    out << "GPU a testar: " << target->label;
    if (gpus.size() > 1) {
      std::vector<std::string> others;
      bool skipped_self = false;
      for (const auto& g : gpus) {
        // Only the first match is taken as the target itself. With two entries of equal name and
        // pnp, the second is still listed among the ignored ones.
        if (!skipped_self && g.name == target->name && g.pnp == target->pnp) {
          skipped_self = true;
          continue;
        }
        others.push_back(g.name);
      }
      out << "   (ignoradas: " << join(others, ", ") << ')';
    }
    out << '\n';
  }
  for (const auto& note : os_notes) out << note << '\n';
  // Flushed before the run, so that the header and notices come ahead of whatever the session
  // writes by other means.
  out << std::flush;
  return deps.run(cfg, o);
}

}  // namespace orv
