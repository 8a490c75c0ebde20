// Bitmap fonts and text: glyph lookup, the compiled-in metrics, measuring, and where
// DrawText puts its glyphs (on the quads a recording device receives).
#include "engine/font.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "engine/sprite.h"
#include "platform/log.h"
#include "tests/engine/glyph_file.h"
#include "tests/engine/recording_device.h"
#include "tests/support/temp_dir.h"

namespace {

using plat::gfx::BlendMode;
using plat::gfx::Filter;
using testsupport::GlyphFile;
using testsupport::GlyphSpec;
using testsupport::RecordingDevice;

TEST(FontTableTest, MapFontGlyphByRanges) {
  struct Case {
    int font;
    uint32_t code;
    int index;
  };
  const Case cases[] = {
      {0, 32, 0},  {0, 'A', 33}, {0, 127, 95}, {0, 160, 96}, {0, 255, 191},  {0, 31, 0},
      {0, 128, 0}, {0, 256, 0},  {2, '0', 16}, {2, 160, 0},  {2, 0x3042, 0}, {17, 0xB1, 113},
  };
  for (const Case& c : cases) EXPECT_EQ(MapFontGlyph(c.font, c.code), c.index) << c.font << " " << c.code;
}

TEST(FontTableTest, PublishedMetricRowsAreKept) {
  struct Case {
    int font;
    char ch;
    FontMetric m;
  };
  const Case cases[] = {
      {0, ' ', {-1, 3, 15, 20, 1, 3, 66}},  {0, 'A', {-2, 42, -3, 1, 135, 42, 66}}, {3, '0', {0, 45, 0, 0, 0, 45, 64}},
      {3, '9', {0, 45, 0, 405, 0, 45, 64}}, {3, ':', {0, 16, 0, 466, 0, 16, 64}},
  };
  for (const Case& c : cases) {
    const FontMetric& m = kTableFontMetrics[c.font][MapFontGlyph(c.font, static_cast<uint8_t>(c.ch))];
    EXPECT_EQ(std::tie(m.a, m.b, m.c, m.x, m.y, m.w, m.h), std::tie(c.m.a, c.m.b, c.m.c, c.m.x, c.m.y, c.m.w, c.m.h))
        << c.font << " '" << c.ch << "'";
  }
  // Fonts with kana hold the half-width katakana cells, and none past code 223.
  EXPECT_GT(kTableFontMetrics[0][MapFontGlyph(0, 0xB1)].w, 0);
  EXPECT_EQ(kTableFontMetrics[0][MapFontGlyph(0, 0xE0)].w, 0);
}

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateSpriteObject(&device);
    LoadFonts(&device);
    // Textures of the font's own size, so that texture coordinates tell cells apart.
    for (int f = 0; f < kFontCount; ++f) {
      g_FontTextures[f] =
          std::make_unique<testsupport::FakeTexture>(g_FontTable[f].textureWidth, g_FontTable[f].textureHeight);
    }
    plat::gfx::SetSharedDevice(&device);
  }
  void TearDown() override {
    plat::gfx::SetSharedDevice(nullptr);
    ReleaseFonts();
    ReleaseSpriteObject();
  }

  // Gives a tool font a small glyph table: 'A' 20 wide (advance 22), 'B' 8 (advance 8).
  void GiveToolTable(int font) {
    std::vector<int16_t> map('B' + 1, 0);
    map['A'] = 1;
    map['B'] = 2;
    const GlyphSpec empty{0, 0, 0, 0, 0, 0, 0};
    g_FontBlobs[font] = GlyphFile::Mapped(kGlyphKindCodeMap, 30.0f, map,
                                          {empty,
                                           {0, 0, 20.0f / 4096, 30.0f / 4096, 1, 20, 21},
                                           {0.5f, 0, 0.5f + 8.0f / 4096, 30.0f / 4096, 0, 8, 8}})
                            .bytes;
    g_FontTools[font] = std::make_unique<QB_CFont_Tool>();
    g_FontTools[font]->textureWidth = 4096;
    g_FontTools[font]->textureHeight = 4096;
    ASSERT_EQ(g_FontTools[font]->ParseGlyphTable(g_FontBlobs[font].data(), g_FontBlobs[font].size()), 1);
  }

  Vec2 Measure(int font, const char16_t* text, Vec2 scale = Vec2(1, 1)) {
    Vec2 out;
    MeasureText(&out, font, text, scale);
    return out;
  }

  RecordingDevice device;
};

