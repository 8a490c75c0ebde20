// The tool font and its glyph-table parser: see glyph_table.h.
#include "engine/glyph_table.h"

#include <cmath>
#include <cstring>

namespace {

// Parses a binary glyph table into a font, then walks narrow or UTF-16 text through it to deliver
// glyphs and measure lines. ParseGlyphTable checks offsets, code map and records once, so the
// later lookups read the file bytes without further bounds checks; those bytes are used in place
// and must outlive the font. GetGlyph turns text into a code, GlyphIndex turns the code into a
// record number and FillGlyph reads the record. Measure repeats GetGlyph until it returns null.
// This helper copies with memcpy because the fields may sit at unaligned offsets.
template <typename T>
T ReadAt(const uint8_t* data, size_t offset) {
  T value;
  std::memcpy(&value, data + offset, sizeof value);
  return value;
}

// Line heights above this are not a font: the file is rejected.
constexpr uint32_t kMaxLineHeight = 4096;
// Texel boxes are checked against this when the texture's size is not known yet: the
// largest texture a device takes.
constexpr int32_t kMaxTextureTexels = 16384;

bool UnitCoordinate(float f) { return f >= 0.0f && f <= 1.0f; }  // NaN fails both

// The limit itself is allowed, because a box edge may coincide with the texture's far edge.
bool Within(int32_t v, int32_t limit) { return v >= 0 && v <= limit; }

// A size of 512 gives a limit of 512; zero, negative, NaN or oversized values fall back to
// kMaxTextureTexels, which also keeps the float-to-int conversion in range.
int32_t TexelLimit(float size) {
  return size > 0.0f && size <= static_cast<float>(kMaxTextureTexels) ? static_cast<int32_t>(size) : kMaxTextureTexels;
}

}  // namespace

// Returns the count and also stores it, so callers may use either; glyphCount may be null.
int QB_CFontBase::MeasureEx(const void* text, int* width, int* height, int letterSpacing, int lineSpacing,
                            uint32_t flags, int* glyphCount) {
  const int count = Measure(text, width, height, letterSpacing, lineSpacing, flags);
  if (glyphCount) *glyphCount = count;
  return count;
}

const void* QB_CFontBase::GetGlyphEx(const void* text, FontGlyph* out, uint32_t flags) {
  return GetGlyph(text, out, flags);
}

int QB_CFont_Tool::ParseGlyphTable(const uint8_t* file, size_t size) {
  // The texture size belongs to the caller and not to the file, so it is saved across the reset
  // below. Every failing return therefore leaves a default font that still knows its texture size.
  const float texW = textureWidth, texH = textureHeight;
  *this = QB_CFont_Tool{};
  textureWidth = texW;
  textureHeight = texH;
  // 28 bytes cover the fixed header fields read below and keep size - 28 from wrapping.
  if (!file || size < 28) return 0;
  const uint32_t kind = ReadAt<uint32_t>(file, 0);
  uint32_t lineHeight = 0;
  if (kind == kGlyphKindContinuous) {
    lineHeight = ReadAt<uint32_t>(file, 4);
  } else if (kind == kGlyphKindCodeMap || kind == kGlyphKindLez) {
    const float f = ReadAt<float>(file, 4);
    // Written as a negated range so that NaN is rejected too, and tested before the cast because
    // converting an out-of-range float is undefined. A height of 4096.5 passes and truncates to
    // 4096.
    if (!(f >= 0.0f && f < static_cast<float>(kMaxLineHeight + 1))) return 0;
    lineHeight = static_cast<uint32_t>(f);
  } else {
    return 0;
  }
  if (lineHeight > kMaxLineHeight) return 0;

  // Filled on the side and assigned to this object only after the last check, so a rejected table
  // is never half installed.
  QB_CFont_Tool parsed;
  parsed.kind_ = kind;
  parsed.lineHeight_ = lineHeight;
  if (kind == kGlyphKindContinuous) {
    const uint16_t first = ReadAt<uint16_t>(file, 20);
    const uint16_t last = ReadAt<uint16_t>(file, 22);
    if (last < first) return 0;
    // Both ends are included: codes 32 to 126 give 95 glyphs. Widening to size_t first lets the
    // full range 0 to 65535 give 65,536.
    const size_t count = size_t{last} - first + 1;
    // Dividing the remaining bytes avoids a product that could overflow.
    if (count > (size - 28) / kGlyphRecordSize) return 0;
    parsed.firstCode_ = first;
    parsed.lastCode_ = last;
    parsed.glyphCount_ = static_cast<uint32_t>(count);
    parsed.glyphOffset_ = 28;
  } else {
    const uint16_t last = ReadAt<uint16_t>(file, 20);
    // The map has last + 1 entries of two bytes from offset 22, so it ends at 24 + 2 × last. With
    // last = 126 the glyph count sits at offset 276 and the records begin at 280.
    const size_t countOffset = 24 + size_t{2} * last;
    if (countOffset + 4 > size) return 0;
    const uint32_t count = ReadAt<uint32_t>(file, countOffset);
    const size_t perGlyph = kGlyphRecordSize + (kind == kGlyphKindLez ? kExtraRecordSize : 0);
    const size_t recordsOffset = countOffset + 4;
    // At least one glyph is required, because glyph 0 is the fallback for codes not in the table.
    // The check above keeps the subtraction from wrapping.
    if (count == 0 || count > (size - recordsOffset) / perGlyph) return 0;
    for (size_t code = 0; code <= last; ++code) {
      const int16_t entry = ReadAt<int16_t>(file, 22 + 2 * code);
      // Entries are signed; a negative one would turn into a huge offset in ReadRecord.
      if (entry < 0 || static_cast<uint32_t>(entry) >= count) return 0;
    }
    parsed.lastCode_ = last;
    parsed.firstCode_ = static_cast<uint16_t>(last - count + 1);
    parsed.glyphCount_ = count;
    parsed.codeMapOffset_ = 22;
    parsed.glyphOffset_ = recordsOffset;
    // The extra records form a second array behind all the glyph records, not interleaved with
    // them. Offset 0 means the table has none.
    if (kind == kGlyphKindLez) parsed.extraOffset_ = recordsOffset + kGlyphRecordSize * count;
  }
  parsed.data_ = file;
  parsed.size_ = size;
  parsed.textureWidth = textureWidth;
  parsed.textureHeight = textureHeight;
  // Comes after the offsets, count and data pointer are set, since the check reads the records
  // through them.
  if (!parsed.RecordsAreSound()) {
    parsed.data_ = nullptr;
    return 0;
  }
  *this = parsed;
  return 1;
}

