// The glyph metrics of the eighteen table fonts (ids 0 to 17), computed at compile
// time from one description per font: which characters the texture holds, in what
// order, how tall the cells are and how wide each glyph is. The engine compiles these
// tables in; the resource generator draws every glyph into exactly these cells, so
// the two cannot disagree. A few cells are pinned to fixed values and every table is
// checked at compile time (cells inside the texture, no two overlapping).
//
// Pure data, no state: any thread.
#pragma once

#include <array>
#include <cstdint>

constexpr int kTableFontCount = 18;
constexpr int kFontGlyphSlots = 192;  // ASCII 32..127, then codes 160..255

// a: pen to the glyph's left edge; b: glyph width; c: after the glyph; x, y, w, h:
// the glyph cell in the texture (texels). A kana cell's x is stored relative to texel
// column 512 (see KanaTexelX).
struct FontMetric {
  int32_t a = 0, b = 0, c = 0, x = 0, y = 0, w = 0, h = 0;
};
static_assert(sizeof(FontMetric) == 28);

using FontMetricTable = std::array<FontMetric, kFontGlyphSlots>;

struct TableFontLayout {
  int textureWidth, textureHeight;
  bool ascii, kana;
  int cellHeight;
  const char* glyphs;  // ASCII characters the texture holds, in packing order; null: 32..126
  int fixedWidth;      // every ASCII glyph this wide, or 0 for proportional widths
  int gap;             // texels between cells
};

// The texture column of a kana cell: 512 past its stored x, read with the texture
// repeated (so in a 512-wide texture the kana cells share the columns of the ASCII ones).
constexpr int KanaTexelX(const TableFontLayout& layout, int storedX) { return (storedX + 512) % layout.textureWidth; }

// Row by row: id, texture size, ASCII, kana, cell height, characters, fixed width, gap.
inline constexpr TableFontLayout kTableFontLayouts[kTableFontCount] = {
    {1024, 512, true, true, 66, nullptr, 0, 1},             // 0
    {1024, 512, true, true, 58, nullptr, 0, 1},             // 1
    {512, 512, true, false, 60, nullptr, 0, 1},             // 2
    {1024, 64, true, false, 64, "0123456789.: -", 45, 0},   // 3
    {512, 32, true, false, 32, "0123456789:.'\" ", 22, 0},  // 4
    {256, 16, true, false, 16, "0123456789,", 12, 0},       // 5
    {256, 16, true, false, 16, "0123456789,", 12, 0},       // 6
    {512, 32, true, false, 32, "0123456789x", 24, 0},       // 7
    {128, 8, true, false, 8, "0123456789", 6, 0},           // 8
    {256, 16, true, false, 16, "0123456789.", 12, 0},       // 9
    {256, 32, true, false, 32, "0123456789+,", 18, 0},      // 10
    {1024, 1024, true, false, 100, nullptr, 0, 1},          // 11
    {1024, 1024, true, false, 144, "0123456789", 96, 1},    // 12
    {512, 32, true, false, 32, "0123456789+x%", 20, 0},     // 13
    {1024, 64, true, false, 64, "0123456789x", 48, 0},      // 14
    {256, 32, true, false, 32, "0123456789x", 20, 0},       // 15
    {256, 16, true, false, 16, "0123456789%.", 12, 0},      // 16
    {512, 512, true, true, 24, nullptr, 0, 1},              // 17
};

namespace font_layout_detail {

constexpr bool Contains(const char* s, char ch) {
  for (; *s; ++s) {
    if (*s == ch) return true;
  }
  return false;
}

// Proportional width: a share of the cell height by the glyph's shape.
constexpr int ProportionalWidth(int code, int h) {
  int percent = 50;
  if (code >= 160) {
    percent = 50;  // half-width katakana
  } else if (Contains("!'.,:;|`", static_cast<char>(code))) {
    percent = 24;
  } else if (Contains("()[]{}Iijlrft\"-/\\ ", static_cast<char>(code))) {
    percent = 36;
  } else if (Contains("MWmw@%&", static_cast<char>(code))) {
    percent = 78;
  } else if (code >= 'A' && code <= 'Z') {
    percent = 62;
  }
  const int w = h * percent / 100;
  return w < 2 ? 2 : w;
}

struct Cell {
  int x, y, w, h;
};

constexpr bool Overlaps(const Cell& p, const Cell& q) {
  return p.x < q.x + q.w && q.x < p.x + p.w && p.y < q.y + q.h && q.y < p.y + p.h;
}

// Places cells left to right, row by row, inside [x0, x1) × [y0, y1), stepping over the
// pinned cells.
struct Packer {
  int x0, x1, y0, y1, h, gap;
  const Cell* pinned;
  int pinnedCount;
  int x = 0, y = 0;

