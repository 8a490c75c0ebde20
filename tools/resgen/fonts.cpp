// Placeholder bitmap fonts: the textures of the eighteen table fonts, drawn into exactly
// the cells of their compiled-in metric tables, and the two tool fonts with their
// glyph-table files (kind " LEZ" for font 18, kind 5 for font 19) covering ASCII,
// Latin-1, half-width katakana and every double-byte character of code page 932's
// JIS rows. Glyphs are white, so text takes the colour it is drawn in.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/font.h"
#include "platform/text.h"
#include "platform/win/paths.h"
#include "tools/resgen/canvas.h"
#include "tools/resgen/resgen.h"

namespace resgen {
namespace {

// Renders TrueType glyphs into font textures in two ways. Table fonts follow cell positions fixed
// by their metric tables; tool fonts are packed row by row, and the resulting positions are then
// written to a binary glyph table. GenerateFonts builds the sorted code list once and shares it
// between the tool fonts, whose glyph numbers follow its order. The first font that fails ends the
// run.
constexpr int kToolFontPixels = 32;

std::filesystem::path FontFile(const std::filesystem::path& root, int font, const char16_t* file) {
  return root / plat::MapWindowsPath(FontResourcePath(font, file));
}

// Renders one code into the box, scaled down to fit and centred.
void DrawGlyph(Canvas& canvas, TTF_Font* font, uint32_t code, int x, int y, int w, int h) {
  SDL_Surface* glyph = TTF_RenderGlyph32_Blended(font, code, SDL_Color{255, 255, 255, 255});
  // A code that cannot be rendered leaves its cell transparent and is not an error.
  if (!glyph) return;
  const float scale = std::min({1.0f, static_cast<float>(w) / static_cast<float>(glyph->w),
                                static_cast<float>(h) / static_cast<float>(glyph->h)});
  const int gw = std::max(1, static_cast<int>(static_cast<float>(glyph->w) * scale));
  const int gh = std::max(1, static_cast<int>(static_cast<float>(glyph->h) * scale));
  canvas.Blit(glyph, x + (w - gw) / 2, y + (h - gh) / 2, gw, gh);
  SDL_FreeSurface(glyph);
}

bool TableFont(const std::filesystem::path& root, int f) {
  const TableFontLayout& layout = kTableFontLayouts[f];
  // Four fifths of the cell height leaves room for ascenders and descenders: a 40-pixel cell opens
  // the font at 32. Very small cells still get 6.
  const int pixels = std::max(6, layout.cellHeight * 4 / 5);
  // Font 17 is drawn wholly from the Japanese font; the others take their Latin
  // glyphs from the sans-serif and only their kana from the Japanese font.
  TTF_Font* latin = f == 17 ? OpenJapaneseFont(pixels) : OpenLatinFont(pixels);
  TTF_Font* kana = layout.kana ? OpenJapaneseFont(pixels) : nullptr;
  if (!latin || (layout.kana && !kana)) return false;
  Canvas canvas(layout.textureWidth, layout.textureHeight);
  const FontMetricTable& table = kTableFontMetrics[f];
  for (int i = 0; i < kFontGlyphSlots; ++i) {
    const FontMetric& m = table[i];
    // Slots without a size have no cell in the texture.
    if (m.w <= 0 || m.h <= 0) continue;
    // Slot 33 is code 65, "A". From slot 96 on the kana font is used, which is null unless
    // layout.kana is set, so a font without kana needs empty slots there.
    if (i < 96) {
      DrawGlyph(canvas, latin, static_cast<uint32_t>(i + 32), m.x, m.y, m.w, m.h);
    } else {
      // Single-byte kana code k is the half-width katakana U+FF61 + (k − 0xA1).
      const uint32_t code = 0xFF61u + static_cast<uint32_t>(i + 64 - 0xA1);
      DrawGlyph(canvas, kana, code, KanaTexelX(layout, m.x), m.y, m.w, m.h);
    }
  }
  TTF_CloseFont(latin);
  if (kana) TTF_CloseFont(kana);
  return SaveCanvas(canvas, FontFile(root, f, g_FontTable[f].textureFile));
}

// The codes of a tool font, ascending.
std::vector<char16_t> ToolFontCodes() {
  std::vector<char16_t> codes;
  for (char16_t c = 32; c <= 126; ++c) codes.push_back(c);
  for (char16_t c = 0xA0; c <= 0xFF; ++c) codes.push_back(c);
  for (char16_t c = 0xFF61; c <= 0xFF9F; ++c) codes.push_back(c);
  const auto addRow = [&](int lead) {
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      std::u16string wide;
      // Pairs that do not convert, or give more than one UTF-16 unit, are left out, since the
      // glyph table is indexed by a single unit.
      if (plat::Cp932ToUtf16(std::string_view(bytes, 2), wide).ok() && wide.size() == 1) codes.push_back(wide[0]);
    }
  };
  // The lead bytes skip 0xA0 to 0xDF, where code page 932 has its single-byte katakana, already
  // added above.
  for (int lead = 0x81; lead <= 0x9F; ++lead) addRow(lead);
  for (int lead = 0xE0; lead <= 0xEA; ++lead) addRow(lead);
  // The double-byte rows repeat some Latin-1 characters, such as the multiplication sign, so
  // duplicates must go. ToolFont also takes the last element as the highest code.
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

// Appends the value's raw bytes in the host's byte order. The width of T fixes the file layout, so
// callers name the type wherever the argument's own type could differ.
template <typename T>
void Put(std::vector<uint8_t>& out, T value) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

bool ToolFont(const std::filesystem::path& root, int f, const std::vector<char16_t>& codes) {
  const FontRecord& row = g_FontTable[f];
  const int texW = static_cast<int>(row.textureWidth), texH = static_cast<int>(row.textureHeight);
  TTF_Font* font = OpenJapaneseFont(kToolFontPixels);
  if (!font) return false;
  const int lineHeight = TTF_FontHeight(font);
  struct Cell {
    int x, y, w;
  };
  std::vector<Cell> cells;  // cells[i] is glyph i + 1; glyph 0 stays empty
  Canvas canvas(texW, texH);
  // Cells keep a one-pixel gap from the edge and from each other, so filtered drawing does not
  // pick up a neighbour's pixels.
  int x = 1, y = 1;
  for (char16_t code : codes) {
    int advance = 0;
    // A glyph without a usable advance still gets a cell, half a line wide, so that cells and
    // codes stay in step.
    if (TTF_GlyphMetrics32(font, code, nullptr, nullptr, nullptr, nullptr, &advance) != 0 || advance < 1) {
      advance = lineHeight / 2;
    }
    // In a 1024-pixel texture, a glyph 32 wide still fits at x = 991, since 991 + 33 = 1024; at
    // 992 it moves to the next row.
    if (x + advance + 1 > texW) {
      x = 1;
      y += lineHeight + 1;
    }
    if (y + lineHeight > texH) {
      std::fprintf(stderr, "resgen: font %d: glyphs do not fit the texture\n", f);
      TTF_CloseFont(font);
      return false;
    }
    DrawGlyph(canvas, font, code, x, y, advance, lineHeight);
    cells.push_back(Cell{x, y, advance});
    x += advance + 1;
  }
  TTF_CloseFont(font);

  const bool lez = f == 18;
  const uint16_t last = codes.back();
  const uint32_t count = static_cast<uint32_t>(cells.size() + 1);
  std::vector<uint8_t> file;
  Put<uint32_t>(file, lez ? kGlyphKindLez : kGlyphKindCodeMap);
  Put<float>(file, static_cast<float>(lineHeight));
  // Kind and line height take 8 bytes; zeros pad the header so that the last code stands at offset
  // 20.
  file.resize(20, 0);
  Put<uint16_t>(file, last);
  // The map has an entry for each code from 0 to the last one. Codes outside the list keep 0, the
  // empty glyph; space, the first code, maps to 1.
  std::vector<int16_t> map(size_t{last} + 1, 0);
  for (size_t i = 0; i < codes.size(); ++i) map[codes[i]] = static_cast<int16_t>(i + 1);
  for (int16_t entry : map) Put<int16_t>(file, entry);
  Put<uint32_t>(file, count);
  // Each record is 24 bytes: four texture coordinates as floats, then four 16-bit values, the last
  // of them zero.
  const auto record = [&](float l, float t, float r, float b, int16_t a, int16_t w, int16_t c) {
    Put(file, l), Put(file, t), Put(file, r), Put(file, b);
    Put(file, a), Put(file, w), Put(file, c), Put<int16_t>(file, 0);
  };
  record(0, 0, 0, 0, 0, 0, 0);
  const float fw = static_cast<float>(texW), fh = static_cast<float>(texH);
  for (const Cell& c : cells) {
    // Coordinates are fractions of the texture: a cell at x = 1 and 16 wide in a 1024-pixel
    // texture runs from 1/1024 to 17/1024.
    record(static_cast<float>(c.x) / fw, static_cast<float>(c.y) / fh, static_cast<float>(c.x + c.w) / fw,
           static_cast<float>(c.y + lineHeight) / fh, 0, static_cast<int16_t>(c.w), static_cast<int16_t>(c.w));
  }
  if (lez) {
    // Font 18 adds a 32-byte record per glyph, the empty one included: pixel edges in the order
    // left, right, top, bottom, unlike the records above, then 16 zero bytes.
    for (size_t i = 0; i < count; ++i) {
      const Cell c = i == 0 ? Cell{0, 0, 0} : cells[i - 1];
      const int32_t bottom = i == 0 ? 0 : c.y + lineHeight;
      Put<int32_t>(file, c.x), Put<int32_t>(file, c.x + c.w), Put<int32_t>(file, c.y), Put<int32_t>(file, bottom);
      file.resize(file.size() + 16, 0);
    }
  }
  const std::filesystem::path tablePath = FontFile(root, f, row.glyphTableFile);
  // The texture goes first because SaveCanvas creates its folder, while the stream below creates
  // none and needs the table's folder to exist.
  if (!SaveCanvas(canvas, FontFile(root, f, row.textureFile))) return false;
  std::ofstream out(tablePath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  if (!out) {
    std::fprintf(stderr, "resgen: cannot write %s\n", tablePath.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool GenerateFonts(const std::filesystem::path& root) {
  for (int f = 0; f < kTableFontCount; ++f) {
    if (!TableFont(root, f)) return false;
  }
  const std::vector<char16_t> codes = ToolFontCodes();
  for (int f = kTableFontCount; f < kFontCount; ++f) {
    if (!ToolFont(root, f, codes)) return false;
  }
  std::printf("resgen: %d fonts, %zu glyphs in each tool font\n", kFontCount, codes.size());
  return true;
}

}  // namespace resgen