// Every glyph's texture coordinates are finite and within 0..1 and every texel box lies
// inside the texture, so the drawing code's conversions to texels and the sizes it
// takes from them stay well inside an int. Glyph 0 is drawn without coordinates and its
// records are never read.
bool QB_CFont_Tool::RecordsAreSound() const {
  const int32_t width = TexelLimit(textureWidth);
  const int32_t height = TexelLimit(textureHeight);
  for (uint32_t index = 1; index < glyphCount_; ++index) {
    const Record r = ReadRecord(static_cast<int>(index));
    if (!UnitCoordinate(r.left) || !UnitCoordinate(r.top) || !UnitCoordinate(r.right) || !UnitCoordinate(r.bottom)) {
      return false;
    }
    if (extraOffset_ == 0) continue;
    const size_t at = extraOffset_ + kExtraRecordSize * index;
    // The four values are left, right, top, bottom, unlike the left, top, right, bottom order in
    // which the coordinates are tested above. FillGlyph relies on the same layout.
    if (!Within(ReadAt<int32_t>(data_, at), width) || !Within(ReadAt<int32_t>(data_, at + 4), width) ||
        !Within(ReadAt<int32_t>(data_, at + 8), height) || !Within(ReadAt<int32_t>(data_, at + 12), height)) {
      return false;
    }
  }
  return true;
}

int QB_CFont_Tool::GlyphIndex(uint32_t code) const {
  // In a continuous table the index is the distance from the first code: with first 32, 'A' (65)
  // is glyph 33. The first code itself gives 0, the same as a code outside the range.
  if (codeMapOffset_ == 0) {
    return code >= firstCode_ && code <= lastCode_ ? static_cast<int>(code - firstCode_) : 0;
  }
  if (code > lastCode_) return 0;
  return ReadAt<int16_t>(data_, codeMapOffset_ + 2 * size_t{code});
}

QB_CFont_Tool::Record QB_CFont_Tool::ReadRecord(int index) const {
  const size_t at = glyphOffset_ + kGlyphRecordSize * static_cast<size_t>(index);
  return Record{ReadAt<float>(data_, at),       ReadAt<float>(data_, at + 4),    ReadAt<float>(data_, at + 8),
                ReadAt<float>(data_, at + 12),  ReadAt<int16_t>(data_, at + 16), ReadAt<int16_t>(data_, at + 18),
                ReadAt<int16_t>(data_, at + 20)};
}

