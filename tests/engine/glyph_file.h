// Builds small glyph-table files for tests and the fuzzer's seeds, field by field.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/glyph_table.h"

namespace testsupport {

struct GlyphSpec {
  float left, top, right, bottom;
  int16_t a, b, c;
};

class GlyphFile {
 public:
  template <typename T>
  GlyphFile& Put(T value) {
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
    return *this;
  }
  GlyphFile& Record(const GlyphSpec& g) {
    Put(g.left).Put(g.top).Put(g.right).Put(g.bottom).Put(g.a).Put(g.b).Put(g.c).Put<int16_t>(0);
    return *this;
  }
  GlyphFile& Pad(size_t n) {
    bytes.resize(bytes.size() + n, 0);
    return *this;
  }

  // Kind 4: codes first..last, one record each.
  static GlyphFile Continuous(uint32_t lineHeight, uint16_t first, uint16_t last, const std::vector<GlyphSpec>& glyphs) {
    GlyphFile f;
    f.Put(kGlyphKindContinuous).Put(lineHeight).Pad(12).Put(first).Put(last).Pad(4);
    for (const GlyphSpec& g : glyphs) f.Record(g);
    return f;
  }
  // Kind 5 or " LEZ": a code map for codes 0..map.size()−1, then the records (and, for
  // " LEZ", texel boxes {l, r, t, b} per glyph).
  static GlyphFile Mapped(uint32_t kind, float lineHeight, const std::vector<int16_t>& map,
                          const std::vector<GlyphSpec>& glyphs, const std::vector<std::vector<int32_t>>& boxes = {}) {
    GlyphFile f;
    f.Put(kind).Put(lineHeight).Pad(12).Put(static_cast<uint16_t>(map.size() - 1));
    for (int16_t e : map) f.Put(e);
    f.Put(static_cast<uint32_t>(glyphs.size()));
    for (const GlyphSpec& g : glyphs) f.Record(g);
    for (const auto& box : boxes) {
      for (int32_t v : box) f.Put(v);
      f.Pad(16);
    }
    return f;
  }

  std::vector<uint8_t> bytes;
};

}  // namespace testsupport
