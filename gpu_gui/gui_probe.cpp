/*
 * Reports whether the window toolkit can be used, choosing the method at compile time. A shared
 * build tries to load the library it is given, while a static Windows build looks for the needed
 * plugin classes among those linked in. A missing piece leaves `ok` false with a reason in
 * `detail`.
 */
#include "gpu_gui/gui_probe.hpp"

#include <QJsonObject>
#include <QPluginLoader>
#include <QString>
#include <QtGlobal>

#include "platform/dynlib.hpp"

namespace orv {

namespace {

// Matches the class name in each plugin's metadata, so no plugin is instantiated; some build
// variants never call it.
[[maybe_unused]] bool linked_plugin(const char* class_name) {
  for (const QStaticPlugin& p : QPluginLoader::staticPlugins())
    if (p.metaData().value(QStringLiteral("className")).toString() == QLatin1String(class_name)) return true;
  return false;
}

}  // namespace

GuiProbe probe_widgets(const char* shared_library) {
  GuiProbe p;
  p.name = std::string("Qt 6 Widgets ") + qVersion();
#ifdef QT_STATIC
  (void)shared_library;
#ifdef _WIN32
  p.name += " (estática, plugin de plataforma windows)";
  p.ok = linked_plugin("QWindowsIntegrationPlugin");
  if (!p.ok) p.detail = "o plugin de plataforma windows não foi incluído no executável";
#else
  p.name += " (estática)";
  p.ok = true;
#endif
#else
  p.name += std::string(" (") + shared_library + ")";
  DynLib lib(shared_library);
  p.ok = lib.ok();
  // A loader that gives no error text still yields a reason.
  if (!p.ok) p.detail = lib.error().empty() ? "não foi possível carregar" : lib.error();
#endif
  return p;
}

std::optional<GuiProbe> probe_native_style() {
#if defined(QT_STATIC) && defined(_WIN32)
  GuiProbe p;
  p.name = "estilo nativo do Windows (windowsvista)";
  p.ok = linked_plugin("QWindowsVistaStylePlugin");
  if (!p.ok) p.detail = "o estilo não foi incluído no executável; a janela usa o estilo básico";
  return p;
#else
  return std::nullopt;
#endif
}

}  // namespace orv
