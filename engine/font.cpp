// Bitmap fonts and text: see font.h.
#include "engine/font.h"

#include <filesystem>
#include <string>

#include "engine/draw_listener.h"
#include "engine/sprite.h"
#include "platform/file_io.h"
#include "platform/log.h"
#include "platform/text.h"
#include "platform/win/paths.h"

// clang-format off
constexpr FontRecord g_FontTable[kFontCount] = {
    {u"FOT Raglan Std UB 36 Points", u"FOTRaglanStdUB36.png", u"", 0, 36, 1, 1, 1024, 512},
    {u"FOT Skip Std UB 32 Points", u"FOTSkipStdUB32.png", u"", 0, 32, 1, 1, 1024, 512},
    {u"Digital Readout 48 Points", u"DigitalReadout48.png", u"", 0, 48, 1, 0, 512, 512},
    {u"Original Nixie II 32 Points", u"TQNixie2.png", u"", 0, 32, 1, 0, 1024, 64},
    {u"QF7 Time HUD 32 Points", u"font_time.png", u"", 0, 32, 1, 0, 512, 32},
    {u"QF7 Score HUD 32 Points", u"font_score.png", u"", 0, 32, 1, 0, 256, 16},
    {u"QF7 LV HUD 32 Points", u"font_level.png", u"", 0, 32, 1, 0, 256, 16},
    {u"QF7 CHAIN NUM 32 Points", u"font_chain.png", u"", 0, 32, 1, 0, 512, 32},
    {u"QF7 MD GAUGE NUM 8 Points", u"font_mdg.png", u"", 0, 8, 1, 0, 128, 8},
    {u"QF7 BPM NUM 16 Points", u"font_bpm.png", u"", 0, 16, 1, 0, 256, 16},
    {u"QF7 GETSCORE NUM 32 Points", u"font_getscore.png", u"", 0, 32, 1, 0, 256, 32},
    {u"QF7 MODESELECT 16 Points", u"font_modeSelect.png", u"", 0, 99, 1, 0, 1024, 1024},
    {u"QF7 CONTINUE NUM 32 Points", u"font_continue.png", u"", 0, 144, 1, 0, 1024, 1024},
    {u"QF7 BEAT BOUNUS 32 Points", u"font_beatbounus.png", u"", 0, 32, 1, 0, 512, 32},
    {u"QF7 RENSA NUM 64 Points", u"font_rensanum.png", u"", 0, 64, 1, 0, 1024, 64},
    {u"QF7 DELETED 32 Points", u"font_deleted.png", u"", 0, 32, 1, 0, 256, 32},
    {u"QF7 BEATPOW 16 Points", u"font_beatpow.png", u"", 0, 16, 1, 0, 256, 16},
    {u"IPA M+ 2c Black 18 Points", u"font_mplus2c.png", u"", 0, 18, 1, 1, 512, 512},
    {u"FOT Comet Std B 32 Points", u"FOTCometStdB32.png", u"FOTCometStdB32.abc", 1, 32, 1, 1, 4096, 4096},
    {u"FOT Rodin NTLG Pro B 32 Points", u"FOTRodinNTLGProB32.png", u"FOTRodinNTLGProB32.abc", 1, 32, 1, 1, 4096, 4096},
};
// clang-format on

std::unique_ptr<plat::gfx::Texture> g_FontTextures[kFontCount];
// A slot holds a tool only for rows whose `tool` flag is set, and then even when the glyph-table
// file failed to load. Users therefore test both for null and for `HasTable`.
std::unique_ptr<QB_CFont_Tool> g_FontTools[kFontCount];
// The bytes each tool reads its glyphs from; a blob must not be changed or freed while its tool is
// still in use.
std::vector<uint8_t> g_FontBlobs[kFontCount];

