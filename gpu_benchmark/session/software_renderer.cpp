#include "session/software_renderer.hpp"

#include "core/util.hpp"

namespace orv {

namespace {

struct Marker {
  const char* needle;  // lower case, searched in the renderer string
  const char* kind;
};

// Renderer names of the rasterisers that run on the processor. "llvm"
// alone is not one: real Mesa drivers name the compiler they use
// ("radeonsi, ..., LLVM 15.0.6").
constexpr Marker RENDERER_MARKERS[] = {
    {"llvmpipe", "llvmpipe"},
    {"softpipe", "softpipe"},
    {"swrast", "swrast"},
    {"software rasterizer", "swrast"},
    {"gdi generic", "GDI Generic"},
    {"microsoft basic render driver", "Microsoft Basic Render Driver"},
    {"swiftshader", "SwiftShader"},
};

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

}  // namespace

std::optional<std::string> software_renderer(std::string_view renderer, std::string_view vendor,
                                             std::string_view version) {
  const std::string r = lower_ascii(std::string(renderer));
  for (const auto& m : RENDERER_MARKERS)
    if (contains(r, m.needle)) return std::string(m.kind);
  // Windows' own OpenGL 1.1 (no vendor driver at all) names itself by its
  // maker only; the same maker with a modern version is the D3D12 mapping
  // layer running on a real card.
  const std::string v = lower_ascii(std::string(vendor));
  const std::string ver = trim(version);
  if (contains(v, "microsoft corporation") && (ver == "1.1" || starts_with(ver, "1.1.") || starts_with(ver, "1.1 ")))
    return std::string("GDI Generic");
  return std::nullopt;
}

std::string software_renderer_notice(std::string_view renderer) {
  return std::string(SOFTWARE_RENDERER_HEADLINE) + " O OpenGL abriu em \"" + std::string(renderer) +
         "\", que desenha com o processador: o driver da placa de vídeo não carregou (ausente ou com defeito) "
         "e nenhuma carga chegou à placa.\n\nO que fazer: instale ou repare o driver da placa de vídeo (a versão "
         "atual do site do fabricante), reinicie o computador e repita o teste.";
}

}  // namespace orv
