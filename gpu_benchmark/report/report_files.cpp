#include "report/report_files.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fmt/format.h>

#include <stdexcept>
#include <system_error>

#include "core/format.hpp"
#include "core/json_io.hpp"
#include "core/util.hpp"
#include "report/html.hpp"
#include "report/naming.hpp"
#include "report/findings.hpp"
#include "report/results_json.hpp"
#include "report/verification_code.hpp"
#include "platform/durable_file.hpp"

namespace orv {
namespace fs = std::filesystem;
namespace {

const char* const BOM = "\xEF\xBB\xBF";

std::string num(std::optional<double> v, int decimals) {
  if (!v) return {};
  return fmt::format("{:.{}f}", *v, decimals);
}

std::optional<double> stat(const TestResult& r, SensorColumn c, double MinAvgMax::*field) {
  if (!r.sensors) return std::nullopt;
  const auto& m = (*r.sensors)[c];
  if (!m) return std::nullopt;
  return (*m).*field;
}

std::runtime_error report_write_error(const fs::path& outdir, const std::error_code& ec) {
  return std::runtime_error("não foi possível gravar o relatório na pasta " + path_utf8(outdir) + ": " +
                            io_reason(ec));
}

}  // namespace

std::string report_file_base(const Report& report) {
  std::string base = report.meta.arquivo.value_or("");
  if (base.find_first_of("/\\") != std::string::npos || base == "." || base == "..") base = safe_name(std::string_view(base));
  return base.empty() ? std::string("relatorio") : base;
}

std::string csv_field(std::string_view text) {
  if (text.find_first_of(";\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string csv_row(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ';';
    out += csv_field(fields[i]);
  }
  out += "\r\n";
  return out;
}

std::string results_csv(const Report& report) {
  std::string out = BOM;
  out += csv_row({"teste", "status", "duracao_s", "fps_medio", "fps_min", "fps_max", "fps_1pct_low", "temp_min",
                  "temp_media", "temp_max", "clock_medio_mhz", "potencia_media_w", "uso_gpu_medio", "verificacoes",
                  "erros_verificacao", "alertas", "observacoes", "erro"});
  for (const auto& r : report.results) {
    auto fps = [&](double FrameRate::*f) { return r.fps ? num((*r.fps).*f, 2) : std::string(); };
    out += csv_row({
        r.nome,
        r.status,
        num(r.duracao, 2),
        fps(&FrameRate::avg),
        fps(&FrameRate::min),
        fps(&FrameRate::max),
        fps(&FrameRate::p1_low),
        num(stat(r, SensorColumn::temp, &MinAvgMax::min), 1),
        num(stat(r, SensorColumn::temp, &MinAvgMax::avg), 1),
        num(stat(r, SensorColumn::temp, &MinAvgMax::max), 1),
        num(stat(r, SensorColumn::clock, &MinAvgMax::avg), 0),
        num(stat(r, SensorColumn::power, &MinAvgMax::avg), 1),
        num(stat(r, SensorColumn::util, &MinAvgMax::avg), 0),
        r.verificacao ? std::to_string(r.verificacao->checks) : std::string(),
        r.verificacao ? std::to_string(r.verificacao->erros) : std::string(),
        join(r.warnings, " | "),
        r.info ? join(*r.info, " | ") : std::string(),
        r.erro ? last_line(*r.erro) : std::string(),
    });
  }
  return out;
}

std::string sensors_csv(const Report& report) {
  std::string out = BOM;
  // The columns of KEYS, under their headers of the column table.
  std::vector<std::string> header{"t_s"};
  for (SensorColumn c : KEYS) header.emplace_back(column_info(c).csv_header);
  out += csv_row(header);
  // Tens of thousands of rows: formatted straight into the text (a number
  // never needs CSV quoting), with no string per cell.
  out.reserve(out.size() + report.samples.size() * 48);
  for (const auto& s : report.samples) {
    append_fixed(out, s.t, 2);
    for (SensorColumn c : KEYS) {
      out += ';';
      if (const auto& v = s[c]) append_fixed(out, *v, 1);
    }
    out += "\r\n";
  }
  return out;
}

WrittenReport write_report_files(const Report& finished, std::optional<ReportFindings> findings,
                                 const fs::path& outdir) {
  std::error_code ec;
  fs::create_directories(outdir, ec);
  if (!ec && !fs::is_directory(outdir, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) throw report_write_error(outdir, ec);

  const fs::path html = outdir / utf8_path(report_file_base(finished) + ".html");
  // The page carries the code of the very text stored beside it.
  std::string record = results_json(finished);
  std::string code = verification_code(report_digest(record));
  WrittenReport written{html, make_report_view(finished, std::move(findings), std::move(code))};
  const std::pair<fs::path, std::string> files[] = {
      {html, build_html(written.view)},
      {outdir / "resultados.json", std::move(record)},
      {outdir / "resultados.csv", results_csv(finished)},
      {outdir / "sensores.csv", sensors_csv(finished)},
  };
  auto temporary = [](const fs::path& p) {
    fs::path t = p;
    t += ".tmp";
    return t;
  };
  auto drop_temporaries = [&] {
    std::error_code ignored;
    for (const auto& f : files) fs::remove(temporary(f.first), ignored);
  };
  // A target that cannot be replaced (a folder in its place, a file held
  // open by a spreadsheet on Windows) is found before anything changes.
  for (const auto& f : files) {
    if (!fs::exists(f.first, ec)) continue;
    std::FILE* held = open_file(f.first, "ab");
    if (!held) throw report_write_error(outdir, std::error_code(errno ? errno : EIO, std::generic_category()));
    std::fclose(held);
  }
  // Every file goes to its temporary first; only when all four were written
  // do they replace the old ones, so a full disk or a locked file leaves
  // the previous report whole and consistent (never a new HTML beside an
  // old record). The renames themselves only move names within one folder.
  // Each temporary reaches the disk before any rename, and the folder after
  // the last: a power cut then leaves one report or the other, never new
  // names over bytes that were still in memory.
  for (const auto& [target, text] : files) {
    if (auto err = write_file_synced(temporary(target), text)) {
      drop_temporaries();
      throw report_write_error(outdir, err);
    }
  }
  for (const auto& f : files) {
    if (auto err = replace_file(temporary(f.first), f.first)) {
      drop_temporaries();
      throw report_write_error(outdir, err);
    }
  }
  if (auto err = sync_folder(outdir)) throw report_write_error(outdir, err);
  return written;
}

fs::path write_reports(Report& report, const fs::path& outdir) {
  std::optional<ReportFindings> findings = finish_report(report);
  return write_report_files(report, std::move(findings), outdir).html;
}

PreviousSession set_aside_previous_session(const fs::path& folder, const std::string& stamp) {
  PreviousSession out;
  std::error_code ec;
  // What makes a folder hold a session (any of them, even a run that died
  // before its first report).
  const char* const marks[] = {"resultados.json", "config_execucao.json", "eventos.log", "sensores_live.csv"};
  bool earlier = false;
  for (const char* m : marks) earlier = earlier || fs::is_regular_file(folder / m, ec);
  if (!earlier) return out;

  std::vector<std::string> names = {"config_execucao.json", "eventos.log",  "sensores_live.csv",
                                    "resultados.json",      "resultados.csv", "sensores.csv"};
  std::vector<std::string> bases = {"relatorio"};
  if (auto stored = read_json_file(folder / "resultados.json"); stored && stored->is_object()) {
    Report r;
    try {
      r.meta = stored->value("meta", Json::object()).get<Meta>();
      bases.push_back(report_file_base(r));
    } catch (...) {
    }
  }
  for (std::size_t i = 0; i < bases.size(); ++i) {
    if (i > 0 && bases[i] == bases[0]) continue;
    for (const char* ext : {".html", ".pdf"}) names.push_back(bases[i] + ext);
  }
  std::vector<std::string> present;
  for (const auto& n : names) {
    const fs::path p = folder / utf8_path(n);
    if (fs::is_regular_file(p, ec)) present.push_back(n);
    fs::path tmp = p;
    tmp += ".tmp";
    if (fs::is_regular_file(tmp, ec)) present.push_back(n + ".tmp");
  }

  fs::path target = folder / utf8_path("sessao_anterior_" + stamp);
  for (int i = 2; fs::exists(target, ec); ++i) target = folder / utf8_path("sessao_anterior_" + stamp + "_" + std::to_string(i));
  fs::create_directory(target, ec);
  if (ec) {
    out.error = io_reason(ec);
    return out;
  }
  // Renames within one folder: nothing is copied, so a full disk cannot
  // stop it half-way; a file that will not move (held open) is said.
  for (std::size_t i = 0; i < present.size(); ++i) {
    fs::rename(folder / utf8_path(present[i]), target / utf8_path(present[i]), ec);
    if (ec) {
      out.error = present[i] + ": " + io_reason(ec);
      // Back as it was: one session, whole, in one place.
      std::error_code ignored;
      for (std::size_t j = 0; j < i; ++j)
        fs::rename(target / utf8_path(present[j]), folder / utf8_path(present[j]), ignored);
      fs::remove(target, ignored);
      return out;
    }
  }
  out.moved_to = target;
  return out;
}

}  // namespace orv