TEST_F(TextTest, MeasureTextSumsAdvancesAndScales) {
  EXPECT_EQ(Measure(3, u"12:34").x, 45 * 4 + 16);
  EXPECT_EQ(Measure(3, u"12:34").y, 64);
  EXPECT_EQ(Measure(3, u"12:34", Vec2(2, 1)).x, 2 * (45 * 4 + 16));
  EXPECT_EQ(Measure(3, u"12:34", Vec2(2, 1)).y, 64);
  EXPECT_EQ(Measure(5, u"1,234").x, 4 * 12 + 4);  // the comma is measured
  EXPECT_EQ(Measure(0, u" ").x, 17);              // −1 + 3 + 15
  // Outside the font's ranges a character measures as the space.
  EXPECT_EQ(Measure(0, u"\x3042").x, Measure(0, u" ").x);
  for (int font : {-1, 20, 1000}) EXPECT_EQ(Measure(font, u"12").x, 0) << font;
  EXPECT_EQ(Measure(18, u"AB").x, 0);  // a tool font without its table
  GiveToolTable(18);
  EXPECT_EQ(Measure(18, u"AB").x, 22 + 8);
  EXPECT_EQ(Measure(18, u"AB").y, 30);
  EXPECT_EQ(Measure(18, u"A\x3042").x, 22);  // an empty glyph adds nothing
}

TEST_F(TextTest, AnchorsPlaceTheTextBox) {
  // Font 3 "00": two 45×64 cells; the box is 90×64.
  struct Case {
    int anchor;
    float left, top;
  };
  const Case cases[] = {{0, 500, 300}, {1, 455, 300}, {2, 410, 300}, {3, 500, 268}, {4, 455, 268},   {5, 410, 268},
                        {6, 500, 236}, {7, 455, 236}, {8, 410, 236}, {9, 455, 268}, {1000, 455, 268}};
  for (const Case& c : cases) {
    device.quads.clear();
    DrawText(&device, 3, u"00", Vec2(500, 300), Vec2(1, 1), Vec2(0, 0), false, 0xFFFFFFFFu, c.anchor, false);
    ASSERT_EQ(device.quads.size(), 2u);
    EXPECT_FLOAT_EQ(device.quads[0].MinX(), c.left) << c.anchor;
    EXPECT_FLOAT_EQ(device.quads[0].MinY(), c.top) << c.anchor;
    EXPECT_FLOAT_EQ(device.quads[1].MinX(), c.left + 45) << c.anchor;
  }
}

TEST_F(TextTest, FitBoxShrinksOnlyTheAxisThatOverflows) {
  struct Case {
    Vec2 fit;
    float width, height;
  };
  const Case cases[] = {{Vec2(0, 0), 90, 64}, {Vec2(200, 0), 90, 64}, {Vec2(45, 0), 45, 64}, {Vec2(0, 32), 90, 32}};
  for (const Case& c : cases) {
    device.quads.clear();
    DrawText(&device, 3, u"00", Vec2(0, 0), Vec2(1, 1), c.fit, false, 0xFFFFFFFFu, 0, false);
    ASSERT_EQ(device.quads.size(), 2u);
    EXPECT_FLOAT_EQ(device.quads[1].MaxX() - device.quads[0].MinX(), c.width);
    EXPECT_FLOAT_EQ(device.quads[0].MaxY() - device.quads[0].MinY(), c.height);
  }
}