namespace {

// The compiled-in tables agree with the font table on what each font holds.
static_assert([] {
  // `MeasureText` and `TableGlyph` index the compiled-in metrics with any font whose `tool` flag
  // is 0, and those tables stop at `kTableFontCount`. A row below that count must therefore stay a
  // table font of the same texture size, or the build stops here.
  for (int f = 0; f < kTableFontCount; ++f) {
    const TableFontLayout& l = kTableFontLayouts[f];
    if (l.ascii != (g_FontTable[f].ascii != 0) || l.kana != (g_FontTable[f].kana != 0) ||
        static_cast<uint32_t>(l.textureWidth) != g_FontTable[f].textureWidth ||
        static_cast<uint32_t>(l.textureHeight) != g_FontTable[f].textureHeight || g_FontTable[f].tool != 0) {
      return false;
    }
  }
  return true;
}());

constexpr int kScoreFont = 5;  // the score and level fonts draw digits only
constexpr int kLevelFont = 6;
constexpr int kFontRaised = 18;  // sits three scaled pixels higher

bool ValidFont(int font) { return font >= 0 && font < kFontCount; }
// Indexes the table unchecked, so callers test `ValidFont` first in the same condition.
bool HasGlyphs(int font) { return g_FontTable[font].ascii || g_FontTable[font].kana; }

// Glyph-table files hold at most 65,536 codes and as many records: a few megabytes.
constexpr uint64_t kMaxGlyphTableBytes = 16u << 20;

// Every failure leaves the font without glyphs rather than stopping the load: the lookups then
// find no table, so its text measures (0, 0) and draws nothing.
void LoadToolFont(int font) {
  const FontRecord& row = g_FontTable[font];
  // Replacing the tool before the file is read means that a repeated load drops the old tool
  // before the bytes it points into are overwritten.
  g_FontTools[font] = std::make_unique<QB_CFont_Tool>();
  const std::string fileName = plat::Utf16ToUtf8Lossy(row.glyphTableFile);
  const std::filesystem::path path = plat::ResolvePath(FontResourcePath(font, row.glyphTableFile));
  // Only a regular file is read: a folder or FIFO in its place is refused at once.
  const plat::FileRead read = plat::ReadRegularFile(path, kMaxGlyphTableBytes, &g_FontBlobs[font]);
  if (read.status == plat::ReadStatus::kMissing || read.status == plat::ReadStatus::kCannotOpen ||
      read.status == plat::ReadStatus::kNotRegularFile) {
    plat::DebugLog("Failed to open %s.\n", fileName.c_str());
    return;
  }
  // An empty file counts as a failure too. The blob is emptied so that no partial table stays
  // behind.
  if (read.status != plat::ReadStatus::kOk || g_FontBlobs[font].empty() || read.fileSize > kMaxGlyphTableBytes) {
    g_FontBlobs[font].clear();
    plat::DebugLog("Failed to load %s.\n", fileName.c_str());
    return;
  }
  QB_CFont_Tool& tool = *g_FontTools[font];
  // The same size that `ToolGlyph` multiplies a glyph's texture fractions by; the two must come
  // from the same row.
  tool.textureWidth = static_cast<float>(row.textureWidth);
  tool.textureHeight = static_cast<float>(row.textureHeight);
  if (!tool.ParseGlyphTable(g_FontBlobs[font].data(), g_FontBlobs[font].size())) {
    plat::DebugLog("Failed to load %s.\n", fileName.c_str());
  }
}

// Where one code unit's glyph lies and how it moves the pen, in unscaled pixels: a
// tool glyph from its record, a table glyph from its metric entry. The two lookups
// return false for a glyph that neither draws nor advances.
struct GlyphCell {
  int32_t before, width, after;  // pen moves: before the cell, across it, after it
  int32_t cellW, cellH;          // the cell is centred in this box from the pen
  plat::gfx::IntRect source;
};

// The pen moves by a + c alone, the same sum `MeasureText` adds up, so `width` stays 0. Here b
// only sets the width of the box the glyph is centred in.
bool ToolGlyph(int font, char16_t unit, GlyphCell* cell) {
  QB_CFont_Tool* tool = g_FontTools[font].get();
  if (!tool || !tool->HasTable()) return false;
  // `GetGlyph` takes a string, so the unit is passed with its own terminator. Each UTF-16 unit is
  // looked up alone, and the halves of a surrogate pair are never joined.
  const char16_t single[2] = {unit, 0};
  FontGlyph g;
  tool->GetGlyph(single, &g, kGlyphWideText);
  if (g.b < 1 || g.lineHeight < 1) return false;
  const float w = static_cast<float>(g_FontTable[font].textureWidth);
  const float h = static_cast<float>(g_FontTable[font].textureHeight);
  cell->before = g.a;
  cell->width = 0;
  cell->after = g.c;
  cell->cellW = g.b;
  cell->cellH = g.lineHeight;
  // The record gives its edges as fractions of the texture: a left edge of 0.25 in a 4096-wide
  // texture becomes texel 1024.
  cell->source = {static_cast<int32_t>(g.left * w), static_cast<int32_t>(g.top * h), static_cast<int32_t>(g.right * w),
                  static_cast<int32_t>(g.bottom * h)};
  return true;
}

bool TableGlyph(int font, char16_t unit, GlyphCell* cell) {
  const int index = MapFontGlyph(font, unit);
  // Indices 16 to 25 are the digits, since '0' is code 48 and 48 - 32 = 16. Anything else in these
  // two fonts, the comma included, is skipped without moving the pen.
  if ((font == kScoreFont || font == kLevelFont) && (index < 16 || index > 25)) return false;
  const FontMetric& m = kTableFontMetrics[font][index];
  // A character the font's layout does not hold keeps an all-zero metric. A space in font 8, which
  // has digits only, ends here.
  if (m.w <= 0 || m.h <= 0) return false;
  // Kana cells sit 512 texels to the right. Only a code that found a kana cell takes
  // that step: any other code is drawn as the space, from the space's own cell.
  const int32_t shift = g_FontTable[font].kana && unit >= 160 && unit <= 255 ? 512 : 0;
  cell->before = m.a;
  cell->width = m.b;
  cell->after = m.c;
  cell->cellW = m.w;
  cell->cellH = m.h;
  // In font 17, whose texture is 512 wide, the shifted columns lie past the right edge and reach
  // the glyph only because the texture repeats.
  cell->source = {m.x + shift, m.y, m.x + m.w + shift, m.y + m.h};
  return true;
}

}  // namespace

