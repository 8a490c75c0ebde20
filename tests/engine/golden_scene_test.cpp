// Golden pictures: a scene of sprites, lines, rectangles and text drawn headless from
// the placeholder resource set into the offscreen 1280×720 target, stretched to the
// back buffer as the frame does, saved as PNG and compared with the reference kept
// beside this file (golden/). Run with QUILLON_UPDATE_GOLDEN=1 to write the reference
// anew, and look at it before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <unistd.h>

#include "engine/font.h"
#include "engine/format.h"
#include "engine/image_table.h"
#include "engine/line.h"
#include "engine/sprite.h"
#include "tests/support/png_image.h"
#include "tests/support/temp_dir.h"

namespace {

class GoldenSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = std::filesystem::current_path();
    std::filesystem::current_path(QUILLON_TEST_RESOURCES);
    device = plat::gfx::CreateDevice({});
    ASSERT_EQ(device->Kind(), plat::gfx::Backend::Software);
    FillTrigTables();
    CreateSpriteObject(device.get());
    CreateLineObject(device.get());
    LoadFonts(device.get());
  }
  void TearDown() override {
    ReleaseFonts();
    ReleaseUiImages();
    ReleaseEffectImages();
    ReleaseLineObject();
    ReleaseSpriteObject();
    device.reset();
    std::filesystem::current_path(previous);
  }

  // Draws into the offscreen target and copies it to the back buffer, as a frame does.
  void RenderFrame(void (*scene)(GfxDevice*)) {
    auto target = device->CreateRenderTarget(1280, 720);
    ASSERT_NE(target, nullptr);
    device->SetRenderTarget(target.get());
    device->Clear(0xFF000000u);
    scene(device.get());
    device->SetRenderTarget(nullptr);
    device->Clear(0xFF000000u);
    device->StretchRect(target.get(), {0, 0, 1280, 720}, plat::gfx::Filter::Point);
  }

  void ExpectMatchesReference(const char* name) {
    const auto shot = dir.path() / name;
    std::string error;
    ASSERT_TRUE(device->SavePng(nullptr, shot, &error)) << error;
    const std::filesystem::path reference = std::filesystem::path(QUILLON_GOLDEN_DIR) / name;
    std::string failure;
    EXPECT_TRUE(testsupport::MatchesGolden(shot, reference, &failure)) << failure;
  }

  std::filesystem::path previous;
  testsupport::TempDir dir;
  std::unique_ptr<plat::gfx::Device> device;
};

void Marker(GfxDevice* d, float x, float y) {
  DrawLine(d, Vec2(x - 6, y), Vec2(x + 7, y), 0xFFFF0000u, 1, false);
  DrawLine(d, Vec2(x, y - 6), Vec2(x, y + 7), 0xFFFF0000u, 1, false);
}

