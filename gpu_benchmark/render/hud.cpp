#include "render/hud.hpp"
#include "core/checked_int.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/format.hpp"
#include "render/env.hpp"
#include "orv_render_embedded.hpp"

namespace orv {

// Glyphs are 7 rows of 5 columns, top row first, where '1' marks a painted font pixel. There are
// no lower-case letters and no space: hud_text upper-cases the former, and hud_canvas leaves a
// blank cell for the latter.
const std::array<HudGlyph, 42> HUD_GLYPHS = {{
    {U'0', {"01110", "10001", "10011", "10101", "11001", "10001", "01110"}},
    {U'1', {"00100", "01100", "00100", "00100", "00100", "00100", "01110"}},
    {U'2', {"01110", "10001", "00001", "00010", "00100", "01000", "11111"}},
    {U'3', {"11110", "00001", "00001", "01110", "00001", "00001", "11110"}},
    {U'4', {"00010", "00110", "01010", "10010", "11111", "00010", "00010"}},
    {U'5', {"11111", "10000", "11110", "00001", "00001", "10001", "01110"}},
    {U'6', {"00110", "01000", "10000", "11110", "10001", "10001", "01110"}},
    {U'7', {"11111", "00001", "00010", "00100", "01000", "01000", "01000"}},
    {U'8', {"01110", "10001", "10001", "01110", "10001", "10001", "01110"}},
    {U'9', {"01110", "10001", "10001", "01111", "00001", "00010", "01100"}},
    {U'A', {"01110", "10001", "10001", "11111", "10001", "10001", "10001"}},
    {U'B', {"11110", "10001", "10001", "11110", "10001", "10001", "11110"}},
    {U'C', {"01110", "10001", "10000", "10000", "10000", "10001", "01110"}},
    {U'D', {"11110", "10001", "10001", "10001", "10001", "10001", "11110"}},
    {U'E', {"11111", "10000", "10000", "11110", "10000", "10000", "11111"}},
    {U'F', {"11111", "10000", "10000", "11110", "10000", "10000", "10000"}},
    {U'G', {"01110", "10001", "10000", "10111", "10001", "10001", "01111"}},
    {U'H', {"10001", "10001", "10001", "11111", "10001", "10001", "10001"}},
    {U'I', {"01110", "00100", "00100", "00100", "00100", "00100", "01110"}},
    {U'J', {"00111", "00010", "00010", "00010", "00010", "10010", "01100"}},
    {U'K', {"10001", "10010", "10100", "11000", "10100", "10010", "10001"}},
    {U'L', {"10000", "10000", "10000", "10000", "10000", "10000", "11111"}},
    {U'M', {"10001", "11011", "10101", "10101", "10001", "10001", "10001"}},
    {U'N', {"10001", "11001", "10101", "10011", "10001", "10001", "10001"}},
    {U'O', {"01110", "10001", "10001", "10001", "10001", "10001", "01110"}},
    {U'P', {"11110", "10001", "10001", "11110", "10000", "10000", "10000"}},
    {U'Q', {"01110", "10001", "10001", "10001", "10101", "10010", "01101"}},
    {U'R', {"11110", "10001", "10001", "11110", "10100", "10010", "10001"}},
    {U'S', {"01111", "10000", "10000", "01110", "00001", "00001", "11110"}},
    {U'T', {"11111", "00100", "00100", "00100", "00100", "00100", "00100"}},
    {U'U', {"10001", "10001", "10001", "10001", "10001", "10001", "01110"}},
    {U'V', {"10001", "10001", "10001", "10001", "10001", "01010", "00100"}},
    {U'W', {"10001", "10001", "10001", "10101", "10101", "10101", "01010"}},
    {U'X', {"10001", "10001", "01010", "00100", "01010", "10001", "10001"}},
    {U'Y', {"10001", "10001", "01010", "00100", "00100", "00100", "00100"}},
    {U'Z', {"11111", "00001", "00010", "00100", "01000", "10000", "11111"}},
    {U'.', {"00000", "00000", "00000", "00000", "00000", "00110", "00110"}},
    {U'%', {"11001", "11010", "00010", "00100", "01000", "01011", "10011"}},
    {U'/', {"00001", "00010", "00010", "00100", "01000", "01000", "10000"}},
    {U':', {"00000", "00110", "00110", "00000", "00110", "00110", "00000"}},
    {U'-', {"00000", "00000", "00000", "11111", "00000", "00000", "00000"}},
    {U'\u00B0', {"01100", "10010", "10010", "01100", "00000", "00000", "00000"}},
}};

// Linear search of the table. The pointer refers to static data and stays valid; null means the
// font cannot draw the character.
const HudGlyph* hud_glyph(char32_t ch) {
  for (const auto& g : HUD_GLYPHS)
    if (g.ch == ch) return &g;
  return nullptr;
}

namespace {

// Base letters of U+00C0..U+017F after compatibility decomposition with
// the combining marks dropped; '?' marks letters that do not decompose
// (Æ, Ø, Ł, Œ...), '*' those handled in `decompose` below.
constexpr std::string_view LATIN_BASE =
    "AAAAAA?CEEEEIIII"   // U+00C0
    "?NOOOOO??UUUUY?*"   // U+00D0
    "aaaaaa?ceeeeiiii"   // U+00E0
    "?nooooo??uuuuy?y"   // U+00F0
    "AaAaAaCcCcCcCcDd"   // U+0100
    "??EeEeEeEeEeGgGg"   // U+0110
    "GgGgHh??IiIiIiIi"   // U+0120
    "II**JjKk?LlLlLl*"   // U+0130 (dotless i upper-cases to I)
    "*??NnNnNn*??OoOo"   // U+0140
    "Oo??RrRrRrSsSsSs"   // U+0150
    "SsTtTt??UuUuUuUu"   // U+0160
    "UuUuWwYyYZzZzZzs";  // U+0170 (long s decomposes to s)

// The character's compatibility decomposition without combining marks,
// as far as the font can draw any of it. Characters outside Latin-1 and
// Latin Extended-A that do not decompose to something drawable come back
// as themselves (and are then replaced by a space).
std::u32string decompose(char32_t c) {
  // An accent stored as its own code point vanishes, so "e" followed by U+0301 ends up as a plain
  // E.
  if (c >= 0x300 && c <= 0x36F) return U"";  // combining marks
  if (c >= 0xC0 && c <= 0x17F) {
    // These are the '*' entries of LATIN_BASE. They must be caught before the lookup, since they
    // expand to two characters and would otherwise yield a literal '*'.
    switch (c) {
      case 0xDF: return U"ss";           // ß upper-cases to SS
      case 0x132: case 0x133: return U"IJ";
      case 0x13F: case 0x140: return U"L\u00B7";  // L with middle dot
      case 0x149: return U"\u02BCn";     // apostrophe n
      default: break;
    }
    // The table covers U+00C0 to U+017F, 192 entries, matching the range test above. For U+00E9
    // the index is 41, which holds 'e'.
    char b = LATIN_BASE[c - 0xC0];
    // The letter is returned unchanged, finds no glyph in hud_text and becomes a space.
    if (b == '?') return std::u32string(1, c);
    return std::u32string(1, static_cast<char32_t>(b));
  }
  switch (c) {
    case 0xA0: return U" ";
    case 0xA8: case 0xAF: case 0xB4: case 0xB8: return U" ";  // spacing accents: space + mark
    case 0xAA: return U"a";
    case 0xBA: return U"o";
    case 0xB2: return U"2";
    case 0xB3: return U"3";
    case 0xB9: return U"1";
    // The fraction slash U+2044 has no glyph, unlike the ordinary '/', so this shows as "1 4".
    case 0xBC: return U"1\u20444";
    case 0xBD: return U"1\u20442";
    case 0xBE: return U"3\u20444";
    case 0x2026: return U"...";
    default: break;
  }
  if (c >= 0x2000 && c <= 0x200A) return U" ";
  return std::u32string(1, c);
}

}  // namespace

// Produces only spaces and characters that have a glyph, so running it on its own output changes
// nothing. The result can have more characters than the input: an ellipsis becomes three dots.
std::string hud_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : utf8_code_points(s)) {
    for (char32_t d : decompose(c)) {
      // Upper-casing has to come before the glyph lookup, because the font holds capitals only.
      if (d >= 'a' && d <= 'z') d = d - 'a' + 'A';
      if (d == U' ' || hud_glyph(d)) append_utf8(out, d);
      else out += ' ';
    }
  }
  return out;
}