std::string FontResourcePath(int font, const char16_t* file) {
  // The separators are backslashes, and both loaders pass the result through `plat::ResolvePath`
  // before opening anything.
  const char* folder = font <= 3 ? "Resource\\Textures\\Fonts\\" : "Resource\\KRT\\font\\";
  return folder + plat::Utf16ToUtf8Lossy(file);
}

// With a null device no texture is loaded, but the glyph tables still are, so text in the tool
// fonts can be measured without one.
void LoadFonts(plat::gfx::Device* device) {
  for (int font = 0; font < kFontCount; ++font) {
    const FontRecord& row = g_FontTable[font];
    const std::string name = plat::Utf16ToUtf8Lossy(row.name);
    if (device) g_FontTextures[font] = device->LoadTexture(plat::ResolvePath(FontResourcePath(font, row.textureFile)));
    plat::DebugLog(g_FontTextures[font] ? "Load font texture [%s] succeeded.\n" : "Load font texture [%s] failed.\n",
                   name.c_str());
    if (row.tool) LoadToolFont(font);
  }
}

// Tools go before blobs because they point into them. Clearing a vector keeps its capacity, hence
// the request to shrink it. Afterwards tool fonts measure (0, 0) until the next load.
void ReleaseFonts() {
  for (int font = 0; font < kFontCount; ++font) {
    g_FontTextures[font].reset();
    g_FontTools[font].reset();
    g_FontBlobs[font].clear();
    g_FontBlobs[font].shrink_to_fit();
  }
}

// Fonts with both ranges use slots 0 to 95 for ASCII and 96 to 191 for kana: 'A' (65) gives 33,
// and code 177 gives 113. The font id is not checked here; callers have done so.
int MapFontGlyph(int font, uint32_t code) {
  const bool ascii = g_FontTable[font].ascii;
  const bool kana = g_FontTable[font].kana;
  const bool inAscii = code >= 32 && code <= 127;
  const bool inKana = code >= 160 && code <= 255;
  if (ascii && kana) return inAscii ? static_cast<int>(code) - 32 : inKana ? static_cast<int>(code) - 64 : 0;
  if (ascii) return inAscii ? static_cast<int>(code) - 32 : 0;
  if (kana) return inKana ? static_cast<int>(code) - 160 : 0;
  return 0;
}