void SpriteScene(GfxDevice* d) {
  Vec2 size;
  GetImageSize(&size, 1512);
  DrawSprite(d, ImageTexture(1512), size, Vec2(640, 360), Vec2(1280.0f / size.x, 720.0f / size.y),
             MakeColorHsva(0, 0, 0.5f, 1), false, true);
  // Jewels: plain, turned, scaled and tinted.
  for (int c = 0; c < 5; ++c) {
    GetImageSize(&size, 54 + c);
    const Vec2 at(100.0f + 90 * c, 100);
    DrawSprite(d, ImageTexture(54 + c), size, at, Vec2(1, 1), 0xFFFFFFFFu, false, false);
    DrawSpriteRotated(d, ImageTexture(54 + c), size, Vec2(at.x, 200), 30.0f * c, Vec2(1.0f + 0.2f * c, 1),
                      Vec2(0.5f, 0.5f), 0xFFFFFFFFu, false, false);
    DrawSpriteRotated(d, ImageTexture(54 + c), size, Vec2(at.x, 300), 45, Vec2(1, 1), Vec2(0, 0),
                      MakeColorHsva(60.0f * c, 0.6f, 1, 0.7f), false, true);
  }
  // Additive: the same flare twice brightens where it overlaps.
  GetImageSize(&size, 11);
  DrawSprite(d, ImageTexture(11), size, Vec2(650, 150), Vec2(0.5f, 0.5f), MakeColorHsv(200, 0.8f, 0.8f), true, true);
  DrawSprite(d, ImageTexture(11), size, Vec2(700, 150), Vec2(0.5f, 0.5f), MakeColorHsv(30, 0.8f, 0.8f), true, true);
  g_GlintParams = GlintParams{};
  g_GlintParams.from = Vec2(600, 400);
  g_GlintParams.to = Vec2(700, 300);
  g_GlintParams.flareOn = 1;
  g_GlintParams.flareScale = 0.3f;
  g_GlintParams.flareHue = 50;
  g_GlintParams.flareSaturation = 0.5f;
  g_GlintParams.flareValue = 1;
  g_GlintParams.rayCount = 4;
  g_GlintParams.rayScale = 0.4f;
  g_GlintParams.rayHue = 180;
  g_GlintParams.raySaturation = 0.5f;
  g_GlintParams.rayValue = 1;
  DrawGlint(d);
  // A source rectangle: the top left quarter of a hollow jewel, twice its size.
  GetImageSize(&size, 210);
  DrawSpriteRect(d, ImageTexture(210), size, {0, 0, 64, 64}, Vec2(880, 120), Vec2(2, 2), 0xFFFFFFFFu, false);
  // A 0×0 row is drawn by its top left corner at the position.
  GetImageSize(&size, 1611);
  DrawSprite(d, ImageTexture(1611), size, Vec2(1000, 30), Vec2(0.5f, 0.5f), 0xFFFFFFFFu, false, false);
  Marker(d, 1000, 30);

  // Lines and rectangles.
  DrawLine(d, Vec2(60, 420), Vec2(560, 470), 0xFFFFFF00u, 0, false);
  DrawLine(d, Vec2(60, 440), Vec2(560, 520), 0xFF00FFFFu, 6, false);
  const Vec2 zigzag[5] = {Vec2(60, 560), Vec2(160, 620), Vec2(260, 560), Vec2(360, 620), Vec2(460, 560)};
  VQMLineDrawPolyUniColor(d, zigzag, 0xFFFF8000u, 5, 3, false);
  const uint32_t colours[4] = {0xFF00FF00u, 0, 0xFFFF0000u, 0xFF4080FFu};
  const Vec2 lifted[5] = {Vec2(60, 600), Vec2(160, 660), Vec2(260, 600), Vec2(360, 660), Vec2(460, 600)};
  VQMLineDrawPolyPolyColor(d, lifted, colours, 5, 2, false);
  VQMLineDrawSquareFill(d, RectF{600, 420, 760, 520}, 0xC0306090u, false);
  VQMLineDrawSquareFill(d, RectF{700, 470, 860, 570}, 0xFF803020u, true);
  DrawRectOutline(d, RectF{880, 420, 1040, 520}, 0xFFFFFFFFu, 4, false);
}

void TextScene(GfxDevice* d) {
  VQMLineDrawSquareFill(d, RectF{0, 0, 1280, 720}, 0xFF203040u, false);
  const Vec2 one(1, 1), noFit(0, 0);
  DrawText(d, 0, u"Quillon Aa 123 \u00B1\u00B2\u00B3", Vec2(20, 20), one, noFit, false, 0xFFFFFFFFu, 0, false);
  DrawText(d, 1, u"FREE PLAY", Vec2(20, 100), Vec2(0.8f, 0.8f), noFit, false, MakeColorHsv(50, 0.7f, 1), 0, true);
  DrawText(d, 3, u"12:34.5", Vec2(1260, 20), one, noFit, false, MakeColorHsv(30, 0.9f, 1), 2, false);
  std::u16string number;
  FormatThousands(&number, 1234567, false, false);
  DrawText(d, 5, number.c_str(), Vec2(1260, 100), Vec2(2, 2), noFit, false, 0xFFFFFFFFu, 2, false);
  std::u16string time;
  FormatDuration(&time, 83.456, 0, 2, 2, 3);
  DrawText(d, 4, time.c_str(), Vec2(1260, 140), one, noFit, false, 0xFF80FF80u, 2, false);
  DrawText(d, 11, u"MODE SELECT", Vec2(20, 160), Vec2(0.5f, 0.5f), noFit, true, 0xFF4060FFu, 0, true);
  DrawText(d, 17, u"Press START \u00B1\u00B2\u00B3", Vec2(20, 240), one, noFit, false, 0xFFFFFFFFu, 0, true);
  DrawText(d, 18, u"\u30B2\u30FC\u30E0\u30B9\u30BF\u30FC\u30C8 Game Start", Vec2(20, 300), one, noFit, false,
           0xFFFFFFFFu, 0, true);
  // Anchors 0, 4 and 8 at the same kind of point, with the point marked.
  const uint16_t anchors[3] = {0, 4, 8};
  for (int i = 0; i < 3; ++i) {
    const Vec2 at(200.0f + 400 * i, 420);
    DrawText(d, 19, u"\u65E5\u672C Anchor", at, Vec2(0.8f, 0.8f), noFit, false, MakeColorHsv(120.0f * i, 0.5f, 1),
             anchors[i], true);
    Marker(d, at.x, at.y);
  }
  // A fit box of 300 pixels squeezes a long line; its box is outlined.
  DrawRectOutline(d, RectF{20, 480, 320, 520}, 0xFF808080u, 1, false);
  DrawText(d, 19, u"This line is much too long for its box", Vec2(20, 480), Vec2(0.8f, 0.8f), Vec2(300, 40), false,
           0xFFFFFFFFu, 0, true);
  DrawTextShadow(d, 1, u"SHADOW", Vec2(400, 500), one, noFit, Vec2(4, 4), false, 0xFFFFD040u, 0xFF000000u, 0, true);
  // The operator menu's system text, centred and right-aligned.
  plat::gfx::SetSharedDevice(d);
  DrawSystemText(u"SYSTEM TEXT centre", 640, 620, 0x0101);
  PrintSystemText("ANSI right \x83\x65\x83\x58\x83\x67", 1260, 680, 0x0202);
  plat::gfx::SetSharedDevice(nullptr);
}

