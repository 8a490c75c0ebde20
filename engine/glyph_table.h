// Bitmap-font interfaces and the tool font: a font whose glyph table is read from a
// glyph-table file and that maps any UTF-16 code to a glyph through a code map.
//
// Glyph-table file (little-endian):
//   0   u32  kind: 4 (continuous codes), 5 (code map) or 0x5A454C20 " LEZ" (code map
//            and texel boxes)
//   4   u32 (kind 4) or f32 (others): line height
//   kind 4:  20 u16 first code F, 22 u16 last code L, 28 glyph records × (L − F + 1)
//   others:  20 u16 last code L, 22 i16 code map × (L + 1), 24 + 2L u32 glyph count N,
//            28 + 2L glyph records × N, then (" LEZ" only) extra records × N
//   glyph record (24 bytes): f32 left, top, right, bottom; i16 a, b, c; 2 unused
//   extra record (32 bytes): i32 left, right, top, bottom texels; 16 unused
// Every count, offset and code-map entry is checked against the file before use, and
// so is every glyph's content: texture coordinates finite and within 0..1, texel boxes
// inside the texture (its size set before parsing; 16384 texels while unknown). A file
// that does not hold what its head promises is rejected whole.
//
// Main thread only. A tool font only points into its file, which the font layer owns
// and keeps alive for as long as the tool exists.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kGlyphKindContinuous = 4;
constexpr uint32_t kGlyphKindCodeMap = 5;
constexpr uint32_t kGlyphKindLez = 0x5A454C20;
constexpr size_t kGlyphRecordSize = 24;
constexpr size_t kExtraRecordSize = 32;

// GetGlyph flags.
constexpr uint32_t kGlyphWideText = 0x20000;      // the text is UTF-16, else single-byte
constexpr uint32_t kGlyphCrBreaks = 0x40000;      // a lone carriage return breaks the line
constexpr uint32_t kMeasureGlyphWidth = 0x10000;  // Measure advances by b, not a + c

struct FontGlyph {
  float left, right, top, bottom;  // texture coordinates, 0..1
  int32_t a, c, b;
  int32_t lineHeight;
  int32_t lineBreak;         // 1 where the line ends here
  int32_t breakOpportunity;  // 1 for a space, ".", ",", "?" or "!"
  int32_t unused;
  int32_t boxLeft, boxRight, boxTop, boxBottom;  // texels, from the extra record or 0
};

class QB_CFontBase {
 public:
  virtual ~QB_CFontBase() = default;
  virtual double GetLineHeight() = 0;
  // Widest line and total height of multi-line text; returns the number of glyphs.
  virtual int Measure(const void* text, int* width, int* height, int letterSpacing, int lineSpacing, uint32_t flags) = 0;
  // Describes the glyph of the first character; returns where the next one starts,
  // or null at the end of the text.
  virtual const void* GetGlyph(const void* text, FontGlyph* out, uint32_t flags) = 0;
  // The icon-aware forms; with no icon sub-fonts attached they are Measure and GetGlyph.
  virtual int MeasureEx(const void* text, int* width, int* height, int letterSpacing, int lineSpacing, uint32_t flags,
                        int* glyphCount);
  virtual const void* GetGlyphEx(const void* text, FontGlyph* out, uint32_t flags);

  uint32_t iconFontCount = 0;  // never attached in this program
};

class QB_CFont_Tool final : public QB_CFontBase {
 public:
  // Reads the head of `file` (which must stay alive as long as this tool), checks every
  // glyph and points into it. Returns 1, or 0 for an unknown kind or a file that does
  // not hold what its head promises; on 0 the tool is left without a table. Set the
  // texture size first: the texel boxes are checked against it.
  int ParseGlyphTable(const uint8_t* file, size_t size);
  bool HasTable() const { return data_ != nullptr; }

  double GetLineHeight() override { return lineHeight_; }
  int Measure(const void* text, int* width, int* height, int letterSpacing, int lineSpacing, uint32_t flags) override;
  const void* GetGlyph(const void* text, FontGlyph* out, uint32_t flags) override;

  float textureWidth = 0.0f;
  float textureHeight = 0.0f;

 private:
  struct Record {
    float left, top, right, bottom;
    int16_t a, b, c;
  };
  int GlyphIndex(uint32_t code) const;
  Record ReadRecord(int index) const;
  void FillGlyph(int index, FontGlyph* out) const;
  bool RecordsAreSound() const;

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  uint32_t kind_ = 0;
  uint32_t lineHeight_ = 0;
  uint16_t firstCode_ = 0;
  uint16_t lastCode_ = 0;
  uint32_t glyphCount_ = 0;
  size_t codeMapOffset_ = 0;  // 0: no code map
  size_t glyphOffset_ = 0;
  size_t extraOffset_ = 0;  // 0: no extra records
};
