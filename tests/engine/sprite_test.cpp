// Sprites, blend states, colours, the glint and the point rotation, checked on the
// quads a recording device receives.
#include "engine/sprite.h"

#include <gtest/gtest.h>

#include "engine/image_table.h"
#include "tests/engine/recording_device.h"

namespace {

using plat::gfx::BlendMode;
using plat::gfx::Filter;
using testsupport::FakeTexture;
using testsupport::RecordingDevice;

class SpriteTest : public ::testing::Test {
 protected:
  void SetUp() override { CreateSpriteObject(&device); }
  void TearDown() override { ReleaseSpriteObject(); }

  void ExpectCorner(int quad, int corner, float x, float y) {
    EXPECT_NEAR(device.quads.at(quad).v[corner].x, x, 1e-3f) << "quad " << quad << " corner " << corner;
    EXPECT_NEAR(device.quads.at(quad).v[corner].y, y, 1e-3f) << "quad " << quad << " corner " << corner;
  }

  RecordingDevice device;
  FakeTexture texture{64, 32};
};

TEST_F(SpriteTest, DrawSpriteScalesAndCentresTheTexture) {
  DrawSprite(&device, &texture, Vec2(64, 32), Vec2(100, 200), Vec2(2, 3), 0xFF112233u, false, true);
  ASSERT_EQ(device.quads.size(), 1u);
  ExpectCorner(0, 0, 100 - 64, 200 - 48);
  ExpectCorner(0, 3, 100 + 64, 200 + 48);
  EXPECT_EQ(device.quads[0].v[0].color.r, 0x11);
  EXPECT_EQ(device.quads[0].v[0].color.a, 0xFF);
  EXPECT_EQ(device.quads[0].filter, Filter::Linear);
  EXPECT_EQ(device.quads[0].blend, BlendMode::Normal);
}

TEST_F(SpriteTest, TheTableSizeOnlySetsTheCentringOffset) {
  // A 0×0 row: the texture's own size is drawn with its top left corner at the position.
  DrawSprite(&device, &texture, Vec2(0, 0), Vec2(10, 20), Vec2(1, 1), 0xFFFFFFFFu, false, false);
  ExpectCorner(0, 0, 10, 20);
  ExpectCorner(0, 3, 74, 52);
  EXPECT_EQ(device.quads[0].filter, Filter::Point);
}

TEST_F(SpriteTest, RotatedWithAngleZeroMatchesDrawSpriteForAnyPivot) {
  for (Vec2 pivot : {Vec2(0.5f, 0.5f), Vec2(0, 0), Vec2(1, 0.25f)}) {
    device.quads.clear();
    DrawSprite(&device, &texture, Vec2(64, 32), Vec2(300, 100), Vec2(1.5f, 0.5f), 0xFFFFFFFFu, false, true);
    DrawSpriteRotated(&device, &texture, Vec2(64, 32), Vec2(300, 100), 0, Vec2(1.5f, 0.5f), pivot, 0xFFFFFFFFu,
                      false, true);
    ASSERT_EQ(device.quads.size(), 2u);
    for (int c = 0; c < 4; ++c) ExpectCorner(1, c, device.quads[0].v[c].x, device.quads[0].v[c].y);
  }
}

TEST_F(SpriteTest, PositiveAnglesTurnCounterClockwiseAboutThePivot) {
  // About the centre: the top left corner (−32, −16 from the centre) goes to the
  // bottom left (−16, +32) when turned a quarter counter-clockwise on a y-down screen.
  DrawSpriteRotated(&device, &texture, Vec2(64, 32), Vec2(100, 100), 90, Vec2(1, 1), Vec2(0.5f, 0.5f),
                    0xFFFFFFFFu, false, true);
  ExpectCorner(0, 0, 100 - 16, 100 + 32);
  // About the top left corner of the centred image, which stays where it is.
  DrawSpriteRotated(&device, &texture, Vec2(64, 32), Vec2(100, 100), 90, Vec2(1, 1), Vec2(0, 0), 0xFFFFFFFFu,
                    false, true);
  ExpectCorner(1, 0, 100 - 32, 100 - 16);
  ExpectCorner(1, 1, 100 - 32, 100 - 16 - 64);
}

TEST_F(SpriteTest, AdditiveDrawsLeaveTheNormalBlendBehind) {
  DrawSprite(&device, &texture, Vec2(64, 32), Vec2(0, 0), Vec2(1, 1), 0xFFFFFFFFu, true, true);
  EXPECT_EQ(device.quads[0].blend, BlendMode::Additive);
  EXPECT_EQ(device.Blend(), BlendMode::Normal);
  SetBlendAdditive(&device);
  DrawSpriteRect(&device, &texture, Vec2(64, 32), {0, 0, 8, 8}, Vec2(0, 0), Vec2(1, 1), 0xFFFFFFFFu, true);
  EXPECT_EQ(device.Blend(), BlendMode::Normal);
}

TEST_F(SpriteTest, DrawSpriteRectCentresTheRectangleAndAlwaysFilters) {
  device.SetFilter(Filter::Point);
  DrawSpriteRect(&device, &texture, Vec2(64, 32), {16, 8, 48, 24}, Vec2(50, 60), Vec2(2, 2), 0xFFFFFFFFu, false);
  ASSERT_EQ(device.quads.size(), 1u);
  ExpectCorner(0, 0, 50 - 32, 60 - 16);
  ExpectCorner(0, 3, 50 + 32, 60 + 16);
  EXPECT_FLOAT_EQ(device.quads[0].v[0].u, 0.25f);
  EXPECT_FLOAT_EQ(device.quads[0].v[3].v, 0.75f);
  EXPECT_EQ(device.quads[0].filter, Filter::Linear);
  // A 0×0 table size takes no part in placing the rectangle.
  DrawSpriteRect(&device, &texture, Vec2(0, 0), {16, 8, 48, 24}, Vec2(50, 60), Vec2(2, 2), 0xFFFFFFFFu, false);
  ExpectCorner(1, 0, 50 - 32, 60 - 16);
}

TEST_F(SpriteTest, ABatchDrawsEveryQuadInOneCall) {
  SpriteBegin();
  SetBlendAdditive(&device);
  for (int i = 0; i < 50; ++i) {
    DrawSpriteRotatedInBatch(&device, &texture, Vec2(64, 32), Vec2(i, i), i, Vec2(1, 1), Vec2(0.5f, 0.5f),
                             0xFFFFFFFFu);
  }
  SpriteEnd();
  SetBlendNormal(&device);
  EXPECT_EQ(device.drawCalls, 1);
  EXPECT_EQ(device.quads.size(), 50u);
  EXPECT_EQ(device.quads[49].blend, BlendMode::Additive);
}

TEST_F(SpriteTest, ANullTextureDrawsNothing) {
  DrawSprite(&device, nullptr, Vec2(64, 32), Vec2(0, 0), Vec2(1, 1), 0xFFFFFFFFu, false, true);
  EXPECT_TRUE(device.quads.empty());
}

TEST(ColorTest, HsvConversions) {
  struct Case {
    float h, s, v, a;
    uint32_t expected;
  };
  const Case cases[] = {
      {0, 0, 1, -1, 0xFFFFFFFFu},   {30, 1, 1, -1, 0xFFFF8000u},  {120, 1, 1, -1, 0xFF00FF00u},
      {0, 0, 255, -1, 0xFFFFFFFFu}, {240, 1, 1, -1, 0xFF0000FFu}, {300, 1, 1, -1, 0xFFFF00FFu},
      {0, 1, 0.5f, -1, 0xFF800000u}, {0, 0, 1, 0.5f, 0x80FFFFFFu}, {0, 0, 1, 1.0f, 0xFFFFFFFFu},
      {0, 0, 1, 3.0f, 0xFFFFFFFFu}, {120, 1, 1, -0.5f, 0x0000FF00u}, {0, 0, 0, 0.25f, 0x40000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.h << "," << c.s << "," << c.v << "," << c.a);
    // a = −1 marks MakeColorHsv; −0.5 checks that a negative alpha gives 0.
    const uint32_t got = c.a == -1 ? MakeColorHsv(c.h, c.s, c.v) : MakeColorHsva(c.h, c.s, c.v, c.a);
    EXPECT_EQ(got, c.expected);
  }
}

class GlintTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    LoadEffectImages(&device);  // the recording device gives every row a 64×64 texture
    g_GlintParams = GlintParams{};
  }
  void TearDown() override {
    ReleaseEffectImages();
    SpriteTest::TearDown();
  }
};