// Width is the sum of the pen moves and height the tallest glyph. For "A" in font 0 at scale 0.5,
// -2 + 42 - 3 = 37 and 66 give (18.5, 33). Side bearings may be negative, so a negative sum is
// raised to 0 at the end.
Vec2* MeasureText(Vec2* out, int font, const char16_t* text, const Vec2& scale) {
  *out = Vec2(0.0f, 0.0f);
  if (!ValidFont(font) || !HasGlyphs(font) || !text) return out;
  int32_t width = 0, height = 0;
  for (const char16_t* p = text; *p; ++p) {
    if (g_FontTable[font].tool) {
      QB_CFont_Tool* tool = g_FontTools[font].get();
      // Without a table no later character could be found either, so the loop ends with the size
      // still zero.
      if (!tool || !tool->HasTable()) break;
      const char16_t single[2] = {*p, 0};
      FontGlyph g;
      tool->GetGlyph(single, &g, kGlyphWideText);
      if (g.b > 0 && g.lineHeight > 0) {
        width += g.a + g.c;
        height = g.lineHeight > height ? g.lineHeight : height;
      }
    } else {
      const FontMetric& m = kTableFontMetrics[font][MapFontGlyph(font, *p)];
      width += m.a + m.b + m.c;
      height = m.h > height ? m.h : height;
    }
  }
  *out =
      Vec2(static_cast<float>(width < 0 ? 0 : width) * scale.x, static_cast<float>(height < 0 ? 0 : height) * scale.y);
  return out;
}

void DrawText(plat::gfx::Device* device, int font, const char16_t* text, const Vec2& position, const Vec2& scale,
              const Vec2& fit, bool additive, uint32_t color, int anchor, bool smooth) {
  if (!ValidFont(font) || !HasGlyphs(font) || !text || !g_SpriteObject || !device) return;
  if (DrawListener* listener = GetDrawListener()) {
    // The listener gets the request as made: the scale before the fit box shrinks it, and the
    // anchor before an invalid one is replaced.
    listener->OnText(TextDraw{font, text, position, scale, color, anchor, additive});
  }
  Vec2 measured;
  MeasureText(&measured, font, text, scale);
  float sx = scale.x, sy = scale.y, w = measured.x, h = measured.y;
  // The box only shrinks text, and 0 turns it off. Text measuring 200 at scale 1 with a fit of 100
  // gets sx = 0.5 and w = 100. The two tests also ensure that the divisor is above 0.
  if (fit.x > 0.0f && fit.x < measured.x) {
    sx = scale.x * fit.x / measured.x;
    w = fit.x;
  }
  if (fit.y > 0.0f && fit.y < measured.y) {
    sy = scale.y * fit.y / measured.y;
    h = fit.y;
  }
  if (anchor < 0 || anchor > 8) anchor = 4;
  // The remainder picks the column and the quotient the row, each worth half the box. Anchor 5 is
  // column 2, row 1, so the box starts a full width left of the position and half a height above
  // it.
  const float x0 = position.x - w * 0.5f * static_cast<float>(anchor % 3);
  float y0 = position.y - h * 0.5f * static_cast<float>(anchor / 3);
  // Applied after anchoring, so the lift is the same for every anchor, and it shrinks with the
  // fitted scale.
  if (font == kFontRaised) y0 -= 3.0f * sy;

  plat::gfx::Sprite& sprite = *g_SpriteObject;
  sprite.Begin();
  if (!smooth) device->SetFilter(plat::gfx::Filter::Point);
  if (additive) SetBlendAdditive(device);
  plat::gfx::Texture* texture = g_FontTextures[font].get();
  const bool tool = g_FontTable[font].tool != 0;
  float pen = x0;
  for (const char16_t* p = text; *p; ++p) {
    GlyphCell cell;
    // A glyph that is not found leaves the pen where it is, so the next one closes the gap.
    if (!(tool ? ToolGlyph(font, *p, &cell) : TableGlyph(font, *p, &cell))) continue;
    pen += static_cast<float>(cell.before) * sx;
    // The source rectangle is centred in the cell's box. For a table glyph both have the same
    // size, so it starts at the pen. A tool glyph may differ: a box 20 wide at pen 100 with a
    // 24-wide source is centred on 110 and starts at 98.
    const float cx = pen + sx * static_cast<float>(cell.cellW) * 0.5f;
    const float cy = y0 + sy * static_cast<float>(cell.cellH) * 0.5f;
    const float halfW = 0.5f * sx * static_cast<float>(cell.source.right - cell.source.left);
    const float halfH = 0.5f * sy * static_cast<float>(cell.source.bottom - cell.source.top);
    // The offset is already in scaled pixels, so it must be applied after the scaling, not
    // multiplied by it.
    sprite.SetTransform(plat::gfx::Matrix2D::Scaling(sx, sy) * plat::gfx::Matrix2D::Translation(cx - halfW, cy - halfH));
    sprite.Draw(texture, &cell.source, color);
    // With `before`, this completes the advance: "A" in font 0 moves -2, then 42 - 3 = 39, the 37
    // that was measured.
    pen += static_cast<float>(cell.width + cell.after) * sx;
  }
  sprite.End();
  // Normal blending returns once the batch has ended, so additive text does not change how later
  // draws blend.
  if (additive) SetBlendNormal(device);
}

