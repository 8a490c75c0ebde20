// The shared drawing routines: the blink curve's examples and guards, the character
// portrait's layers, bob and bounds, the explain bar, the side staves at frames 0 and
// 29, and one golden picture of portraits, explain bar and staves drawn headless from
// the placeholder resource set.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "engine/beat_clock.h"
#include "engine/draw_listener.h"
#include "engine/font.h"
#include "engine/image_table.h"
#include "engine/sprite.h"
#include "game/play_state.h"
#include "game/shared_drawing.h"
#include "tests/support/frame_harness.h"
#include "tests/support/png_image.h"
#include "tests/support/temp_dir.h"

namespace {

// ---------------------------------------------------------------------------------
// Blink curve
// ---------------------------------------------------------------------------------

TEST(BlinkAlpha, ExamplesAndGuards) {
  FillTrigTables();
  struct Case {
    int32_t period, frame, mode, alpha;
  } cases[] = {
      {60, 0, 1, 127},
      {60, 15, 1, 255},
      {60, 45, 1, 0},
      {60, 30, 0, 255},
      {60, 0, 0, 0},
      {60, 15, 0, 127},
      {60, 29, 2, 255},
      {60, 30, 2, 0},
      {60, 30, 3, 127},
      {60, 7, 7, 0},
      {60, 7, -1, 0},
      {60, 75, 1, 255},
      {60, -15, 1, 0},
      {60, -45, 1, 255},
      {60, -60, 0, 0},
      // The sine's degree from single-precision products: 126, 300 and 150 degrees, where
      // the same product in double lands a degree low (231, 15, 193).
      {20, 7, 1, 230},
      {6, 5, 1, 17},
      {12, 5, 1, 191},
      // No period, and a triangle whose half period is 0, give 0 instead of a division by 0.
      {0, 5, 0, 0},
      {0, 5, 1, 0},
      {-60, 15, 1, 0},
      {1, 0, 0, 0},
      {1, 7, 0, 0},
      {1, 0, 2, 0},
      {1, 0, 3, 0},
      // Whatever the numbers, 0..255.
      {INT_MAX, INT_MAX - 1, 1, 127},
      {INT_MAX, INT_MIN, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BlinkAlpha(c.period, c.frame, c.mode), c.alpha) << c.period << " " << c.frame << " " << c.mode;
  }
  for (int32_t mode = 0; mode < 4; ++mode) {
    for (int32_t frame : {INT_MIN, -1, 0, 1, INT_MAX}) {
      for (int32_t period : {1, 2, 3, 15, 60, INT_MAX}) {
        const int32_t a = BlinkAlpha(period, frame, mode);
        EXPECT_TRUE(a >= 0 && a <= 255) << period << " " << frame << " " << mode;
      }
    }
  }
}

// ---------------------------------------------------------------------------------
// Portrait, explain bar, staves: what they draw
// ---------------------------------------------------------------------------------

class Collector final : public DrawListener {
 public:
  void OnSprite(const SpriteDraw& d) override { sprites.push_back(d); }
  void OnText(const TextDraw& d) override {
    texts.push_back(d);
    strings.emplace_back(d.text);
  }
  std::vector<SpriteDraw> sprites;
  std::vector<TextDraw> texts;
  std::vector<std::u16string> strings;
};

class SharedDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(QUILLON_TEST_RESOURCES);
    FillTrigTables();
    CreateSpriteObject(device_.get());
    LoadFonts(device_.get());
    LoadNoteImages(device_.get());
    LoadUiImages(device_.get());
    for (int c : {0, 6, 11, 21, 34}) LoadCharacterImages(device_.get(), c);
    SetDrawListener(&drawn_);
    g_BeatClockSnapshot = BeatClock{};
    g_PlayState = 0;
  }
  void TearDown() override {
    SetDrawListener(nullptr);
    for (int c : {0, 6, 11, 21, 34}) ReleaseCharacterImages(c);
    ReleaseUiImages();
    ReleaseNoteImages();
    ReleaseFonts();
    ReleaseSpriteObject();
    std::filesystem::current_path(previous_);
  }
  // The image row of each sprite drawn so far, in order.
  std::vector<int> Images() const {
    std::vector<int> ids;
    for (const SpriteDraw& d : drawn_.sprites) ids.push_back(harness::ImageIdOfTexture(d.texture));
    return ids;
  }

  std::unique_ptr<plat::gfx::Device> device_ = plat::gfx::CreateNullDevice();
  Collector drawn_;
  std::filesystem::path previous_;
};