// Fonts 5 and 6 measure "1,234" with the comma's width but neither draw the comma nor
// advance for it, so the digits sit left of where the measure put them.
TEST_F(TextTest, DigitOnlyFontsMeasureTheCommaButSkipItWhenDrawing) {
  for (int font : {5, 6}) {
    SCOPED_TRACE(font);
    const FontMetric& comma = kTableFontMetrics[font][MapFontGlyph(font, ',')];
    EXPECT_GT(comma.a + comma.b + comma.c, 0);
    EXPECT_EQ(Measure(font, u"1,234").x, Measure(font, u"1234").x + static_cast<float>(comma.a + comma.b + comma.c));
    device.quads.clear();
    DrawText(&device, font, u"1,234", Vec2(0, 0), Vec2(1, 1), Vec2(0, 0), false, 0xFFFFFFFFu, 0, false);
    ASSERT_EQ(device.quads.size(), 4u);
    EXPECT_FLOAT_EQ(device.quads[3].MinX(), 36);
  }
}

// Rows 0 to 3 have their textures under Resource\Textures\Fonts, the others under
// Resource\KRT\font, each by its own file name.
TEST(FontTableTest, ResourcePathsByRow) {
  struct Case {
    int font;
    const char* texture;
  };
  const Case cases[] = {
      {0, "Resource\\Textures\\Fonts\\FOTRaglanStdUB36.png"},
      {3, "Resource\\Textures\\Fonts\\TQNixie2.png"},
      {4, "Resource\\KRT\\font\\font_time.png"},
      {17, "Resource\\KRT\\font\\font_mplus2c.png"},
      {19, "Resource\\KRT\\font\\FOTRodinNTLGProB32.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(FontResourcePath(c.font, g_FontTable[c.font].textureFile), c.texture);
  EXPECT_EQ(FontResourcePath(18, g_FontTable[18].glyphTableFile), "Resource\\KRT\\font\\FOTCometStdB32.abc");
}

// A glyph-table path that is a folder or a FIFO neither aborts nor blocks the loading:
// the tool font stays without its table and the log says the file would not open.
TEST(FontLoadTest, AGlyphTableThatIsNotAFileLeavesTheToolFontEmpty) {
  testsupport::TempDir dir;
  const std::filesystem::path fonts = dir.path() / "Resource" / "KRT" / "font";
  std::filesystem::create_directories(fonts / "FOTCometStdB32.abc");
  ASSERT_EQ(::mkfifo((fonts / "FOTRodinNTLGProB32.abc").c_str(), 0600), 0);
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::string log;
  plat::CaptureDebugLog(&log);
  LoadFonts(nullptr);
  plat::CaptureDebugLog(nullptr);
  std::filesystem::current_path(old);
  for (int font : {18, 19}) {
    ASSERT_NE(g_FontTools[font], nullptr) << font;
    EXPECT_FALSE(g_FontTools[font]->HasTable()) << font;
  }
  EXPECT_NE(log.find("Failed to open FOTCometStdB32.abc."), std::string::npos) << log;
  EXPECT_NE(log.find("Failed to open FOTRodinNTLGProB32.abc."), std::string::npos) << log;
  ReleaseFonts();
}

TEST_F(TextTest, BlendFilterAndColourOfText) {
  DrawText(&device, 2, u"A", Vec2(0, 0), Vec2(1, 1), Vec2(0, 0), true, 0x80FF0000u, 0, false);
  DrawText(&device, 2, u"A", Vec2(0, 0), Vec2(1, 1), Vec2(0, 0), false, 0xFFFFFFFFu, 0, true);
  ASSERT_EQ(device.quads.size(), 2u);
  EXPECT_EQ(device.quads[0].blend, BlendMode::Additive);
  EXPECT_EQ(device.quads[0].filter, Filter::Point);
  EXPECT_EQ(device.quads[0].v[0].color.a, 0x80);
  EXPECT_EQ(device.quads[1].filter, Filter::Linear);
  EXPECT_EQ(device.Blend(), BlendMode::Normal);
}

TEST_F(TextTest, CharactersOutsideTheRangesAreDrawnFromTheSpaceCell) {
  struct Case {
    int font;
    const char16_t* text;
  };
  // Font 11 has no kana, so a code of 160..255 must not step into the right half.
  const Case cases[] = {{11, u"\u00B1"}, {0, u"\u3042"}, {2, u"\u00E9"}};
  for (const Case& c : cases) {
    device.quads.clear();
    DrawText(&device, c.font, u" ", Vec2(0, 0), Vec2(1, 1), Vec2(0, 0), false, 0xFFFFFFFFu, 0, false);
    DrawText(&device, c.font, c.text, Vec2(0, 0), Vec2(1, 1), Vec2(0, 0), false, 0xFFFFFFFFu, 0, false);
    ASSERT_EQ(device.quads.size(), 2u) << c.font;
    EXPECT_FLOAT_EQ(device.quads[1].v[0].u, device.quads[0].v[0].u) << c.font;
    EXPECT_FLOAT_EQ(device.quads[1].v[3].v, device.quads[0].v[3].v) << c.font;
  }
  // A kana code in a font with kana reads the right half.
  device.quads.clear();
  DrawText(&device, 0, u"\u00B1", Vec2(0, 0), Vec2(1, 1), Vec2(0, 0), false, 0xFFFFFFFFu, 0, false);
  ASSERT_EQ(device.quads.size(), 1u);
  EXPECT_GE(device.quads[0].v[0].u, 0.5f);
}

TEST_F(TextTest, ShadowIsDrawnFirstAtItsOffset) {
  DrawTextShadow(&device, 3, u"0", Vec2(100, 100), Vec2(1, 1), Vec2(0, 0), Vec2(2, 2), false, 0xFFFFFFFFu, 0xFF000000u,
                 0, false);
  ASSERT_EQ(device.quads.size(), 2u);
  EXPECT_EQ(device.quads[0].v[0].color.r, 0);
  EXPECT_FLOAT_EQ(device.quads[0].MinX(), 102);
  EXPECT_EQ(device.quads[1].v[0].color.r, 0xFF);
  EXPECT_FLOAT_EQ(device.quads[1].MinX(), 100);
}

TEST_F(TextTest, ToolFontsDrawFromTheirTableAndFont18SitsHigher) {
  DrawText(&device, 18, u"AB", Vec2(0, 100), Vec2(1, 1), Vec2(0, 0), false, 0xFFFFFFFFu, 0, false);
  EXPECT_TRUE(device.quads.empty());  // no table yet: nothing is drawn
  GiveToolTable(18);
  GiveToolTable(19);
  DrawText(&device, 18, u"AB", Vec2(0, 100), Vec2(2, 2), Vec2(0, 0), false, 0xFFFFFFFFu, 0, false);
  DrawText(&device, 19, u"AB", Vec2(0, 100), Vec2(2, 2), Vec2(0, 0), false, 0xFFFFFFFFu, 0, false);
  ASSERT_EQ(device.quads.size(), 4u);
  EXPECT_FLOAT_EQ(device.quads[2].MinY() - device.quads[0].MinY(), 6);
  // 'A': pen += a (1) × 2, then its 20-texel cell, less the half texel each side.
  EXPECT_NEAR(device.quads[2].MinX(), 2, 1.0f);
  EXPECT_NEAR(device.quads[3].MinX(), 44, 1.0f);
}

TEST_F(TextTest, SystemTextAlignmentWord) {
  GiveToolTable(19);
  struct Case {
    uint32_t alignment;
    float left, top;
  };
  // "A" at scale 0.4: 8.8 wide (22 × 0.4), 12 tall (30 × 0.4).
  const Case cases[] = {
      {0x0000, 100, 50}, {0x0001, 95.6f, 50}, {0x0202, 91.2f, 38}, {0x0003, 100, 50}, {0x0300, 100, 50}};
  for (const Case& c : cases) {
    device.quads.clear();
    DrawSystemText(u"A", 100, 50, c.alignment);
    ASSERT_EQ(device.quads.size(), 1u);
    // The glyph's cell starts a × 0.4 after the box's left edge.
    EXPECT_NEAR(device.quads[0].MinX() - 0.4f, c.left, 0.3f) << std::hex << c.alignment;
    EXPECT_NEAR(device.quads[0].MinY(), c.top, 0.3f) << std::hex << c.alignment;
  }
  device.quads.clear();
  PrintSystemText("AB", 0, 0, 0);
  EXPECT_EQ(device.quads.size(), 2u);
}

}  // namespace
