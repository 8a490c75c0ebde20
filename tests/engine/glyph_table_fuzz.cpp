// Fuzz target for the glyph-table parser: any bytes must either be rejected or give a
// tool font whose every glyph can be looked up and measured without reading outside
// the file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/glyph_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly `size` bytes, so that any read past the end is caught.
  std::vector<uint8_t> file(data, data + size);
  QB_CFont_Tool tool;
  tool.textureWidth = 512;
  tool.textureHeight = 512;
  if (!tool.ParseGlyphTable(file.data(), file.size())) return 0;
  FontGlyph glyph;
  for (uint32_t code = 0; code < 0x10000; code += 61) {
    const char16_t text[2] = {static_cast<char16_t>(code), 0};
    tool.GetGlyph(text, &glyph, kGlyphWideText);
  }
  const char narrow[] = "A\x82\xA0 .\n\x81";
  int width = 0, height = 0;
  tool.Measure(narrow, &width, &height, 1, 1, 0);
  tool.Measure(u"Ab\r\n\\n\x3042", &width, &height, 0, 0, kGlyphWideText | kGlyphCrBreaks);
  return 0;
}
