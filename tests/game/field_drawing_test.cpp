// The play field's and the head-up display's drawing numbers, one table per routine:
// what each routine drew on the recording device against the numbers worked by hand
// from the game's rules; each case moves when one of its numbers moves by one step.
//
// Index:
//   the play field: DrawJewel, the twinkle, the frame and jewels under bump and shake,
//     the erasing jewels, the piece's wobble, obstacles through the hidden row
//   the head-up display: stars, meter markers, good-press flash, beat flash frame,
//     grade pop-up, meter flash, drop trails
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "game/effects_pool.h"
#include "game/rules/field_pools.h"
#include "game/play_drawing.h"
#include "game/play_overlays.h"
#include "game/play_state.h"
#include "game/round_end_show.h"
#include "game/rules/triplet.h"
#include "tests/game/drawing_fixture.h"

namespace {

using drawtest::AlphaOf;
using drawtest::Collector;
using drawtest::Drawn;
using drawtest::DrawingNumbers;
using drawtest::SetTick;
using drawtest::TableSize;

// =================================================================================
// The play field
// =================================================================================

// The image by style, first rule that applies, and the scale that brings it to 1.35 (on
// deck 2.7) times the size asked for.
TEST_F(DrawingNumbers, DrawJewelImageByStyle) {
  struct Case {
    int32_t side, colour;
    JewelStyle style;
    int image;
    float factor;
  } cases[] = {
      // level 0: the twinkle frame folds 0 1 2 3 3 2 1 0
      {0, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 88, 1.35f},
      {0, 1, {0, 0, 0, 0, 0, 0, 0, 3, 0, 0}, 91, 1.35f},
      {0, 1, {0, 0, 0, 0, 0, 0, 0, 4, 0, 0}, 91, 1.35f},
      {0, 1, {0, 0, 0, 0, 0, 0, 0, 5, 0, 0}, 90, 1.35f},
      {0, 1, {0, 0, 0, 0, 0, 0, 0, 7, 0, 0}, 88, 1.35f},
      {0, 1, {0, 0, 0, 0, 0, 0, 0, 9, 0, 0}, 89, 1.35f},
      {1, 4, {0, 0, 0, 0, 0, 0, 0, 6, 0, 0}, 121, 1.35f},
      // levels 1 and 2: one image each
      {0, 2, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 134, 1.35f},
      {1, 2, {0, 0, 0, 0, 0, 0, 0, 0, 2, 0}, 160, 1.35f},
      // level 3: the age folds 0..5 up and 6..11 down, halved
      {0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 3, 0}, 126, 1.35f},
      {0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 3, 1}, 126, 1.35f},
      {0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 3, 2}, 127, 1.35f},
      {0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 3, 4}, 128, 1.35f},
      {0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 3, 5}, 128, 1.35f},
      {0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 3, 6}, 128, 1.35f},
      {0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 3, 7}, 128, 1.35f},
      {0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 3, 8}, 127, 1.35f},
      {0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 3, 9}, 127, 1.35f},
      {0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 3, 10}, 126, 1.35f},
      {0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 3, 11}, 126, 1.35f},
      {0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 3, 16}, 128, 1.35f},
      {1, 3, {0, 0, 0, 0, 0, 0, 0, 0, 4, 19}, 168, 1.35f},
      // the other styles, by precedence
      {0, 3, {1, 1, 1, 1, 1, 1, 1, 0, 0, 0}, 514, 2.7f},
      {1, 3, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 519, 2.7f},
      {1, 3, {0, 1, 1, 1, 1, 1, 1, 0, 0, 0}, 208, 1.35f},
      {0, 3, {0, 0, 1, 1, 1, 1, 1, 0, 0, 0}, 177, 1.35f},
      {0, 3, {0, 0, 0, 1, 0, 1, 1, 0, 0, 0}, 77, 1.35f},
      {1, 3, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, 507, 1.35f},
      {0, 3, {0, 0, 0, 0, 1, 0, 0, 5, 3, 7}, 67, 1.35f},
      {1, 3, {0, 0, 1, 0, 1, 0, 0, 0, 2, 0}, 165, 1.35f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "side " << c.side << " colour " << c.colour << " image " << c.image);
    Clear();
    DrawJewel(device_, c.side, c.colour, Vec2(300.0f, 200.0f), Vec2(48.0f, 40.0f), 0.5f, c.style);
    ASSERT_FALSE(drawn_.sprites.empty());
    const Drawn& d = drawn_.sprites[0];
    EXPECT_EQ(d.image, c.image);
    const Vec2 size = TableSize(c.image);
    EXPECT_FLOAT_EQ(d.draw.scale.x, c.factor * 48.0f / size.x);
    EXPECT_FLOAT_EQ(d.draw.scale.y, c.factor * 40.0f / size.y);
    EXPECT_EQ(d.draw.position.x, 300.0f);
    EXPECT_EQ(d.draw.position.y, 200.0f);
    EXPECT_NEAR(static_cast<int>(AlphaOf(d.draw)), 128, 1);
    EXPECT_FALSE(d.draw.additive);
    // Only the obstacle adds its glow: none on the beat.
    EXPECT_EQ(drawn_.sprites.size(), c.style.obstacle != 0 ? 2u : 1u);
  }
  const JewelStyle kObstacle{0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  SetTick(0);
  Clear();
  DrawJewel(device_, 0, 0, Vec2(300.0f, 200.0f), Vec2(48.0f, 48.0f), 1.0f, kObstacle);
  ASSERT_EQ(drawn_.Of(207).size(), 1u);
  EXPECT_EQ(AlphaOf(drawn_.Of(207)[0].draw), 0u) << "no glow on the beat";
  SetTick(480);
  Clear();
  DrawJewel(device_, 0, 0, Vec2(300.0f, 200.0f), Vec2(48.0f, 48.0f), 1.0f, kObstacle);
  EXPECT_EQ(AlphaOf(drawn_.Of(207)[0].draw), 255u) << "full at half a beat";
}

