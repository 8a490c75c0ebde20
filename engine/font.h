// Bitmap fonts and text: the font table (20 fonts), their textures and glyph tables,
// and the text operations every screen uses: measure a UTF-16 string, draw it at an
// anchor with a scale, a fit box, a colour and a blend mode, with a drop shadow, and the
// operator menu's system text.
//
// Fonts 0 to 17 carry compiled-in metrics (engine/font_layout.h) over single-byte
// codes; fonts 18 and 19 are tool fonts whose glyph tables come from glyph-table files
// and map any UTF-16 code. Glyphs are drawn through the shared sprite object.
//
// Main thread only. The font layer owns the textures, the glyph-table files and the
// tool fonts that point into them, from LoadFonts to ReleaseFonts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/font_layout.h"
#include "engine/glyph_table.h"
#include "engine/random.h"
#include "platform/gfx/gfx.h"

constexpr int kFontCount = 20;
constexpr int kSystemFont = 19;

struct FontRecord {
  char16_t name[128];  // for diagnostics
  char16_t textureFile[64];
  char16_t glyphTableFile[64];  // empty for compiled-in metrics
  uint32_t tool;                // 1: the glyphs come from the glyph-table file
  uint32_t pointSize;           // informational
  uint8_t ascii;                // has the glyphs of codes 32..127
  uint8_t kana;                 // has the glyphs of codes 160..255
  uint32_t textureWidth;
  uint32_t textureHeight;
};

extern const FontRecord g_FontTable[kFontCount];
extern std::unique_ptr<plat::gfx::Texture> g_FontTextures[kFontCount];
extern std::unique_ptr<QB_CFont_Tool> g_FontTools[kFontCount];
extern std::vector<uint8_t> g_FontBlobs[kFontCount];

// "Resource\Textures\Fonts\<file>" for fonts 0 to 3, "Resource\KRT\font\<file>" for the others.
std::string FontResourcePath(int font, const char16_t* file);

void LoadFonts(plat::gfx::Device* device);
void ReleaseFonts();

// The metric-table index of a code in a table font (0, the space, when outside its ranges).
int MapFontGlyph(int font, uint32_t code);

// Size of a NUL-terminated string in the font, times the scale. (0, 0) for a font id
// outside 0..19 and for a tool font without its glyph table.
Vec2* MeasureText(Vec2* out, int font, const char16_t* text, const Vec2& scale);

// Draws the text on one line. A fit box axis above 0 that is smaller than the measured
// size shrinks that axis to fit. Anchor 0..8 picks the point of the text box placed at
// the position (0 top left, 4 centre, 8 bottom right; above 8 counts as 4).
void DrawText(plat::gfx::Device* device, int font, const char16_t* text, const Vec2& position, const Vec2& scale,
              const Vec2& fit, bool additive, uint32_t color, int anchor, bool smooth);
// Asks the device to decode ahead the rows of the font's texture that the text's glyphs
// take (and those a filter mixes in below them), for a screen about to show the text:
// its first frame then need not decode them (Device::DecodeAhead).
void DecodeTextAhead(plat::gfx::Device* device, int font, const char16_t* text);
// The text in the shadow colour at position + offset, then in the colour at the position.
void DrawTextShadow(plat::gfx::Device* device, int font, const char16_t* text, const Vec2& position, const Vec2& scale,
                    const Vec2& fit, const Vec2& shadowOffset, bool additive, uint32_t color, uint32_t shadowColor,
                    int anchor, bool smooth);

// The operator menu's text: font 19 at scale 0.4, opaque white, on the framework's
// device. `alignment` is the text style's alignment word: low byte horizontal (0 left,
// 1 centre, 2 right), second byte vertical (0 top, 1 middle, 2 bottom).
void DrawSystemText(const char16_t* text, float x, float y, uint32_t alignment);
// As DrawSystemText, from a code page 932 string.
void PrintSystemText(const char* text, float x, float y, uint32_t alignment);