  constexpr Cell Place(int w) {
    for (;;) {
      if (x + w > x1) {
        x = x0;
        y += h + gap;
      }
      Cell cell{x, y, w, h};
      bool moved = false;
      for (int i = 0; i < pinnedCount; ++i) {
        if (Overlaps(cell, pinned[i])) {
          x = pinned[i].x + pinned[i].w + gap;
          moved = true;
        }
      }
      if (!moved) {
        x += w + gap;
        return cell;
      }
    }
  }
};

// The rows the font's published metrics fix; every other cell packs around them.
struct Pin {
  int font, index;
  FontMetric metric;
};
inline constexpr Pin kPins[] = {
    {0, 0, {-1, 3, 15, 20, 1, 3, 66}},      // font 0, space
    {0, 33, {-2, 42, -3, 1, 135, 42, 66}},  // font 0, "A"
};

constexpr FontMetricTable Build(int font) {
  const TableFontLayout& L = kTableFontLayouts[font];
  FontMetricTable table{};
  Cell pinned[4]{};
  int pinnedCount = 0;
  for (const Pin& pin : kPins) {
    if (pin.font != font) continue;
    table[pin.index] = pin.metric;
    pinned[pinnedCount++] = Cell{pin.metric.x, pin.metric.y, pin.metric.w, pin.metric.h};
  }
  const auto isPinned = [&](int index) {
    for (const Pin& pin : kPins) {
      if (pin.font == font && pin.index == index) return true;
    }
    return false;
  };
  const int asciiRight = L.kana && L.textureWidth > 512 ? 512 : L.textureWidth;
  const int start = L.gap;
  Packer ascii{start, asciiRight, start, L.textureHeight, L.cellHeight, L.gap, pinned, pinnedCount};
  ascii.x = start;
  ascii.y = start;
  const auto placeAscii = [&](int code) {
    const int index = code - 32;
    if (isPinned(index)) return;
    const int w = L.fixedWidth > 0 ? (code >= '0' && code <= '9' ? L.fixedWidth : L.fixedWidth * 36 / 100)
                                   : ProportionalWidth(code, L.cellHeight);
    const Cell c = ascii.Place(w);
    table[index] = FontMetric{0, w, 0, c.x, c.y, c.w, c.h};
  };
  if (L.glyphs) {
    for (const char* p = L.glyphs; *p; ++p) placeAscii(*p);
  } else {
    for (int code = 32; code <= 126; ++code) placeAscii(code);
  }
  if (L.kana) {
    // Half-width katakana (single-byte codes 161..223) in the right half of a wide
    // texture, or below the ASCII rows of a narrow one.
    const bool rightHalf = L.textureWidth > 512;
    Packer kana{
        rightHalf ? 512 + start : start, L.textureWidth, 0, L.textureHeight, L.cellHeight, L.gap, pinned, pinnedCount};
    kana.x = kana.x0;
    kana.y = rightHalf ? start : ascii.y + L.cellHeight + L.gap;
    for (int code = 161; code <= 223; ++code) {
      const int w = ProportionalWidth(code, L.cellHeight);
      const Cell c = kana.Place(w);
      const int storedX = rightHalf ? c.x - 512 : c.x;
      table[code - 64] = FontMetric{0, w, 0, storedX, c.y, c.w, c.h};
    }
  }
  return table;
}

// True when every cell lies inside the texture and no two cells overlap.
constexpr bool Valid(int font, const FontMetricTable& table) {
  const TableFontLayout& L = kTableFontLayouts[font];
  Cell cells[kFontGlyphSlots]{};
  int count = 0;
  for (int i = 0; i < kFontGlyphSlots; ++i) {
    const FontMetric& m = table[i];
    if (m.w <= 0 || m.h <= 0) continue;
    const int x = i >= 96 ? KanaTexelX(L, m.x) : m.x;
    const Cell c{x, m.y, m.w, m.h};
    if (c.x < 0 || c.y < 0 || c.x + c.w > L.textureWidth || c.y + c.h > L.textureHeight) return false;
    for (int j = 0; j < count; ++j) {
      if (Overlaps(c, cells[j])) return false;
    }
    cells[count++] = c;
  }
  return true;
}

}  // namespace font_layout_detail

inline constexpr std::array<FontMetricTable, kTableFontCount> kTableFontMetrics = [] {
  std::array<FontMetricTable, kTableFontCount> tables{};
  for (int f = 0; f < kTableFontCount; ++f) tables[f] = font_layout_detail::Build(f);
  return tables;
}();

static_assert(
    [] {
      for (int f = 0; f < kTableFontCount; ++f) {
        if (!font_layout_detail::Valid(f, kTableFontMetrics[f])) return false;
      }
      return true;
    }(),
    "a table font's glyph cells leave the texture or overlap");
