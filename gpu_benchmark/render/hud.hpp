#pragma once
// The telemetry overlay: a small panel in the window's top-left corner with
// the segment's name and live readings, drawn with a built-in 5 x 7 pixel
// font into an RGBA image on the CPU, uploaded at most twice a second and
// drawn every frame as one blended quad. No font files, no platform text.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "render/gl_objects.hpp"

namespace orv {

class Env;

inline constexpr int HUD_COLS = 27;   // characters per line
inline constexpr int HUD_ROWS = 12;   // lines
inline constexpr int HUD_MARGIN = 12; // screen pixels from the left and top edges
inline constexpr int HUD_CELL_W = 6;  // font pixels per character cell
inline constexpr int HUD_CELL_H = 9;

// One glyph: seven rows from the top, five pixels each from the left
// ('1' = lit).
struct HudGlyph {
  char32_t ch;
  std::array<const char*, 7> rows;
};
// The 42 drawable characters: digits, A-Z, ". % / : -" and the degree sign.
// (Named HUD_GLYPHS: an identifier of an underscore and a capital is
// reserved to the C++ implementation.)
extern const std::array<HudGlyph, 42> HUD_GLYPHS;
// The glyph of a character, or nullptr when the font cannot draw it.
const HudGlyph* hud_glyph(char32_t ch);

// The text as the font can draw it: accents dropped (compatibility
// decomposition of the Latin letters), upper case, and every character
// without a glyph replaced by a space (never removed). UTF-8 in and out.
std::string hud_text(std::string_view s);

// A label and a value, drawn in two colours; a plain line has no value.
struct HudLine {
  std::string label;
  std::string value;
  HudLine(std::string l = {}, std::string v = {}) : label(std::move(l)), value(std::move(v)) {}
};

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> px;  // rows top first, 4 bytes per pixel
  const std::uint8_t* at(int x, int y) const {
    return px.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
};

// Renders the lines (label then value, clipped at `cols` characters) with
// `scale` screen pixels per font pixel and an inner margin `pad`.
RgbaImage hud_canvas(const std::vector<HudLine>& lines, int cols, int scale, int pad);

// Screen pixels per font pixel for a framebuffer `fh` pixels high:
// max(2, fh / 360 rounded half to even).
int hud_scale(int fh);

class Hud {
 public:
  // Builds the texture, both programs and the shared vertex buffer in the
  // current context; throws on any failure.
  explicit Hud(Env& env);
  ~Hud();
  Hud(const Hud&) = delete;
  Hud& operator=(const Hud&) = delete;

  // The twelve panel lines from the newest sensor sample and the
  // environment's progress and frame rates.
  std::vector<HudLine> lines() const;
  // Uploads a fresh image when half a second has passed since the last one
  // and draws the panel into the bound framebuffer, current viewport.
  void draw();
  // The centred progress bar of tests that draw no frames; frac in [0, 1].
  void draw_progress(double frac);
  void release() noexcept;

  Env& env;
  int scale;
  int pad;
  double last_render = 0.0;  // monotonic time of the last upload
  int rows = HUD_ROWS;
  int w, h;                  // panel size in pixels
  int uploads = 0;           // images uploaded so far

  Texture tex;
  Program prog;
  VertexArray vao;
  Program bar;
  VertexArray bar_vao;
  Buffer vbo;

 private:
  void upload();
  void draw_rect(float x0, float y0, float x1, float y1, const std::array<float, 4>& color);
};

}  // namespace orv