int hud_scale(int fh) {
  // One font pixel per 360 lines of framebuffer height: 1080 gives 3 and 1440 gives 4. The floor
  // of 2 keeps text readable in small windows.
  return std::max(2, static_cast<int>(round_half_even(static_cast<double>(fh) / 360.0)));
}

// Paints the lines into a tightly packed RGBA image, four bytes per pixel with the top row first.
// Width follows from cols and height from the number of lines, with pad pixels on all sides.
RgbaImage hud_canvas(const std::vector<HudLine>& lines, int cols, int scale, int pad) {
  RgbaImage img;
  img.width = cols * HUD_CELL_W * scale + 2 * pad;
  img.height = static_cast<int>(lines.size()) * HUD_CELL_H * scale + 2 * pad;
  img.px.resize(static_cast<std::size_t>(img.width) * img.height * 4);
  auto put = [&](int x, int y, std::array<std::uint8_t, 4> c) {
    // Pixels outside the image are dropped, which protects the buffer when a glyph reaches past an
    // edge.
    if (x < 0 || y < 0 || x >= img.width || y >= img.height) return;
    std::uint8_t* p = img.px.data() + (static_cast<std::size_t>(y) * img.width + x) * 4;
    std::copy(c.begin(), c.end(), p);
  };
  // The background is translucent, with alpha 120 of 255, so the scene shows through once blended.
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) put(x, y, {8, 12, 10, 120});
  // An opaque accent stripe, one font pixel high, covers the top edge.
  for (int y = 0; y < std::min(scale, img.height); ++y)
    for (int x = 0; x < img.width; ++x) put(x, y, {60, 190, 90, 255});

  const std::array<std::uint8_t, 4> title{130, 235, 150, 255};
  const std::array<std::uint8_t, 4> label{165, 178, 190, 255};
  const std::array<std::uint8_t, 4> value{255, 255, 255, 255};
  for (std::size_t r = 0; r < lines.size(); ++r) {
    // The column runs on from label to value, so a value starts right where its label ends; the
    // padding spaces in Hud::lines are what line the values up.
    int c = 0;
    auto paint = [&](const std::string& text, const std::array<std::uint8_t, 4>& colour) {
      for (char32_t ch : utf8_code_points(hud_text(text))) {
        const HudGlyph* g = hud_glyph(ch);
        // Text past the last column is cut off. A space has no glyph, so it paints nothing and
        // still advances the column.
        if (g && c < cols) {
          int x0 = pad + c * HUD_CELL_W * scale;
          // The extra scale moves the glyph one font pixel down inside its cell.
          int y0 = pad + static_cast<int>(r) * HUD_CELL_H * scale + scale;
          for (int gy = 0; gy < 7; ++gy)
            for (int gx = 0; gx < 5; ++gx) {
              // A set font pixel becomes a block of scale by scale image pixels. At scale 3,
              // column 2 of row 0 fills x0 + 6 to x0 + 8 and y0 to y0 + 2.
              if (g->rows[static_cast<std::size_t>(gy)][gx] != '1') continue;
              for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                  put(x0 + gx * scale + dx, y0 + gy * scale + dy, colour);
            }
        }
        ++c;
      }
    };
    paint(lines[r].label, r == 0 ? title : label);
    paint(lines[r].value, value);
  }
  return img;
}