// Uses the same lookups as `DrawText`, so only glyphs that would be drawn count.
void DecodeTextAhead(plat::gfx::Device* device, int font, const char16_t* text) {
  if (!ValidFont(font) || !HasGlyphs(font) || !text || !device || !g_FontTextures[font]) return;
  // As many rows below a glyph's cell as the device reads for a draw that filters.
  constexpr int kFilterRows = 2;
  const bool tool = g_FontTable[font].tool != 0;
  int32_t lowest = 0;
  for (const char16_t* p = text; *p; ++p) {
    GlyphCell cell;
    if ((tool ? ToolGlyph(font, *p, &cell) : TableGlyph(font, *p, &cell)) && cell.source.bottom > lowest) {
      // `bottom` is one past the cell's last row. For "A" in font 0 it is 135 + 66 = 201, so 203
      // is requested with the filter rows.
      lowest = cell.source.bottom;
    }
  }
  if (lowest > 0) device->DecodeAhead(g_FontTextures[font].get(), lowest + kFilterRows);
}

void DrawTextShadow(plat::gfx::Device* device, int font, const char16_t* text, const Vec2& position, const Vec2& scale,
                    const Vec2& fit, const Vec2& shadowOffset, bool additive, uint32_t color, uint32_t shadowColor,
                    int anchor, bool smooth) {
  const Vec2 shadowAt(position.x + shadowOffset.x, position.y + shadowOffset.y);
  // The shadow goes first so that the text covers it. Both calls share scale, fit and anchor,
  // which keeps the copies the same size, and a listener hears two texts.
  DrawText(device, font, text, shadowAt, scale, fit, additive, shadowColor, anchor, smooth);
  DrawText(device, font, text, position, scale, fit, additive, color, anchor, smooth);
}

void DrawSystemText(const char16_t* text, float x, float y, uint32_t alignment) {
  const uint32_t horizontal = alignment & 0xFF;
  const uint32_t vertical = (alignment >> 8) & 0xFF;
  // An alignment of 0x0102 is right and middle: 2 + 3 × 1 = anchor 5. A byte above 2 falls back to
  // the top left, unlike the centre `DrawText` would choose; the upper two bytes are ignored.
  const int anchor = horizontal <= 2 && vertical <= 2 ? static_cast<int>(horizontal + 3 * vertical) : 0;
  DrawText(plat::gfx::SharedDevice(), kSystemFont, text, Vec2(x, y), Vec2(0.4f, 0.4f), Vec2(0.0f, 0.0f), false,
           MakeColorHsv(0.0f, 0.0f, 1.0f), anchor, true);
}

void PrintSystemText(const char* text, float x, float y, uint32_t alignment) {
  if (!text) return;
  // The converted string must live until the draw returns, as only its pointer is passed on.
  const std::u16string wide = plat::Cp932ToUtf16Lossy(text);
  DrawSystemText(wide.c_str(), x, y, alignment);
}