// A character's 26 images start at 523 + 26 c; the layers of pose row p are these
// image offsets (head, body, legs, fourth layer).
int PoseImage(int character, int pose, int layer) {
  static constexpr int kOffsets[9][4] = {{3, 8, 14, 21},  {0, 8, 14, 20},  {1, 8, 14, 20},
                                         {2, 8, 14, 20},  {3, 9, 15, 21},  {4, 10, 16, 22},
                                         {5, 11, 17, 23}, {6, 12, 18, 24}, {7, 13, 19, 25}};
  return 523 + 26 * character + kOffsets[pose][layer];
}

TEST_F(SharedDrawing, PortraitLayersInOrder) {
  struct Case {
    int character, pose;
    int layers[4];  // drawn first to last
  } cases[] = {{0, 0, {3, 2, 1, 0}}, {6, 4, {3, 1, 0, 2}}, {11, 8, {3, 1, 0, 2}}, {34, 2, {3, 2, 1, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.character);
    drawn_ = Collector{};
    DrawCharacterPortrait(*device_, c.character, c.pose, Vec2(300, 200), Vec2(1, 1), 0xFFFFFFFFu, false);
    std::vector<int> want;
    for (int layer : c.layers) want.push_back(PoseImage(c.character, c.pose, layer));
    EXPECT_EQ(Images(), want);
    for (const SpriteDraw& d : drawn_.sprites) {
      EXPECT_EQ(d.position.x, 300.0f);
      EXPECT_EQ(d.size.x, 128.0f);
      EXPECT_FALSE(d.additive);
    }
  }
}

// The head and the fourth layer dip 8 px in the first 50 ticks of a beat, 4 px up to
// tick 100 and from tick 910; the body half as much; the legs never move. Character
// 21's fourth layer stands 48 scaled px to the left.
TEST_F(SharedDrawing, PortraitBobAndOffsets) {
  struct Case {
    int32_t tick;
    float head, body;
  } cases[] = {{0, 8, 4},   {50, 8, 4},  {51, 4, 2},  {100, 4, 2}, {101, 0, 0},
               {480, 0, 0}, {909, 0, 0}, {910, 4, 2}, {959, 4, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    g_BeatClockSnapshot.tick = c.tick;
    drawn_ = Collector{};
    DrawCharacterPortrait(*device_, 21, 0, Vec2(400, 300), Vec2(0.5f, 2.0f), 0xFFFFFFFFu, true);
    ASSERT_EQ(drawn_.sprites.size(), 4u);
    const SpriteDraw& fourth = drawn_.sprites[0];
    const SpriteDraw& legs = drawn_.sprites[1];
    const SpriteDraw& body = drawn_.sprites[2];
    const SpriteDraw& head = drawn_.sprites[3];
    EXPECT_EQ(head.position.y, 300.0f + c.head);
    EXPECT_EQ(fourth.position.y, 300.0f + c.head);
    EXPECT_EQ(body.position.y, 300.0f + c.body);
    EXPECT_EQ(legs.position.y, 300.0f);
    EXPECT_EQ(fourth.position.x, 400.0f - 48.0f * 0.5f);
    EXPECT_EQ(head.position.x, 400.0f);
    EXPECT_EQ(head.scale.y, 2.0f);
  }
  // Without bob nothing moves, whatever the tick.
  g_BeatClockSnapshot.tick = 0;
  drawn_ = Collector{};
  DrawCharacterPortrait(*device_, 0, 0, Vec2(400, 300), Vec2(1, 1), 0xFFFFFFFFu, false);
  for (const SpriteDraw& d : drawn_.sprites) EXPECT_EQ(d.position.y, 300.0f);
}

// Character and pose numbers can come from a card: outside the tables nothing draws.
TEST_F(SharedDrawing, PortraitOutsideTheTablesDrawsNothing) {
  const int32_t ids[][2] = {{-1, 0}, {35, 0}, {INT_MAX, 0}, {0, -1}, {0, 9}, {INT_MIN, INT_MIN}};
  for (const auto& id : ids) {
    DrawCharacterPortrait(*device_, id[0], id[1], Vec2(0, 0), Vec2(1, 1), 0xFFFFFFFFu, true);
  }
  EXPECT_TRUE(drawn_.sprites.empty());
}

TEST_F(SharedDrawing, ExplainBar) {
  DrawExplainBar(*device_, u"Help", Vec2(640, 690));
  ASSERT_EQ(drawn_.sprites.size(), 1u);
  EXPECT_EQ(Images(), std::vector<int>{1590});
  EXPECT_EQ(drawn_.sprites[0].color, 0xFFFFFFFFu);
  ASSERT_EQ(drawn_.texts.size(), 1u);
  const TextDraw& text = drawn_.texts[0];
  EXPECT_EQ(drawn_.strings[0], u"Help");
  EXPECT_EQ(text.font, 19);
  EXPECT_EQ(text.anchor, 4);
  EXPECT_EQ(text.position.y, 690.0f);
  EXPECT_EQ(text.scale.x, 0.65f);
  EXPECT_EQ(text.scale.y, 0.7f);
}

// At frame 0 the lowest note stands at θ = -asin(512/760), y = 832, below the picture;
// at frame 29 every note has moved almost one spacing up; at frame 30 the images have
// moved one place along. Flagged notes stand 16 px to the right on both staves.
TEST_F(SharedDrawing, StavesAtFramesZeroAndTwentyNine) {
  const double arc = std::asin(512.0 / 760.0);
  const auto noteAt = [&](int i, int frame) {
    const double theta = -arc + i * arc / 3 + (arc / 3) * (frame % 30) / 30.0;
    return Vec2(static_cast<float>(760 * std::cos(theta) - 638), static_cast<float>(320 - 760 * std::sin(theta)));
  };
  const int left[6] = {36, 38, 40, 42, 44, 40};
  const int right[6] = {40, 44, 42, 40, 38, 36};
  for (int frame : {0, 29, 30}) {
    SCOPED_TRACE(frame);
    drawn_ = Collector{};
    DrawSideStaves(*device_, frame);
    ASSERT_EQ(drawn_.sprites.size(), 14u);
    const std::vector<int> ids = Images();
    EXPECT_EQ(ids[0], 1581);
    EXPECT_EQ(ids[1], 1581);
    EXPECT_EQ(drawn_.sprites[0].position.x, 74.0f);
    EXPECT_EQ(drawn_.sprites[1].position.x, 1206.0f);
    EXPECT_EQ(drawn_.sprites[1].scale.x, -1.0f);
    for (int i = 0; i < 6; ++i) {
      const int place = std::abs(i - frame / 30) % 6;
      const SpriteDraw& l = drawn_.sprites[2 + 2 * i];
      const SpriteDraw& r = drawn_.sprites[3 + 2 * i];
      const Vec2 at = noteAt(i, frame);
      const bool leftFlag = left[place] == 40 || left[place] == 42 || left[place] == 44;
      const bool rightFlag = right[place] == 40 || right[place] == 42 || right[place] == 44;
      EXPECT_EQ(ids[2 + 2 * i], left[place]) << i;
      EXPECT_EQ(ids[3 + 2 * i], right[place]) << i;
      EXPECT_NEAR(l.position.x, at.x + (leftFlag ? 16 : 0), 1e-3) << i;
      EXPECT_NEAR(r.position.x, (rightFlag ? 1296 : 1280) - at.x, 1e-3) << i;
      EXPECT_NEAR(l.position.y, at.y, 1e-3) << i;
      EXPECT_EQ(l.color, 0xFF141414u);
      EXPECT_EQ(l.scale.x, 1.2f);  // tick 0: the notes at their largest
    }
  }
  // Frame 0's lowest note enters below the picture; by frame 29 it has risen almost a spacing.
  drawn_ = Collector{};
  DrawSideStaves(*device_, 0);
  EXPECT_NEAR(drawn_.sprites[2].position.y, 832.0f, 1e-3);
  drawn_ = Collector{};
  DrawSideStaves(*device_, 29);
  EXPECT_NEAR(drawn_.sprites[2].position.y, noteAt(1, 0).y, 12.0);
  EXPECT_GT(drawn_.sprites[2].position.y, noteAt(1, 0).y);
}

TEST_F(SharedDrawing, StavesAfterPlayAndNoteSize) {
  g_PlayState = 4;
  g_BeatClockSnapshot.tick = 480;
  DrawSideStaves(*device_, 0);
  EXPECT_EQ(Images()[0], 352);
  EXPECT_EQ(drawn_.sprites[2].scale.x, 1.0f);  // 1.2 - 0.25 is below 1
  g_BeatClockSnapshot.tick = 96;
  drawn_ = Collector{};
  DrawSideStaves(*device_, 0);
  EXPECT_FLOAT_EQ(drawn_.sprites[2].scale.x, 1.15f);
  g_PlayState = 0;
}

// ---------------------------------------------------------------------------------
// Golden picture
// ---------------------------------------------------------------------------------

// Run with QUILLON_UPDATE_GOLDEN=1 to write the reference anew, and look at it.
TEST(SharedDrawingGolden, PortraitsExplainBarAndStaves) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(QUILLON_TEST_RESOURCES);
  testsupport::TempDir dir;
  auto device = plat::gfx::CreateDevice({});
  ASSERT_EQ(device->Kind(), plat::gfx::Backend::Software);
  FillTrigTables();
  CreateSpriteObject(device.get());
  LoadFonts(device.get());
  LoadNoteImages(device.get());
  LoadUiImages(device.get());
  for (int c : {0, 6, 21}) LoadCharacterImages(device.get(), c);

  auto picture = device->CreateRenderTarget(1280, 720);
  device->SetRenderTarget(picture.get());
  device->Clear(0xFF203040u);
  g_PlayState = 0;
  g_BeatClockSnapshot = BeatClock{};
  DrawSideStaves(*device, 12);
  DrawCharacterPortrait(*device, 0, 0, Vec2(420, 300), Vec2(1, 1), 0xFFFFFFFFu, false);
  DrawCharacterPortrait(*device, 6, 4, Vec2(640, 300), Vec2(1, 1), 0xFFFFFFFFu, true);
  DrawCharacterPortrait(*device, 21, 2, Vec2(860, 300), Vec2(1.25f, 1.25f), 0xC0FFFFFFu, true);
  DrawExplainBar(*device, u"Select with the stick, decide with A.", Vec2(640, 660));
  device->SetRenderTarget(nullptr);
  device->Clear(0xFF000000u);
  device->StretchRect(picture.get(), {0, 0, 1280, 720}, plat::gfx::Filter::Point);

  const auto shot = dir.path() / "shared_drawing.png";
  std::string error;
  ASSERT_TRUE(device->SavePng(nullptr, shot, &error)) << error;
  for (int c : {0, 6, 21}) ReleaseCharacterImages(c);
  ReleaseUiImages();
  ReleaseNoteImages();
  ReleaseFonts();
  ReleaseSpriteObject();
  std::filesystem::current_path(previous);

  const std::filesystem::path reference = std::filesystem::path(QUILLON_GOLDEN_DIR) / "shared_drawing.png";
  std::string failure;
  EXPECT_TRUE(testsupport::MatchesGolden(shot, reference, &failure)) << failure;
}

}  // namespace
