// The overlay's text and image, without a window.
#include <gtest/gtest.h>

#include <set>

#include "render/hud.hpp"

namespace orv {
namespace {

TEST(HudText, DropsAccentsUppercasesAndBlanksUnknownCharacters) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (Case c : {
           Case{"Textura / Fill rate", "TEXTURA / FILL RATE"},
           Case{"Vídeo (rodada 1/2)", "VIDEO  RODADA 1/2 "},
           Case{"ç ã é Ü ñ", "C A E U N"},
           Case{"Ação Máxima", "ACAO MAXIMA"},
           Case{"71°C", "71°C"},
           Case{"a_b+c", "A B C"},
           Case{"Straße", "STRASSE"},
           Case{"Ærø", " R "},
           Case{"ﬁ", " "},                     // outside the decomposed range: one space
           Case{"e\xCC\x81", "E"},              // combining acute dropped
           Case{"1\xC2\xBD", "11 2"},           // one half decomposes to 1⁄2
           Case{"n\xC2\xBA 5", "NO 5"},         // masculine ordinal becomes o
           Case{"\xFF" "A", " A"},              // malformed byte
           Case{"Łódź", " ODZ"},
       }) {
    EXPECT_EQ(hud_text(c.in), c.out) << c.in;
  }
}

TEST(HudGlyphs, FortyTwoDistinctCharactersOfFiveBySeven) {
  std::set<char32_t> seen;
  for (const auto& g : HUD_GLYPHS) {
    EXPECT_TRUE(seen.insert(g.ch).second);
    for (const char* row : g.rows) EXPECT_EQ(std::string(row).size(), 5u);
  }
  EXPECT_EQ(seen.size(), 42u);
  EXPECT_TRUE(hud_glyph(U'\u00B0'));
  EXPECT_FALSE(hud_glyph(U'a'));
  EXPECT_FALSE(hud_glyph(U' '));
}

TEST(HudScale, RoundsHalvesToEvenWithAFloorOfTwo) {
  struct Case {
    int fh, scale;
  };
  for (Case c : {Case{720, 2}, Case{900, 2}, Case{1080, 3}, Case{2160, 6}, Case{540, 2},
                 Case{1260, 4}, Case{128, 2}, Case{0, 2}}) {
    EXPECT_EQ(hud_scale(c.fh), c.scale) << c.fh;
  }
}

using Px = std::array<int, 4>;
Px px(const RgbaImage& img, int x, int y) {
  const auto* p = img.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

TEST(HudCanvas, SizeBackgroundAndTopRule) {
  RgbaImage img = hud_canvas(std::vector<HudLine>(12), 27, 2, 6);
  EXPECT_EQ(img.width, 168 * 2);
  EXPECT_EQ(img.height, 114 * 2);
  EXPECT_EQ(px(img, 0, 0), (Px{60, 190, 90, 255}));
  EXPECT_EQ(px(img, img.width - 1, 1), (Px{60, 190, 90, 255}));
  EXPECT_EQ(px(img, 0, 2), (Px{8, 12, 10, 120}));
  EXPECT_EQ(px(img, img.width - 1, img.height - 1), (Px{8, 12, 10, 120}));
}

// Whether the glyph's font pixel (gx, gy) at column c of line r is lit
// with the colour `col` in the image.
void expect_glyph(const RgbaImage& img, char32_t ch, int r, int c, int scale, int pad, Px col) {
  const HudGlyph* g = hud_glyph(ch);
  ASSERT_TRUE(g);
  for (int gy = 0; gy < 7; ++gy)
    for (int gx = 0; gx < 5; ++gx) {
      int x = pad + c * 6 * scale + gx * scale + scale - 1;  // last pixel of the block
      int y = pad + r * 9 * scale + scale + gy * scale + scale - 1;
      bool lit = g->rows[gy][gx] == '1';
      if (lit) EXPECT_EQ(px(img, x, y), col) << "glyph " << static_cast<char>(ch) << " " << gx << "," << gy;
      else EXPECT_EQ(px(img, x, y)[3], 120) << "glyph " << static_cast<char>(ch) << " " << gx << "," << gy;
    }
}

TEST(HudCanvas, LabelsAndValuesInTheirColoursAtTheirCells) {
  const int scale = 3, pad = 9;
  RgbaImage img = hud_canvas({HudLine("Título"), HudLine("AB ", "7°")}, 27, scale, pad);
  const Px title{130, 235, 150, 255}, label{165, 178, 190, 255}, value{255, 255, 255, 255};
  expect_glyph(img, U'T', 0, 0, scale, pad, title);
  expect_glyph(img, U'I', 0, 1, scale, pad, title);  // í drawn as I
  expect_glyph(img, U'A', 1, 0, scale, pad, label);
  expect_glyph(img, U'B', 1, 1, scale, pad, label);
  expect_glyph(img, U'7', 1, 3, scale, pad, value);  // the space takes column 2
  expect_glyph(img, U'\u00B0', 1, 4, scale, pad, value);
}

TEST(HudCanvas, ClipsAtTheLastColumn) {
  const int scale = 2, pad = 6, cols = 4;
  RgbaImage img = hud_canvas({HudLine("AAA", "BBBB")}, cols, scale, pad);
  EXPECT_EQ(img.width, cols * 6 * scale + 2 * pad);
  expect_glyph(img, U'A', 0, 2, scale, pad, Px{130, 235, 150, 255});
  expect_glyph(img, U'B', 0, 3, scale, pad, Px{255, 255, 255, 255});
  // Nothing is painted in the right padding where a fifth character would go.
  for (int y = 0; y < img.height; ++y)
    for (int x = pad + cols * 6 * scale; x < img.width; ++x)
      if (y >= scale) {
        ASSERT_EQ(px(img, x, y)[3], 120) << x << "," << y;
      }
}

}  // namespace
}  // namespace orv
