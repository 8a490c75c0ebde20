// Sprites, blend states, colours, the glint and the point rotation, checked on the
// quads a recording device receives.
#include "engine/sprite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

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
    DrawSpriteRotated(&device, &texture, Vec2(64, 32), Vec2(300, 100), 0, Vec2(1.5f, 0.5f), pivot, 0xFFFFFFFFu, false,
                      true);
    ASSERT_EQ(device.quads.size(), 2u);
    for (int c = 0; c < 4; ++c) ExpectCorner(1, c, device.quads[0].v[c].x, device.quads[0].v[c].y);
  }
}

TEST_F(SpriteTest, PositiveAnglesTurnCounterClockwiseAboutThePivot) {
  // About the centre: the top left corner (−32, −16 from the centre) goes to the
  // bottom left (−16, +32) when turned a quarter counter-clockwise on a y-down screen.
  DrawSpriteRotated(&device, &texture, Vec2(64, 32), Vec2(100, 100), 90, Vec2(1, 1), Vec2(0.5f, 0.5f), 0xFFFFFFFFu,
                    false, true);
  ExpectCorner(0, 0, 100 - 16, 100 + 32);
  // About the top left corner of the centred image, which stays where it is.
  DrawSpriteRotated(&device, &texture, Vec2(64, 32), Vec2(100, 100), 90, Vec2(1, 1), Vec2(0, 0), 0xFFFFFFFFu, false,
                    true);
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
    DrawSpriteRotatedInBatch(&device, &texture, Vec2(64, 32), Vec2(i, i), i, Vec2(1, 1), Vec2(0.5f, 0.5f), 0xFFFFFFFFu);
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
      {0, 0, 1, -1, 0xFFFFFFFFu},    {30, 1, 1, -1, 0xFFFF8000u},     {120, 1, 1, -1, 0xFF00FF00u},
      {0, 0, 255, -1, 0xFFFFFFFFu},  {240, 1, 1, -1, 0xFF0000FFu},    {300, 1, 1, -1, 0xFFFF00FFu},
      {0, 1, 0.5f, -1, 0xFF800000u}, {0, 0, 1, 0.5f, 0x80FFFFFFu},    {0, 0, 1, 1.0f, 0xFFFFFFFFu},
      {0, 0, 1, 3.0f, 0xFFFFFFFFu},  {120, 1, 1, -0.5f, 0x0000FF00u}, {0, 0, 0, 0.25f, 0x40000000u},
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

// Each ray is image 12 drawn at `to`, turned by A + its offset and scaled by its
// factor × rayScale, from the ray table {0, 1.0}, {90, 0.5}, {135, 0.25}, {45, 0.2}; the
// burst is image 11 turned by A at flareScale.
TEST_F(GlintTest, RaysFollowTheRayTable) {
  g_GlintParams.from = Vec2(100, 100);
  g_GlintParams.to = Vec2(300, 300);  // down and to the right: A = 315
  g_GlintParams.flareOn = 1;
  g_GlintParams.flareScale = 1.5f;
  g_GlintParams.rayCount = 4;
  g_GlintParams.rayScale = 2;
  DrawGlint(&device);
  ASSERT_EQ(device.quads.size(), 5u);
  struct Expected {
    float angle, scale;
  };
  const Expected expected[5] = {{315, 1.5f}, {315, 2.0f}, {45, 1.0f}, {90, 0.5f}, {0, 0.4f}};
  for (int q = 0; q < 5; ++q) {
    const auto& v = device.quads[q].v;
    // The quad's top edge is the image's x axis: turned counter-clockwise on the
    // y-down screen by the angle, as long as the texture (64) times the scale.
    const float dx = v[1].x - v[0].x, dy = v[1].y - v[0].y;
    float angle = std::atan2(-dy, dx) * 180.0f / std::numbers::pi_v<float>;
    if (angle < -0.01f) angle += 360.0f;
    EXPECT_NEAR(angle, expected[q].angle, 0.01f) << "quad " << q;
    EXPECT_NEAR(std::hypot(dx, dy), 64 * expected[q].scale, 0.01f) << "quad " << q;
  }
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
  // A quarter turn about each axis alone: about x, (y, z) goes to (y·c + z·s, z·c − y·s);
  // about y, (x, z) to (x·c − z·s, z·c + x·s); about z, (x, y) to (x·c + y·s, y·c − x·s).
  struct Case {
    Vec3 in;
    int32_t ax, ay, az;
    Vec3 out;
  };
  const Case cases[] = {
      {{0, 1, 0}, 900, 0, 0, {0, 0, -1}},
      {{0, 0, 1}, 900, 0, 0, {0, 1, 0}},
      {{1, 0, 0}, 0, 900, 0, {0, 0, 1}},
      {{0, 0, 1}, 0, 900, 0, {-1, 0, 0}},
      {{0, 1, 0}, 0, 0, 900, {1, 0, 0}},
      {{0, 1, 0}, 1800, 0, 0, {0, -1, 0}},
      // All three in turn: (1, 2, 3) → about x (1, 3, −2) → about y (2, 3, 1) → about z (3, −2, 1).
      {{1, 2, 3}, 900, 900, 900, {3, -2, 1}},
  };
  for (const Case& c : cases) {
    RotatePoint3(&out, c.in, c.ax, c.ay, c.az);
    const auto trace = testing::Message() << c.ax << " " << c.ay << " " << c.az;
    EXPECT_NEAR(out.x, c.out.x, 1e-5f) << trace;
    EXPECT_NEAR(out.y, c.out.y, 1e-5f) << trace;
    EXPECT_NEAR(out.z, c.out.z, 1e-5f) << trace;
  }
  // An angle outside the table goes round the circle instead of reading past it.
  RotatePoint3(&out, Vec3{1, 0, 0}, 0, 0, 900 + 3600);
  EXPECT_NEAR(out.y, -1, 1e-5f);
}

}  // namespace