TEST_F(GoldenSceneTest, PlaceholderSetMatchesTheTables) {
  for (int f = 0; f < kFontCount; ++f) {
    SCOPED_TRACE(f);
    ASSERT_NE(g_FontTextures[f], nullptr);
    EXPECT_EQ(static_cast<uint32_t>(g_FontTextures[f]->Width()), g_FontTable[f].textureWidth);
    EXPECT_EQ(static_cast<uint32_t>(g_FontTextures[f]->Height()), g_FontTable[f].textureHeight);
  }
  for (int f : {18, 19}) {
    ASSERT_TRUE(g_FontTools[f] && g_FontTools[f]->HasTable()) << f;
    Vec2 size;
    MeasureText(&size, f, u"\u30B2\u30FC\u30E0 \u65E5\u672C Aa", Vec2(1, 1));
    EXPECT_GT(size.x, 100) << f;
    EXPECT_GT(size.y, 20) << f;
  }
  LoadStartupImages(device.get());
  LoadEffectImages(device.get());
  LoadUiImages(device.get());
  // A sizeless row's placeholder is 256 square, but for the continue background's
  // quarters and the mode select background's last three, drawn at the sizes their
  // screens give them.
  const std::map<int, std::pair<int, int>> quarters = {{1606, {1024, 512}}, {1607, {256, 512}}, {1608, {1024, 256}},
                                                       {1609, {256, 256}},  {1577, {256, 512}}, {1578, {1024, 256}},
                                                       {1579, {256, 256}}};
  for (int id = 1; id < kImageCount; ++id) {
    const ImageRecord& row = g_ImageTable[id];
    if (!row.texture) continue;
    SCOPED_TRACE(id);
    const auto quarter = quarters.find(id);
    EXPECT_EQ(row.texture->Width(), quarter != quarters.end() ? quarter->second.first
                                    : row.width > 0           ? row.width
                                                              : 256);
    EXPECT_EQ(row.texture->Height(), quarter != quarters.end() ? quarter->second.second
                                     : row.height > 0          ? row.height
                                                               : 256);
  }
  EXPECT_NE(ImageTexture(2), nullptr);
  EXPECT_NE(ImageTexture(1685), nullptr);
  ReleaseStartupImages();
}

TEST_F(GoldenSceneTest, SpritesLinesAndRectangles) {
  LoadEffectImages(device.get());
  LoadUiImages(device.get());
  LoadSkinImages(device.get(), 0);
  RenderFrame(SpriteScene);
  ExpectMatchesReference("sprites.png");
}

TEST_F(GoldenSceneTest, TextInSeveralFonts) {
  RenderFrame(TextScene);
  ExpectMatchesReference("text.png");
}

}  // namespace
