#pragma once
// OpenGL that came up on a software rasteriser: the card's driver did not
// load, every load ran on the processor, and the card itself was never
// tested. The session refuses to certify such a run.
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// The kind of software rasteriser behind a context, from its renderer,
// vendor and version strings ("llvmpipe", "GDI Generic", ...); nullopt for
// a graphics card.
std::optional<std::string> software_renderer(std::string_view renderer, std::string_view vendor,
                                             std::string_view version);

// The plain notice for the customer and the technician, naming the
// renderer, followed by an empty line and what to do.
std::string software_renderer_notice(std::string_view renderer);

// The notice's first sentence: the `title` of the refusal's `aborted` event,
// which the window shows as its status line.
inline constexpr const char* SOFTWARE_RENDERER_HEADLINE =
    "Renderização por software: a placa de vídeo não foi testada.";

// What a run that went on anyway (--allow-software-renderer) adds.
inline constexpr const char* SOFTWARE_RENDERER_ALLOWED =
    "A bateria foi executada mesmo assim por causa da opção --allow-software-renderer; os resultados medem "
    "o processador e não valem como teste da placa.";

// The error text of the segments a refused run did not execute.
inline constexpr const char* SOFTWARE_RENDERER_SKIP =
    "Não executado: renderização por software (o driver da placa de vídeo não carregou).";

}  // namespace orv
