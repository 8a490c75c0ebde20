// Lines and rectangles, checked on the quads a recording device receives.
#include "engine/line.h"

#include <gtest/gtest.h>

#include "engine/sprite.h"
#include "tests/engine/recording_device.h"

namespace {

using plat::gfx::BlendMode;
using testsupport::RecordedQuad;
using testsupport::RecordingDevice;

// Creates the global line object on a recording device for each test, so that drawn lines can be
// checked as quads.
class LineTest : public ::testing::Test {
 protected:
  void SetUp() override { CreateLineObject(&device); }
  void TearDown() override {
    ReleaseLineObject();
    // The shared device pointer may refer to this fixture's device, which is destroyed after
    // TearDown.
    plat::gfx::SetSharedDevice(nullptr);
  }

  // Compares the bounding box of the four corners, so the order of the vertices does not matter.
  static void ExpectBox(const RecordedQuad& q, float left, float top, float right, float bottom) {
    EXPECT_NEAR(q.MinX(), left, 1e-4f);
    EXPECT_NEAR(q.MinY(), top, 1e-4f);
    EXPECT_NEAR(q.MaxX(), right, 1e-4f);
    EXPECT_NEAR(q.MaxY(), bottom, 1e-4f);
  }

  RecordingDevice device;
};

TEST_F(LineTest, WidthZeroOrNegativeDrawsOnePixelWide) {
  for (float width : {0.0f, -3.0f, 1.0f}) {
    device.quads.clear();
    DrawLine(&device, Vec2(10, 5), Vec2(20, 5), 0xFFFFFFFFu, width, false);
    ASSERT_EQ(device.quads.size(), 1u);
    // The width spreads evenly about the line: y = 5 with width 1 covers 4.5 to 5.5.
    ExpectBox(device.quads[0], 10, 4.5f, 20, 5.5f);
  }
}

TEST_F(LineTest, PolylinesRefuseFewerThanTwoPointsAndSkipColourZero) {
  const Vec2 points[4] = {Vec2(0, 0), Vec2(10, 0), Vec2(10, 10), Vec2(0, 10)};
  VQMLineDrawPolyUniColor(&device, points, 0xFFFFFFFFu, 1, 1, false);
  EXPECT_TRUE(device.quads.empty());
  VQMLineDrawPolyUniColor(&device, points, 0xFFFFFFFFu, 2, 1, false);
  EXPECT_EQ(device.quads.size(), 1u);

  device.quads.clear();
  // Four points make three segments, each with the colour at its own index. The middle one has
  // colour 0 and is left out, so quads 0 and 1 are segments 0 and 2.
  const uint32_t colours[3] = {0xFF00FF00u, 0, 0xFFFF0000u};
  VQMLineDrawPolyPolyColor(&device, points, colours, 4, 2, false);
  ASSERT_EQ(device.quads.size(), 2u);
  EXPECT_EQ(device.quads[0].v[0].color.g, 0xFF);
  ExpectBox(device.quads[0], 0, -1, 10, 1);
  EXPECT_EQ(device.quads[1].v[0].color.r, 0xFF);
  ExpectBox(device.quads[1], 0, 9, 10, 11);
}

TEST_F(LineTest, SquareFillIsOneThickLineThroughTheMiddle) {
  VQMLineDrawSquareFill(&device, RectF{10, 20, 110, 60}, 0xFF336699u, false);
  ASSERT_EQ(device.quads.size(), 1u);
  // The rectangle is 40 high, so it is drawn as a line of width 40 along y = 40, which covers 20
  // to 60.
  ExpectBox(device.quads[0], 10, 20, 110, 60);
  // A rectangle with no width, or with its bottom above its top, draws nothing, and the quad count
  // stays at 1.
  VQMLineDrawSquareFill(&device, RectF{10, 20, 10, 60}, 0xFF336699u, false);
  VQMLineDrawSquareFill(&device, RectF{10, 60, 110, 20}, 0xFF336699u, false);
  EXPECT_EQ(device.quads.size(), 1u);
  // The batch width stays at the last width set.
  EXPECT_FLOAT_EQ(g_LineObject->Width(), 40.0f);
}

TEST_F(LineTest, OutlineClosesTheRectangle) {
  DrawRectOutline(&device, RectF{0, 0, 100, 50}, 0xFFFFFFFFu, 2, true);
  ASSERT_EQ(device.quads.size(), 4u);
  // The fourth side runs back up the left edge: x = 0 with width 2 covers -1 to 1.
  ExpectBox(device.quads[3], -1, 0, 1, 50);
  EXPECT_EQ(device.quads[0].blend, BlendMode::Additive);
  // The additive blend lasts for the outline alone, and the device is back to normal blending
  // afterwards.
  EXPECT_EQ(device.Blend(), BlendMode::Normal);
}

TEST_F(LineTest, VectorFormsUseTheSharedDeviceAndTheBatchWidth) {
  plat::gfx::SetSharedDevice(&device);
  EXPECT_EQ(FillRectVec2(Vec2(0, 0), Vec2(1280, 720), 5, 0xFF000000u), 1);
  ASSERT_EQ(device.quads.size(), 1u);
  // The far corner is exclusive here: 1280 by 720 ends at 1279 and 719.
  ExpectBox(device.quads[0], 0, 0, 1279, 719);

  device.quads.clear();
  LineSetWidth(3);
  LineBegin();
  EXPECT_EQ(DrawLineVec2(Vec2(0, 10), Vec2(100, 10), 9, 0xFFFFFFFFu), 1);
  // Between LineBegin and LineEnd this form joins the same batch as the vector form.
  DrawLineSegment(&device, Vec2(0, 20), Vec2(100, 20), 0xFFFFFFFFu);
  LineEnd();
  // Clearing quads does not reset drawCalls, so the earlier fill still counts.
  EXPECT_EQ(device.drawCalls, 2);  // the fill, then the whole batch at once
  ASSERT_EQ(device.quads.size(), 2u);
  // Batch width 3 about y = 10 covers 8.5 to 11.5.
  ExpectBox(device.quads[0], 0, 8.5f, 100, 11.5f);
}

}  // namespace