TEST_F(GlintTest, AngleTurnsTheXAxisTowardTheTarget) {
  EXPECT_FLOAT_EQ(GlintAngle(Vec2(0, 0), Vec2(10, 0)), 0.0f);
  EXPECT_FLOAT_EQ(GlintAngle(Vec2(0, 0), Vec2(0, 10)), 270.0f);
  EXPECT_FLOAT_EQ(GlintAngle(Vec2(0, 0), Vec2(0, -10)), 90.0f);
}

TEST_F(GlintTest, BurstAndRaysAreDrawnAdditivelyAndCapped) {
  DrawGlint(&device);
  EXPECT_TRUE(device.quads.empty());
  g_GlintParams.flareOn = 1;
  g_GlintParams.flareScale = 1;
  g_GlintParams.rayCount = 7;
  g_GlintParams.rayScale = 1;
  g_GlintParams.to = Vec2(200, 200);
  DrawGlint(&device);
  ASSERT_EQ(device.quads.size(), 5u);  // one burst, four rays
  EXPECT_EQ(device.quads[0].texture, ImageTexture(11));
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ(device.quads[i].texture, ImageTexture(12));
  for (const auto& q : device.quads) EXPECT_EQ(q.blend, BlendMode::Additive);
  EXPECT_EQ(device.Blend(), BlendMode::Normal);
}

TEST(RotatePointTest, TurnsThroughTheTables) {
  FillTrigTables();
  Vec3 out;
  RotatePoint3(&out, Vec3{1, 2, 3}, 0, 0, 0);
  EXPECT_FLOAT_EQ(out.x, 1);
  EXPECT_FLOAT_EQ(out.y, 2);
  EXPECT_FLOAT_EQ(out.z, 3);
  RotatePoint3(&out, Vec3{1, 0, 0}, 0, 0, 900);
  EXPECT_NEAR(out.x, 0, 1e-5f);
  EXPECT_NEAR(out.y, -1, 1e-5f);
  EXPECT_NEAR(out.z, 0, 1e-5f);
  // An angle outside the table goes round the circle instead of reading past it.
  RotatePoint3(&out, Vec3{1, 0, 0}, 0, 0, 900 + 3600);
  EXPECT_NEAR(out.y, -1, 1e-5f);
}

}  // namespace
