// The shop's hand-edited identity file (~/.gpu_benchmark_suite/config.json)
// as every report reads it: the shop's block, the customer contacts and the
// logo, on the technician's page and on the customer's.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/util.hpp"
#include "fuzz_support.hpp"
#include "report/html.hpp"
#include "report/naming.hpp"
#include "report/report_view.hpp"

using namespace orv;
namespace fs = std::filesystem;

namespace {
Report small_report(const std::string& modo) {
  Report r;
  r.meta.data = "15/12/2026 08:30:00";
  r.meta.os.numero = "2285";
  r.meta.os.cliente = "Loja Central";
  r.meta.arquivo = "2285_Loja_Central";
  r.meta.modo = modo;
  r.system.gpu = Json::object();
  r.system.sistema = Json::object();
  TestResult t;
  t.id = "alu";
  t.nome = "Shader de ALU";
  t.status = ST_PASSOU;
  t.duracao = 60;
  r.results = {t};
  return r;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A home of its own for the whole run (in memory where the system has
  // such a folder), the file rewritten per input.
  static const fs::path home = [] {
    std::error_code shm;
    const fs::path base = fs::is_directory("/dev/shm", shm) ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path h = base / ("orv_fuzz_identity_" + std::to_string(::getpid()));
    fs::create_directories(h / ".gpu_benchmark_suite");
    ::setenv("HOME", h.c_str(), 1);
    return h;
  }();
  static const bool cleanup = [] {
    return std::atexit([] {
      std::error_code ec;
      fs::remove_all(home, ec);
    }) == 0;
  }();
  (void)cleanup;
  {
    std::ofstream f(home / ".gpu_benchmark_suite" / "config.json", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const Json id = empresa();
  fuzz::require(id.is_object(), "an identity that is not a record");
  (void)contato_email();
  (void)contato_fone();
  (void)whatsapp_url();
  (void)logo_path(&id);
  for (const char* modo : {"tecnico", "cliente"}) {
    const std::string page = build_html(make_report_view(small_report(modo)));
    fuzz::require(utf8_valid(page), "a page that is not UTF-8");
  }
  return 0;
}