// The frame's place: the board's centre plus (2, 1), moved by the landing bump (sinking
// 0.6 n² px over frames 1..6, then jiggling by 0.3 px steps) and by the round end's shake
// together; the jewels take the bump alone while it runs, else the shake.
TEST_F(DrawingNumbers, FieldFrameAndJewelsFollowTheBumpAndTheShake) {
  PlayField& field = g_PlayFields[0];
  rules::SetBoard(field, {"1....."});
  const float cx = (field.boardBox.left + field.boardBox.right) / 2.0f + 2.0f;
  const float cy = (field.boardBox.top + field.boardBox.bottom) / 2.0f + 1.0f;
  const PointF cell = CellCentre(field, 0, 0);
  struct Case {
    int32_t bumpPhase, bumpFrames;
    bool shake;
    float frameDx, frameDy, jewelDx, jewelDy;
  } cases[] = {
      {0, 0, false, 0.0f, 0.0f, 0.0f, 0.0f},   {2, 1, false, 0.0f, 0.6f, 0.0f, 0.6f},
      {2, 6, false, 0.0f, 21.6f, 0.0f, 21.6f}, {3, 7, false, 0.0f, 0.9f, 0.0f, 0.9f},
      {3, 10, false, 0.0f, 0.0f, 0.0f, 0.0f},  {3, 13, false, 0.0f, -0.9f, 0.0f, -0.9f},
      {0, 0, true, 2.0f, 0.0f, 2.0f, 0.0f},    {2, 3, true, 2.0f, 5.4f, 0.0f, 5.4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bump " << c.bumpPhase << "/" << c.bumpFrames << (c.shake ? " shaking" : ""));
    field.bumpPhase = c.bumpPhase;
    field.bumpFrames = c.bumpFrames;
    StopEndShake(field);
    if (c.shake) {
      StartEndShake(field);
      UpdateEndShake(field);
      UpdateEndShake(field);  // bit 1 set: +2
    }
    Clear();
    DrawFieldFrame(device_, field);
    DrawBoardJewels(device_, field);
    ASSERT_EQ(drawn_.Of(230).size(), 1u);
    EXPECT_NEAR(drawn_.Of(230)[0].draw.position.x, cx + c.frameDx, 1e-4);
    EXPECT_NEAR(drawn_.Of(230)[0].draw.position.y, cy + c.frameDy, 1e-4);
    ASSERT_EQ(drawn_.sprites.size(), 2u);
    EXPECT_NEAR(drawn_.sprites[1].draw.position.x, cell.x + c.jewelDx, 1e-4);
    EXPECT_NEAR(drawn_.sprites[1].draw.position.y, cell.y + c.jewelDy, 1e-4);
  }
  StopEndShake(field);
}

// An erased jewel explodes: its exploding image swelling 1.4 on the beat, an enlarging
// ghost fading over the beat, and an aura frame by its age and place, 2.5 cells above
// its row's bottom, in its colour's hue.
TEST_F(DrawingNumbers, ErasingJewelsByBeat) {
  PlayField& field = g_PlayFields[0];
  const float cell = field.cellSize;
  struct Case {
    int32_t row, column, colour, age, tick;
    float swell, ghost;
    int ghostAlpha, aura;
    float hue;
  } cases[] = {
      {0, 0, 2, 0, 0, 1.4f, 1.0f, 102, 428, 60.0f},
      {3, 4, 0, 5, 480, 1.0f, 1.5f, 51, 429, 300.0f},
      {1, 5, 4, 30, 240, 1.15f, 1.25f, 76, 432, 0.0f},
      {2, 1, 1, 23, 720, 1.0f, 1.75f, 25, 429, 180.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column << " tick " << c.tick);
    std::memset(static_cast<void*>(field.cells), 0, sizeof field.cells);
    FieldCell& k = field.cells[c.row][c.column];
    k.occupied = 1;
    k.erased = 1;
    k.colour = c.colour;
    k.cellAge = c.age;
    field.bumpPhase = 0;
    SetTick(c.tick);
    Clear();
    DrawErasingJewels(device_, field);
    ASSERT_EQ(drawn_.sprites.size(), 3u);
    const PointF centre = CellCentre(field, c.row, c.column);
    const Vec2 size = TableSize(174 + c.colour);
    const Drawn& jewel = drawn_.sprites[0];
    const Drawn& ghost = drawn_.sprites[1];
    const Drawn& aura = drawn_.sprites[2];
    EXPECT_EQ(jewel.image, 174 + c.colour);
    EXPECT_NEAR(jewel.draw.scale.x, 1.35f * c.swell * cell / size.x, 1e-5);
    EXPECT_EQ(jewel.draw.position.x, centre.x);
    EXPECT_EQ(jewel.draw.position.y, centre.y);
    EXPECT_EQ(AlphaOf(jewel.draw), 255u);
    EXPECT_EQ(ghost.image, 174 + c.colour);
    EXPECT_NEAR(ghost.draw.scale.x, 1.35f * c.ghost * cell / size.x, 1e-5);
    EXPECT_NEAR(static_cast<int>(AlphaOf(ghost.draw)), c.ghostAlpha, 1);
    EXPECT_EQ(aura.image, c.aura);
    EXPECT_EQ(aura.draw.position.x, centre.x);
    EXPECT_FLOAT_EQ(aura.draw.position.y, field.boardBox.bottom - cell * (static_cast<float>(c.row) + 2.5f));
    EXPECT_EQ(aura.draw.color, MakeColorHsva(c.hue, 0.75f, 1.0f, 0.8f));
    EXPECT_FALSE(aura.draw.additive);
  }
}

// A single jewel that has rested past 600 frames twinkles on frame 4 for good: the
// fourth plain image of its colour.
TEST_F(DrawingNumbers, RestingJewelKeepsItsTwinkleFromFrame601) {
  PlayField& field = g_PlayFields[0];
  rules::SetBoard(field, {"2....."});
  FieldCell& cell = field.cells[0][0];
  cell.cellAge = 600;
  cell.twinkleOn = 0;
  SeedGameRng(3);
  for (int frame = 601; frame <= 700; ++frame) {
    UpdateCellIdle(field);
    ASSERT_EQ(cell.cellAge, frame);
    Clear();
    DrawBoardJewels(device_, field);
    ASSERT_EQ(drawn_.sprites.size(), 1u);
    ASSERT_EQ(drawn_.sprites[0].image, 84 + 4 * 2 + 3) << "frame " << frame;
  }
}

// The piece shakes once past its warning time: jewel k takes direction (2k + n / 6) mod 8
// and step n mod 6 of the wobble table, scaled by 1.5 × the share of the warning span
// gone; so never more than 4.5 px, and 4.5 exactly at the limit on a third step.
TEST_F(DrawingNumbers, TripletWobble) {
  PlayField& field = g_PlayFields[0];
  TripletState& t = field.triplet;
  t.tripletState = kTripletControl;
  t.dropWarnTime = 100;
  t.dropTimeLimit = 162;  // a span of 62: n = 62 is a third step
  const PointF home[3] = {{300.0f, 400.0f}, {300.0f, 352.0f}, {348.0f, 400.0f}};
  for (int k = 0; k < 3; ++k) {
    t.drawPos[k] = home[k];
    t.colours[k] = k;
  }
  struct Case {
    int32_t k, n;
    float mx, my;  // the table's step: a multiple of the direction's axis
  } cases[] = {
      {0, 2, 3, 0},    // direction 0, (1, 0)
      {0, 8, -3, 0},   // direction 1
      {1, 1, 2, 2},    // direction 2, (1, 1)
      {1, 8, -3, -3},  // direction 3
      {2, 4, 1, -1},   // direction 4, (1, -1)
      {2, 8, -3, 3},   // direction 5
      {2, 14, 0, 3},   // direction 6, (0, 1)
      {2, 21, 0, -2},  // direction 7
      {0, 38, 0, 3},   // direction 6
      {0, 45, 0, -2},  // direction 7
      {1, 27, 0, 2},   // direction 6
      {1, 33, 0, -2},  // direction 7
      {0, 5, 0, 0},    // the sixth step rests
      {0, 62, 3, 3},   // the limit: 4.5 px
      {2, 62, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "jewel " << c.k << " n " << c.n);
    t.tripletAge = t.dropWarnTime + c.n;
    Clear();
    DrawTriplet(device_, field);
    ASSERT_EQ(drawn_.sprites.size(), 3u);
    const SpriteDraw& d = drawn_.sprites[c.k].draw;
    const float r = static_cast<float>(c.n) / 62.0f * 1.5f;
    EXPECT_NEAR(d.position.x - home[c.k].x, c.mx * r, 1e-4);
    EXPECT_NEAR(d.position.y - home[c.k].y, c.my * r, 1e-4);
    EXPECT_EQ(drawn_.sprites[c.k].image, 64 + c.k) << "the beat-timing image";
    EXPECT_FLOAT_EQ(d.scale.x, 1.35f * field.cellSize / TableSize(64 + c.k).x) << "at cell size";
  }
  for (int32_t n = 1; n <= 62; ++n) {
    t.tripletAge = t.dropWarnTime + n;
    Clear();
    DrawTriplet(device_, field);
    for (int k = 0; k < 3; ++k) {
      EXPECT_LE(std::fabs(drawn_.sprites[k].draw.position.x - home[k].x), 4.5f + 1e-4f) << n;
      EXPECT_LE(std::fabs(drawn_.sprites[k].draw.position.y - home[k].y), 4.5f + 1e-4f) << n;
    }
  }
  // Up to the warning time the piece does not shake; it swells 1.4 on the beat.
  SetTick(0);
  t.tripletAge = t.dropWarnTime;
  Clear();
  DrawTriplet(device_, field);
  ASSERT_EQ(drawn_.sprites.size(), 3u);
  EXPECT_EQ(drawn_.sprites[0].draw.position.x, home[0].x);
  EXPECT_EQ(drawn_.sprites[0].image, 84) << "the plain image of colour 0";
  EXPECT_FLOAT_EQ(drawn_.sprites[0].draw.scale.x, 1.35f * 1.4f * field.cellSize / TableSize(84).x);
}

// The obstacles' opacity by height: opaque in the board, fading across the hidden row,
// half through it at 0.5, gone at its top.
TEST_F(DrawingNumbers, FallingObstacleThroughTheHiddenRow) {
  PlayField& field = g_PlayFields[0];
  const int32_t rows = field.rows;
  struct Case {
    int32_t posY;
    int alpha;  // -1: not drawn
  } cases[] = {
      {0, 255},
      {(rows - 1) * kCellUnits - 1, 255},
      {(rows - 1) * kCellUnits, 255},
      {(rows - 1) * kCellUnits + kCellUnits / 4, 191},
      {(rows - 1) * kCellUnits + kCellUnits / 2, 128},
      {rows * kCellUnits - 1, 0},
      {rows * kCellUnits, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.posY);
    std::memset(static_cast<void*>(&field.drop), 0, sizeof field.drop);
    FallingObstacle& o = field.drop.obstacles[0];
    o.active = 1;
    o.delay = 0;
    o.posY = c.posY;
    o.drawX = 250.0f;
    o.drawY = 100.0f;
    Clear();
    DrawFallingObstacles(device_, field);
    if (c.alpha < 0) {
      EXPECT_TRUE(drawn_.sprites.empty());
      continue;
    }
    ASSERT_EQ(drawn_.Of(206).size(), 1u);
    EXPECT_NEAR(static_cast<int>(AlphaOf(drawn_.Of(206)[0].draw)), c.alpha, 1);
    EXPECT_EQ(drawn_.Of(206)[0].draw.position.y, 100.0f);
  }
}

// =================================================================================
// The head-up display
// =================================================================================

TEST_F(DrawingNumbers, VersusStars) {
  struct Case {
    int32_t side, rounds, wins;
    std::vector<std::pair<int, float>> stars;  // image, x
  } cases[] = {
      {1, 2, 1, {{16, 832.0f}, {17, 809.0f}}},
      {0, 2, 1, {{16, 448.0f}, {17, 471.0f}}},
      {0, 3, 0, {{17, 448.0f}, {17, 471.0f}, {17, 494.0f}}},
      {1, 3, 2, {{16, 832.0f}, {16, 809.0f}, {17, 786.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.side << " " << c.rounds << " " << c.wins);
    Clear();
    DrawVersusWins(device_, c.side, c.rounds, c.wins);
    ASSERT_EQ(drawn_.sprites.size(), c.stars.size());
    for (size_t i = 0; i < c.stars.size(); ++i) {
      EXPECT_EQ(drawn_.sprites[i].image, c.stars[i].first);
      EXPECT_EQ(drawn_.sprites[i].draw.position.x, c.stars[i].second);
      EXPECT_EQ(drawn_.sprites[i].draw.position.y, 28.0f);
    }
  }
}

// The obstacle meter's markers side by side from the meter's start (4 px left of the
// board on side 0, 32 on side 1), each half its width from the last: small 14 px,
// middle 20, large 28; the full bar 161 px in.
TEST_F(DrawingNumbers, ObstacleMeterMarkerPlaces) {
  struct Case {
    int32_t side, incoming;
    std::vector<std::pair<int, float>> markers;  // image, x from the meter's start
  } cases[] = {
      {0, 2, {{269, 7.0f}, {269, 21.0f}}},
      {1, 7, {{269, 7.0f}, {269, 21.0f}, {269, 35.0f}, {269, 49.0f}, {269, 63.0f}, {269, 77.0f}, {270, 94.0f}}},
      {0,
       42,
       {{269, 7.0f},
        {269, 21.0f},
        {269, 35.0f},
        {269, 49.0f},
        {269, 63.0f},
        {269, 77.0f},
        {270, 94.0f},
        {270, 114.0f},
        {270, 134.0f},
        {270, 154.0f},
        {270, 174.0f},
        {271, 198.0f}}},
      {1,
       127,
       {{269, 7.0f},
        {269, 21.0f},
        {269, 35.0f},
        {269, 49.0f},
        {269, 63.0f},
        {269, 77.0f},
        {270, 94.0f},
        {270, 114.0f},
        {270, 134.0f},
        {270, 154.0f},
        {270, 174.0f},
        {271, 198.0f},
        {271, 226.0f},
        {271, 254.0f},
        {271, 282.0f},
        {271, 310.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "side " << c.side << " incoming " << c.incoming);
    PlayField& field = g_PlayFields[c.side];
    const float start = field.boardBox.left - (c.side == 0 ? 4.0f : 32.0f);
    field.attack.incomingShown = c.incoming;
    field.stateFrames = 0;
    Clear();
    DrawObstacleMeter(device_, field);
    ASSERT_EQ(drawn_.sprites.size(), c.markers.size());
    for (size_t i = 0; i < c.markers.size(); ++i) {
      EXPECT_EQ(drawn_.sprites[i].image, c.markers[i].first) << i;
      EXPECT_FLOAT_EQ(drawn_.sprites[i].draw.position.x, start + c.markers[i].second) << i;
      EXPECT_FLOAT_EQ(drawn_.sprites[i].draw.position.y, field.boardBox.top - 14.0f) << i;
    }
  }
  PlayField& field = g_PlayFields[1];
  field.attack.incomingShown = 127;
  field.stateFrames = 2;
  Clear();
  DrawObstacleMeter(device_, field);
  ASSERT_EQ(drawn_.Of(272).size(), 1u);
  EXPECT_FLOAT_EQ(drawn_.Of(272)[0].draw.position.x, field.boardBox.left - 32.0f + 161.0f);
}

// The good-press flash over its 20 frames at the press's place on the bar: 6 / n for
// the first three, then 3 f + 1, fading to nothing; its glow a quarter of that, at half
// the alpha, added.
TEST_F(DrawingNumbers, GoodPressFlashByFrame) {
  PlayField& field = g_PlayFields[0];
  const float x = field.boardBox.right + 19.0f;
  const float y = field.boardBox.top + 62.0f + 400.0f * 0.25f;  // tick 240 of an even beat
  struct Case {
    int32_t frame;
    float scale;
    int alpha;  // -1: over
  } cases[] = {{1, 6.0f, 242},  {2, 3.0f, 229}, {3, 2.0f, 216}, {4, 1.6f, 204},
               {10, 2.5f, 127}, {20, 4.0f, 0},  {21, 0.0f, -1}};
  SetTick(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    field.goodPressEffect = 1;
    field.goodPressFrames = c.frame - 1;
    field.goodPressTick = 240;
    field.goodPressBeat = 0;
    field.pressTick = -1;
    Clear();
    DrawBeatPowerMeter(device_, field, 0);
    if (c.alpha < 0) {
      EXPECT_TRUE(drawn_.Of(14).empty());
      EXPECT_EQ(drawn_.Of(290).size(), 0u);
      EXPECT_EQ(field.goodPressEffect, 0);
      continue;
    }
    ASSERT_EQ(drawn_.Of(290).size(), 1u);
    ASSERT_EQ(drawn_.Of(14).size(), 1u);
    const SpriteDraw mark = drawn_.Of(290)[0].draw;
    const SpriteDraw glow = drawn_.Of(14)[0].draw;
    EXPECT_FLOAT_EQ(mark.position.x, x);
    EXPECT_FLOAT_EQ(mark.position.y, y);
    EXPECT_NEAR(mark.scale.x, c.scale, 1e-5);
    EXPECT_EQ(static_cast<int>(AlphaOf(mark)), c.alpha);
    EXPECT_FALSE(mark.additive);
    EXPECT_NEAR(glow.scale.x, 0.25f * c.scale, 1e-5);
    EXPECT_EQ(static_cast<int>(AlphaOf(glow)), c.alpha / 2);
    EXPECT_TRUE(glow.additive);
  }
}

// The frame round the picture flashes on each beat: 7 px wide and opaque on the beat,
// thinning and fading to nothing over it.
TEST_F(DrawingNumbers, BeatFlashFrameOverTheBeat) {
  struct Case {
    int32_t tick;
    float width;
    uint8_t alpha;
  } cases[] = {{0, 7.0f, 255}, {240, 5.25f, 191}, {480, 3.5f, 127}, {720, 1.75f, 63}, {959, 7.0f / 960.0f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    SetTick(c.tick);
    Clear();
    DrawBeatFlashFrame(device_);
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    ASSERT_TRUE(LineBox(left, top, right, bottom));
    // Each edge is a band of the line's width centred on the picture's border.
    EXPECT_NEAR(right - left, 1279.0f + c.width, 1e-3);
    EXPECT_NEAR(bottom - top, 719.0f + c.width, 1e-3);
    EXPECT_NEAR(left, -c.width / 2.0f, 1e-3);
    for (const testsupport::RecordedQuad& q : device_.quads) {
      EXPECT_EQ(q.v[0].color.a, c.alpha);
      EXPECT_EQ(q.blend, plat::gfx::BlendMode::Normal);
    }
  }
}

// The grade pop-up by the frame it is drawn in: the best grade at full opacity at once,
// the others fading in over ten frames; all fade out by 1/8 a frame after frame 22 and
// end after frame 29.
TEST_F(DrawingNumbers, GradePopupOpacityByFrame) {
  PlayField& field = g_PlayFields[0];
  struct Case {
    int32_t grade, frame;
    float alpha;  // negative: not drawn
  } cases[] = {
      {0, 1, 1.0f},    {0, 10, 1.0f},  {0, 22, 1.0f},   {0, 23, 0.875f}, {0, 25, 0.625f},
      {0, 29, 0.125f}, {0, 30, -1.0f}, {1, 1, 0.1f},    {1, 5, 0.5f},    {1, 10, 1.0f},
      {1, 11, 1.0f},   {1, 22, 1.0f},  {1, 23, 0.875f}, {2, 9, 0.9f},    {2, 28, 0.25f},
  };
  field.savedDrawX = 333;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "grade " << c.grade << " frame " << c.frame);
    StartGradePopup(field, c.grade);
    for (int32_t f = 1; f < c.frame; ++f) DrawGradePopup(device_, field);
    Clear();
    DrawGradePopup(device_, field);
    if (c.alpha < 0.0f) {
      EXPECT_TRUE(drawn_.sprites.empty());
      EXPECT_EQ(field.gradePopupOn, 0);
      continue;
    }
    ASSERT_EQ(drawn_.sprites.size(), 1u);
    const Drawn& d = drawn_.sprites[0];
    EXPECT_EQ(d.image, 291 + c.grade);
    EXPECT_EQ(d.draw.color, MakeColorHsva(0.0f, 0.0f, 1.0f, c.alpha));
    EXPECT_EQ(d.draw.position.x, 333.0f);
    EXPECT_FLOAT_EQ(d.draw.position.y, field.boardBox.bottom - field.cellSize * static_cast<float>(field.rows - 2));
    EXPECT_EQ(d.draw.scale.x, 1.0f);
  }
}

// The meter flash by frame: 226 widening and flattening, 227 growing and fading, over
// t = frame / 12; the twelfth frame ends it.
TEST_F(DrawingNumbers, MeterFlashByFrame) {
  for (int side : {0, 1}) {
    PlayField& field = g_PlayFields[side];
    const float x = (side == 0 ? field.boardBox.left - 4.0f : field.boardBox.left - 32.0f) + 161.0f;
    struct Case {
      int32_t frame;
      float t;  // negative: the flash is over
    } cases[] = {{1, 1.0f / 12.0f}, {6, 0.5f}, {9, 0.75f}, {11, 11.0f / 12.0f}, {12, -1.0f}};
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "side " << side << " frame " << c.frame);
      StartMeterFlash(field);
      for (int32_t f = 1; f < c.frame; ++f) DrawObstacleMeterFlash(device_, field);
      Clear();
      DrawObstacleMeterFlash(device_, field);
      if (c.t < 0.0f) {
        EXPECT_TRUE(drawn_.sprites.empty());
        EXPECT_EQ(field.meterFlashOn, 0);
        continue;
      }
      ASSERT_EQ(drawn_.Of(226).size(), 1u);
      ASSERT_EQ(drawn_.Of(227).size(), 1u);
      const SpriteDraw flash = drawn_.Of(226)[0].draw;
      const SpriteDraw glow = drawn_.Of(227)[0].draw;
      EXPECT_FLOAT_EQ(flash.position.x, x);
      EXPECT_FLOAT_EQ(flash.position.y, field.boardBox.top - 14.0f);
      EXPECT_NEAR(flash.scale.x, 1.0f + 0.5f * c.t, 1e-5);
      EXPECT_NEAR(flash.scale.y, 1.0f - c.t, 1e-5);
      EXPECT_EQ(AlphaOf(flash), 255u);
      EXPECT_NEAR(glow.scale.x, 1.0f + 0.1f * c.t, 1e-5);
      EXPECT_EQ(glow.color, MakeColorHsva(0.0f, 0.0f, 1.0f, 1.0f - c.t));
    }
  }
}

// A hit's drop trail: one ghost per 67.2 px of fall (at least the start and the end),
// the end one brightest, all fading by 13 a frame, freed after 20 frames. Alphas are
// the drawn halves of a = trunc((k − j) × −120 / k) − 13 × frame + 255.
TEST_F(DrawingNumbers, DropTrailGhosts) {
  struct Case {
    float fall;
    int32_t frame;
    std::vector<int> halves;  // per ghost from the start of the fall; 0: not drawn
  } cases[] = {
      {0.0f, 1, {61, 121}},
      {100.0f, 1, {61, 121}},
      {134.0f, 1, {61, 121}},
      {134.5f, 1, {61, 91, 121}},
      {210.0f, 1, {61, 81, 101, 121}},
      {336.0f, 1, {61, 73, 85, 97, 109, 121}},
      {336.0f, 10, {2, 14, 26, 38, 50, 62}},
      {336.0f, 19, {0, 0, 0, 0, 0, 4}},
      {336.0f, 20, {0, 0, 0, 0, 0, 0}},
      {480.0f, 1, {61, 70, 78, 87, 95, 104, 112, 121}},
  };
  PlayField& field = g_PlayFields[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fall " << c.fall << " frame " << c.frame);
    field.dropTrails.Clear();
    ASSERT_TRUE(SpawnDropTrail(field, 2, PointF{200.0f, 100.0f}, PointF{200.0f, 100.0f + c.fall}));
    for (int32_t f = 1; f < c.frame; ++f) DrawDropTrails(device_, field);
    Clear();
    DrawDropTrails(device_, field);
    const float step = c.fall / static_cast<float>(c.halves.size() - 1);
    size_t drawn = 0;
    for (size_t j = 0; j < c.halves.size(); ++j) {
      if (c.halves[j] == 0) continue;
      SCOPED_TRACE(j);
      ASSERT_LT(drawn, drawn_.sprites.size());
      const Drawn& d = drawn_.sprites[drawn++];
      EXPECT_EQ(d.image, 74 + 2) << "the Korvasel look";
      EXPECT_EQ(d.draw.position.x, 200.0f);
      EXPECT_NEAR(d.draw.position.y, 100.0f + static_cast<float>(j) * step, 1e-3);
      EXPECT_EQ(d.draw.color, MakeColorHsva(0.0f, 0.0f, 1.0f, static_cast<float>(c.halves[j]) / 255.0f));
    }
    EXPECT_EQ(drawn_.sprites.size(), drawn);
  }
  // The twenty-first frame frees the record.
  field.dropTrails.Clear();
  ASSERT_TRUE(SpawnDropTrail(field, 2, PointF{200.0f, 100.0f}, PointF{200.0f, 300.0f}));
  for (int f = 0; f < 21; ++f) DrawDropTrails(device_, field);
  EXPECT_EQ(field.dropTrails.count, 0);
}


}  // namespace