void QB_CFont_Tool::FillGlyph(int index, FontGlyph* out) const {
  if (!data_) return;  // no table: every glyph is empty
  // The caller must pass an index below the glyph count; nothing is checked here. GlyphIndex
  // guarantees it through the checks made at parsing.
  const Record r = ReadRecord(index);
  out->a = r.a;
  out->b = r.b;
  out->c = r.c;
  out->lineHeight = static_cast<int32_t>(lineHeight_);
  // Glyph 0 supplies its spacing values and line height, so it still takes up room in a line, but
  // no texture area.
  if (index == 0) return;
  // With an unknown texture size the inset is worked out as if the texture were 1024 texels wide.
  const float w = textureWidth > 0.0f ? textureWidth : 1024.0f;
  const float h = textureHeight > 0.0f ? textureHeight : 1024.0f;
  // Half a texel inward, so that linear filtering never reads a neighbouring cell.
  out->left = r.left + 0.5f / w;
  out->right = r.right - 0.5f / w;
  out->top = r.top + 0.5f / h;
  out->bottom = r.bottom - 0.5f / h;
  if (extraOffset_ != 0) {
    const size_t at = extraOffset_ + kExtraRecordSize * static_cast<size_t>(index);
    out->boxLeft = ReadAt<int32_t>(data_, at);
    out->boxRight = ReadAt<int32_t>(data_, at + 4);
    out->boxTop = ReadAt<int32_t>(data_, at + 8);
    out->boxBottom = ReadAt<int32_t>(data_, at + 12);
    // With a known size the texel box replaces the inset coordinates: a left edge of 256 in a
    // 1024-wide texture gives exactly 0.25.
    if (textureWidth > 0.0f && textureHeight > 0.0f) {
      out->left = static_cast<float>(out->boxLeft) / textureWidth;
      out->right = static_cast<float>(out->boxRight) / textureWidth;
      out->top = static_cast<float>(out->boxTop) / textureHeight;
      out->bottom = static_cast<float>(out->boxBottom) / textureHeight;
    }
  }
}

const void* QB_CFont_Tool::GetGlyph(const void* text, FontGlyph* out, uint32_t flags) {
  *out = FontGlyph{};
  // Null is both the answer for null text and the end mark, so a loop can pass each result
  // straight back in.
  if (!text) return nullptr;
  uint32_t code = 0;
  const void* next = nullptr;
  if (flags & kGlyphWideText) {
    const auto* p = static_cast<const char16_t*>(text);
    if (p[0] == 0) return nullptr;
    if (p[0] == u'\n') {
      out->lineBreak = 1;
      return p + 1;
    }
    // Also accepts a backslash followed by the letter n as a break. Looking at p[1] stays inside
    // the text, since p[0] is not the terminating zero.
    if ((p[0] == u'\r' && p[1] == u'\n') || (p[0] == u'\\' && p[1] == u'n')) {
      out->lineBreak = 1;
      return p + 2;
    }
    if (p[0] == u'\r' && (flags & kGlyphCrBreaks)) {
      out->lineBreak = 1;
      return p + 1;
    }
    // One code unit is one glyph here, so a surrogate pair is looked up as two separate codes.
    code = p[0];
    next = p + 1;
  } else {
    const auto* p = static_cast<const uint8_t*>(text);
    if (p[0] == 0) return nullptr;
    if (p[0] == '\n') {
      out->lineBreak = 1;
      return p + 1;
    }
    if (p[0] >= 128) {
      // A two-byte character, drawn as glyph 0. A lead byte right before the end of
      // the text stops at the end instead of stepping over it.
      FillGlyph(0, out);  // glyph index 0
      return p[1] == 0 ? p + 1 : p + 2;
    }
    code = p[0];
    next = p + 1;
  }
  // Set for the wide and the single-byte path alike; the break and two-byte returns above skip it.
  if (code == ' ' || code == '.' || code == ',' || code == '?' || code == '!') out->breakOpportunity = 1;
  FillGlyph(GlyphIndex(code), out);
  return next;
}

int QB_CFont_Tool::Measure(const void* text, int* width, int* height, int letterSpacing, int lineSpacing,
                           uint32_t flags) {
  // Lines start at 1, so empty or null text measures 0 wide and one line high.
  int widest = 0, line = 0, lines = 1, glyphs = 0;
  FontGlyph glyph;
  for (const void* p = GetGlyph(text, &glyph, flags); p; p = GetGlyph(p, &glyph, flags)) {
    if (glyph.lineBreak) {
      widest = line > widest ? line : widest;
      line = 0;
      ++lines;
      continue;
    }
    // Spacing is added after every glyph, the last of a line included. For "AB\nC" with advances
    // of 10 and spacing 2, the lines are 24 and 12 wide, the width is 24 and the glyph count 3.
    line += ((flags & kMeasureGlyphWidth) ? glyph.b : glyph.a + glyph.c) + letterSpacing;
    ++glyphs;
  }
  // The last line has no break behind it, so it is compared here.
  widest = line > widest ? line : widest;
  if (width) *width = widest;
  if (height) *height = (static_cast<int>(lineHeight_) + lineSpacing) * lines;
  return glyphs;
}
