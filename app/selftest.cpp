#include "app/selftest.hpp"

#include <GLFW/glfw3.h>

#include <cstdio>
#include <string>

#include "core/util.hpp"
#include "app/deps.hpp"
#include "report/browser.hpp"
#include "report/naming.hpp"
#include "report/pdf.hpp"
#include "intake/pdf_text.hpp"
#include "platform/dynlib.hpp"
#include "sensors/nvml_source.hpp"
#ifdef ORV_WITH_QT
#include "gpu_gui/gui_probe.hpp"
#endif

namespace orv {

namespace {

struct Probe {
  bool ok;
  std::string detail;  // name suffix on success, failure text otherwise
};

Probe load(const char* lib) {
  DynLib d(lib);
  return d.ok() ? Probe{true, {}} : Probe{false, d.error().empty() ? "não foi possível carregar" : d.error()};
}

Probe glfw() {
  if (!glfwInit()) {
    const char* desc = nullptr;
    glfwGetError(&desc);
    return {false, desc ? desc : "falha ao iniciar"};
  }
  glfwTerminate();
  return {true, {}};
}

}  // namespace

int selftest() {
  const RuntimeNames& n = runtime_names();
  bool required_ok = true;
  auto line = [&](bool required, const std::string& name, const Probe& p) {
    std::string s;
    if (p.ok) {
      s = "OK      " + name;
    } else if (required) {
      s = "FALHA   " + name + ": " + p.detail;
      required_ok = false;
    } else {
      s = "ausente " + name + ": " + p.detail;
    }
    std::printf("%s\n", s.c_str());
    std::fflush(stdout);
  };

  int major = 0, minor = 0, rev = 0;
  glfwGetVersion(&major, &minor, &rev);
  line(true, "GLFW " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(rev), glfw());
  line(true, std::string("OpenGL (") + n.opengl + ")", load(n.opengl));
#ifdef ORV_STATIC_EPOXY
  // Linked into the executable: there is no library file to look for.
  line(true, "libepoxy (estática)", {true, {}});
#else
  line(true, std::string("libepoxy (") + n.epoxy + ")", load(n.epoxy));
#endif
#ifdef ORV_WITH_QT
  const GuiProbe widgets = probe_widgets(n.qt_widgets);
  line(true, widgets.name, {widgets.ok, widgets.detail});
#else
  // A build made without Qt runs from the command line only; the window's
  // absence is reported, not a failure.
  line(false, std::string("Qt 6 Widgets (") + n.qt_widgets + ")", {false, "não incluído nesta versão"});
#endif
  // Looked for where the sensor monitor looks for it.
  line(false, std::string("NVML (") + n.nvml + ")", load(default_nvml_library().c_str()));
#ifdef ORV_WITH_QT
  if (auto style = probe_native_style()) line(false, style->name, {style->ok, style->detail});
#endif
  // The writer is tried for real: a one-page document in memory.
  const std::string writer_problem = pdf_writer_problem();
  line(false, std::string("gerador de PDF interno (") + PDF_WRITER + ")", {writer_problem.empty(), writer_problem});
  line(false, "leitor de PDF " + pdf_text_extractor(), {true, {}});

  auto logo = logo_path();
  std::printf("logo: %s\n", logo ? path_utf8(*logo).c_str() : "NÃO ENCONTRADA");
  auto browser = find_browser();
  if (browser)
    std::printf("navegador para PDF: %s\n", path_utf8(*browser).c_str());
  else
    std::printf("navegador para PDF: nenhum (o PDF será gerado pelo gerador interno, com layout simplificado)\n");
  std::printf("RESULTADO: %s\n", required_ok ? "OK" : "FALHOU");
  std::fflush(stdout);
  return required_ok ? 0 : 1;
}

}  // namespace orv
