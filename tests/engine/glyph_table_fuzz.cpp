// Fuzz target for the glyph-table parser: any bytes must either be rejected or give a
// tool font whose every glyph can be looked up, measured and drawn (through the font
// layer, on a recording device) without reading outside the file or overflowing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/font.h"
#include "engine/glyph_table.h"
#include "engine/sprite.h"
#include "tests/engine/recording_device.h"

namespace {

// Every code up to 0x200, codes across the rest of the UTF-16 range, and the
// line-break forms.
const std::u16string& SampleText() {
  static const std::u16string text = [] {
    std::u16string t = u"Ab\r\n\\n\x3042 .,?!";
    for (uint32_t code = 1; code < 0x200; ++code) t.push_back(static_cast<char16_t>(code));
    for (uint32_t code = 0x200; code < 0x10000; code += 61) t.push_back(static_cast<char16_t>(code));
    return t;
  }();
  return text;
}

void Draw(testsupport::RecordingDevice& device, int font) {
  const char16_t* text = SampleText().c_str();
  Vec2 size;
  MeasureText(&size, font, text, Vec2(1.0f, 1.0f));
  DrawText(&device, font, text, Vec2(640.0f, 360.0f), Vec2(1.0f, 1.0f), Vec2(0.0f, 0.0f), false, 0xFFFFFFFFu, 4, false);
  DrawTextShadow(&device, font, text, Vec2(0.0f, 0.0f), Vec2(0.4f, 2.5f), Vec2(300.0f, 20.0f), Vec2(2.0f, 2.0f), true,
                 0xFFFFFFFFu, 0xFF000000u, 8, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly `size` bytes, so that any read past the end is caught.
  std::vector<uint8_t> file(data, data + size);
  QB_CFont_Tool tool;
  tool.textureWidth = 512;
  tool.textureHeight = 512;
  if (tool.ParseGlyphTable(file.data(), file.size())) {
    FontGlyph glyph;
    for (uint32_t code = 0; code < 0x10000; code += 61) {
      const char16_t text[2] = {static_cast<char16_t>(code), 0};
      tool.GetGlyph(text, &glyph, kGlyphWideText);
    }
    const char narrow[] = "A\x82\xA0 .\n\x81";
    int width = 0, height = 0;
    tool.Measure(narrow, &width, &height, 1, 1, 0);
    tool.Measure(u"Ab\r\n\\n\x3042", &width, &height, 0, 0, kGlyphWideText | kGlyphCrBreaks);
  }

  // The same bytes as the two tool fonts' tables, loaded the way the font layer loads
  // them (its texture size first), then drawn.
  testsupport::RecordingDevice device;
  CreateSpriteObject(&device);
  for (int font : {18, kSystemFont}) {
    g_FontTextures[font] =
        std::make_unique<testsupport::FakeTexture>(g_FontTable[font].textureWidth, g_FontTable[font].textureHeight);
    g_FontBlobs[font] = file;
    g_FontTools[font] = std::make_unique<QB_CFont_Tool>();
    g_FontTools[font]->textureWidth = static_cast<float>(g_FontTable[font].textureWidth);
    g_FontTools[font]->textureHeight = static_cast<float>(g_FontTable[font].textureHeight);
    g_FontTools[font]->ParseGlyphTable(g_FontBlobs[font].data(), g_FontBlobs[font].size());
    Draw(device, font);
  }
  ReleaseFonts();
  ReleaseSpriteObject();
  return 0;
}