namespace {

// "--" for an absent reading, else the number without decimals and the unit.
std::string reading(const std::optional<SensorSample>& s, SensorColumn column, std::string_view unit) {
  if (!s || !(*s)[column]) return "--";
  return fmt::format("{:.0f}{}", *(*s)[column], unit);
}

std::string mm_ss(double x) {
  // Negative times count as 0. Minutes are not split into hours, so 3725 s reads 62:05.
  long long total = clamped_int<long long>(std::floor(std::max(0.0, x)));
  return fmt::format("{:02d}:{:02d}", total / 60, total % 60);
}

// Counts code points, not bytes, so a multi-byte UTF-8 character is never split.
std::string cut_chars(const std::string& s, std::size_t n) {
  std::u32string u = utf8_code_points(s);
  if (u.size() <= n) return s;
  std::string out;
  for (std::size_t i = 0; i < n; ++i) append_utf8(out, u[i]);
  return out;
}

}  // namespace

// Creates the GL objects, which needs a current context. Panel size is derived once from the
// framebuffer height. If a step throws, the destructor does not run, but the handles already
// filled release their own objects.
Hud::Hud(Env& e)
    : env(e),
      scale(hud_scale(e.fh)),
      pad(3 * scale),
      w(HUD_COLS * HUD_CELL_W * scale + 2 * pad),
      h(HUD_ROWS * HUD_CELL_H * scale + 2 * pad) {
  tex = Texture::create();
  glBindTexture(GL_TEXTURE_2D, tex.id());
  // Reserves storage without contents; the pixels are undefined until the first upload.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // Built before any test runs, so an error pending here is the overlay's own.
  throw_on_gl_error("Falha ao criar a textura da legenda");
  // Nearest filtering keeps the font's hard edges. The minification filter has to be set in any
  // case, as GL's default expects mipmaps and this texture has none.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);

  prog = Program::build(render_glsl::hud_panel_vs_glsl, render_glsl::hud_panel_fs_glsl);
  bar = Program::build(render_glsl::hud_bar_vs_glsl, render_glsl::hud_bar_fs_glsl);
  // Unit square in triangle-strip order; both programs share it and place it through their rect
  // uniform.
  const float quad[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  vbo = Buffer::create(GL_ARRAY_BUFFER, sizeof quad, quad);
  // Builds one vertex array per program, because the location of "p" may differ between the two.
  auto make_vao = [&](const Program& p) {
    VertexArray v = VertexArray::create();
    glBindVertexArray(v.id());
    glBindBuffer(GL_ARRAY_BUFFER, vbo.id());
    GLint loc = glGetAttribLocation(p.id(), "p");
    if (loc < 0) throw std::runtime_error("atributo 'p' ausente no shader da legenda");
    glEnableVertexAttribArray(static_cast<GLuint>(loc));
    // Records the buffer bound to GL_ARRAY_BUFFER in the vertex array, so vbo must be bound before
    // this call. That is also why the buffer can be unbound afterwards.
    glVertexAttribPointer(static_cast<GLuint>(loc), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray(0);
    return v;
  };
  vao = make_vao(prog);
  bar_vao = make_vao(bar);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

Hud::~Hud() { release(); }

// Safe to repeat, since released handles are empty; the destructor may therefore follow an
// explicit call. The orv:: prefix is required because the member function hides the free one.
void Hud::release() noexcept { orv::release(vao, bar_vao, vbo, prog, bar, tex); }

std::vector<HudLine> Hud::lines() const {
  std::optional<SensorSample> s = env.monitor ? env.monitor->last() : std::nullopt;
  std::vector<HudLine> out;
  out.reserve(HUD_ROWS);
  out.emplace_back(cut_chars(env.test_label.empty() ? "TESTE" : env.test_label, HUD_COLS));
  // The overlay's font has capitals only, and its own spacing of units.
  out.emplace_back("TEMPERATURA  ", reading(s, SensorColumn::temp, "°C"));
  out.emplace_back("HOTSPOT      ", reading(s, SensorColumn::hotspot, "°C"));
  out.emplace_back("MEMORIA      ", reading(s, SensorColumn::mtemp, "°C"));
  out.emplace_back("CLOCK        ", reading(s, SensorColumn::clock, " MHZ"));
  out.emplace_back("POTENCIA     ", reading(s, SensorColumn::power, " W"));
  out.emplace_back("USO / VRAM   ", reading(s, SensorColumn::util, "%") + " / " + reading(s, SensorColumn::mem_mb, " MB"));
  out.emplace_back("VENTOINHA    ", reading(s, SensorColumn::fan, "%"));
  out.emplace_back("TEMPO        ", mm_ss(env.elapsed) + "/" + mm_ss(env.dur));
  out.emplace_back("FPS          ", env.fps_now ? fmt::format("{:.0f}", *env.fps_now) : "--");
  out.emplace_back("FPS MIN / MAX ", env.fps_min_ && env.fps_max_
                                         ? fmt::format("{:.0f} / {:.0f}", *env.fps_min_, *env.fps_max_)
                                         : "--");
  std::string avg = "--";
  if (env.hud_frames_total_ > 0 && mono() - env.test_start_ >= 1.0 && env.hud_start_ > env.test_start_)
    avg = fmt::format("{:.0f}", static_cast<double>(env.hud_frames_total_) / (env.hud_start_ - env.test_start_));
  out.emplace_back("FPS MEDIA    ", avg);
  return out;
}

void Hud::upload() {
  RgbaImage img = hud_canvas(lines(), HUD_COLS, scale, pad);
  // Texture rows run from the bottom up, image rows from the top down.
  const std::size_t row = static_cast<std::size_t>(img.width) * 4;
  std::vector<std::uint8_t> flipped(img.px.size());
  // Texture row 0 takes the last image row and the final texture row takes image row 0, which
  // holds the accent stripe.
  for (int y = 0; y < img.height; ++y)
    std::copy_n(img.px.data() + static_cast<std::size_t>(img.height - 1 - y) * row, row,
                flipped.data() + static_cast<std::size_t>(y) * row);
  glBindTexture(GL_TEXTURE_2D, tex.id());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, img.width, img.height, GL_RGBA, GL_UNSIGNED_BYTE,
                  flipped.data());
  // Puts back GL's default alignment, so later uploads elsewhere are not affected by the change.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  ++uploads;
}

void Hud::draw() {
  double t = mono();
  // Rebuilding the text is limited to about twice a second; frames in between redraw the existing
  // texture.
  if (t - last_render >= 0.5) {
    last_render = t;
    upload();
  }
  // A window without area would cause a division by zero below.
  if (env.fw <= 0 || env.fh <= 0) return;
  // Converts pixels to clip coordinates, which span 2 units across the window, and anchors the
  // panel at the top left. On a framebuffer 1920 wide, a 480 pixel panel spans 480 * 2 / 1920 =
  // 0.5 units. Clip y grows upwards, so the height is subtracted from the top edge.
  float x0 = -1.0f + 2.0f * HUD_MARGIN / static_cast<float>(env.fw);
  float y1 = 1.0f - 2.0f * HUD_MARGIN / static_cast<float>(env.fh);
  float y0 = y1 - 2.0f * static_cast<float>(h) / static_cast<float>(env.fh);
  float x1 = x0 + 2.0f * static_cast<float>(w) / static_cast<float>(env.fw);
  // Blending uses whatever blend function is current. Blending, program and vertex array are reset
  // at the end, but the panel texture stays bound to unit 0, so later drawing that samples that
  // unit must bind its own.
  glEnable(GL_BLEND);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, tex.id());
  prog.use();
  prog.set("rect", x0, y0, x1, y1);
  prog.set("tex", 0);
  glBindVertexArray(vao.id());
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
  glUseProgram(0);
  glDisable(GL_BLEND);
}

// Expects bar to be in use and bar_vao to be bound, as draw_progress arranges; it sets neither
// itself.
void Hud::draw_rect(float x0, float y0, float x1, float y1, const std::array<float, 4>& color) {
  bar.set("rect", x0, y0, x1, y1);
  bar.set("color", color[0], color[1], color[2], color[3]);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void Hud::draw_progress(double frac) {
  // Out-of-range fractions are clamped so that the fill cannot leave its frame.
  float f = static_cast<float>(std::clamp(frac, 0.0, 1.0));
  glEnable(GL_BLEND);
  bar.use();
  glBindVertexArray(bar_vao.id());
  // The backing is 0.01 larger than the full bar on all sides and shows as a border. It has to be
  // drawn first so the fill lands on top.
  draw_rect(-0.51f, -0.05f, 0.51f, 0.05f, {0.35f, 0.4f, 0.38f, 0.55f});
  // The fill grows from -0.5 towards 0.5, so a fraction of 0.25 ends at -0.25. At 0 there is
  // nothing to draw.
  if (f > 0) draw_rect(-0.5f, -0.04f, -0.5f + f, 0.04f, {0.25f, 0.8f, 0.4f, 0.95f});
  glBindVertexArray(0);
  glUseProgram(0);
  glDisable(GL_BLEND);
}

}  // namespace orv
