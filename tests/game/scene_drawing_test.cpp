// The drawing numbers around the fields, one table per routine: the characters and the
// thrown attack, the round end and the ready count-down, the metronome and the beat
// lanes, the lesson, the join-in and the stage banner; what each routine drew on the
// recording device against the numbers worked by hand from the game's rules.
//
// Index:
//   characters and effects: playing layers and warning, aura, projectiles, burst
//   the round end: top-out mark, ready count-down, round banner
//   overlays: tempo needle, lane marks
//   the lesson, the join-in and the banner
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/dev_settings.h"
#include "engine/sound.h"
#include "game/character_anim.h"
#include "game/effects_pool.h"
#include "game/join_in.h"
#include "game/rules/korvasel_effects.h"
#include "game/rules/obstacles.h"
#include "game/play_drawing.h"
#include "game/play_state.h"
#include "game/ready_intro.h"
#include "game/round_end_show.h"
#include "game/run_tallies.h"
#include "game/stage_background.h"
#include "game/tutorial.h"
#include "tests/game/drawing_fixture.h"

namespace {

using drawtest::AlphaOf;
using drawtest::Collector;
using drawtest::Drawn;
using drawtest::DrawingNumbers;
using drawtest::SetTick;
using drawtest::TableSize;

// =================================================================================
// The characters and the effects
// =================================================================================

// The playing character's layers: the beat bob (layers 0 and 3 by 4 px, layer 1 by 2,
// layer 2 never), limited while obstacles wait, the threat tint by the play-state frame
// and character 21's layer 3 set 48 px aside.
TEST_F(DrawingNumbers, PlayingCharacterLayers) {
  LoadCharacterImages(&device_, 21);
  constexpr uint32_t kRed = 0xFFFF8080u;
  constexpr uint32_t kPale = 0xFFFFE9C3u;
  constexpr uint32_t kWhite = 0xFFFFFFFFu;
  struct Case {
    int32_t side, character, level;  // level -1: no obstacles wait
    int32_t beatInBar, tick, frames;
    float bob;  // layer 0's and 3's drop; layer 1 drops half of it
    uint32_t tint;
  } cases[] = {
      // no obstacles: a bob on every beat, 4 px up to tick 50, 2 px to 100 and past 909
      {0, 0, -1, 2, 0, 0, 4.0f, kWhite},
      {0, 0, -1, 2, 50, 0, 4.0f, kWhite},
      {0, 0, -1, 2, 51, 0, 2.0f, kWhite},
      {0, 0, -1, 2, 100, 0, 2.0f, kWhite},
      {0, 0, -1, 2, 101, 0, 0.0f, kWhite},
      {0, 0, -1, 2, 909, 0, 0.0f, kWhite},
      {0, 0, -1, 2, 910, 0, 2.0f, kWhite},
      // level 0 (bar 1 of 4 beats: b = 4 + beat): b mod 4 = 0 from its start, 3 at its end
      {0, 0, 0, 4, 0, 0, 4.0f, kRed},
      {0, 0, 0, 1, 0, 0, 0.0f, kRed},
      {0, 0, 0, 2, 0, 0, 0.0f, kRed},
      {0, 0, 0, 3, 0, 0, 0.0f, kRed},
      {0, 0, 0, 3, 910, 0, 2.0f, kRed},
      {0, 0, 0, 4, 910, 0, 0.0f, kRed},
      // level 0's tint: red for 15 frames of every 30
      {0, 0, 0, 1, 200, 14, 0.0f, kRed},
      {0, 0, 0, 1, 200, 15, 0.0f, kWhite},
      {0, 0, 0, 1, 200, 29, 0.0f, kWhite},
      {0, 0, 0, 1, 200, 30, 0.0f, kRed},
      {0, 0, 0, 1, 200, 44, 0.0f, kRed},
      {0, 0, 0, 1, 200, 45, 0.0f, kWhite},
      {0, 0, 0, 1, 200, 60, 0.0f, kRed},
      // level 1 on even beats; level 2 on every one
      {0, 0, 1, 2, 0, 0, 4.0f, kRed},
      {0, 0, 1, 1, 0, 29, 0.0f, kRed},
      {0, 0, 1, 1, 910, 30, 2.0f, kWhite},
      {0, 0, 2, 1, 0, 59, 4.0f, kRed},
      {0, 0, 2, 1, 0, 60, 4.0f, kWhite},
      {0, 0, 3, 1, 0, 89, 4.0f, kPale},
      {0, 0, 3, 1, 0, 90, 4.0f, kWhite},
      {0, 0, 4, 1, 0, 119, 4.0f, kPale},
      {0, 0, 4, 1, 0, 120, 4.0f, kWhite},
      // level 5 (fewer than the last threshold): bobs on every beat, no tint, no warning
      {1, 0, 5, 1, 0, 0, 4.0f, kWhite},
      {1, 0, 3, 1, 0, 0, 4.0f, kPale},
      // character 21 sets its layer 3 aside
      {0, 21, -1, 2, 200, 0, 0.0f, kWhite},
      {1, 21, -1, 2, 0, 0, 4.0f, kWhite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "side " << c.side << " character " << c.character << " level " << c.level
                                    << " beat " << c.beatInBar << " tick " << c.tick << " frame " << c.frames);
    PlayField& field = g_PlayFields[c.side];
    field.characterId = c.character;
    field.attack.incomingObstacles = c.level < 0 ? 0 : g_JammerThresholds[c.level];
    if (c.level >= 0) {
      ASSERT_EQ(IncomingLevel(field), c.level);
    }
    SetAnimState(field, kAnimPlaying);
    UpdateCharacter(field);
    g_BeatClockSnapshot.running = 1;
    g_BeatClockSnapshot.bar = 1;
    g_BeatClockSnapshot.beatsPerBar = 4;
    g_BeatClockSnapshot.beatInBar = c.beatInBar;
    g_BeatClockSnapshot.tick = c.tick;
    g_PlayStateFrames = c.frames;
    Clear();
    DrawCharacterScene(device_, field);
    ASSERT_GE(drawn_.sprites.size(), 4u);
    // Drawn from the last layer to the first: 3, 2, 1, 0.
    const float x = SceneOf(field).character.charPosX;
    const float y = SceneOf(field).character.charPosY;
    const float aside = c.character == 21 ? (c.side == 0 ? -48.0f : 48.0f) : 0.0f;
    const float drops[4] = {c.bob, c.bob / 2.0f, 0.0f, c.bob};
    for (int layer = 0; layer < 4; ++layer) {
      SCOPED_TRACE(layer);
      const Drawn& d = drawn_.sprites[static_cast<size_t>(3 - layer)];
      EXPECT_EQ(d.draw.position.x, x + (layer == 3 ? aside : 0.0f));
      EXPECT_EQ(d.draw.position.y, y + drops[layer]);
      EXPECT_EQ(d.draw.color, c.tint);
      EXPECT_EQ(d.draw.scale.x, c.side == 0 ? 1.0f : -1.0f);
    }
    if (c.level >= 0) {
      EXPECT_EQ(drawn_.sprites[3].image, (c.level <= 2 ? 530 : 525) + 26 * c.character) << "the worried face";
    }
    // The warning beside the head, its back darker the more obstacles wait; none at level 5.
    const std::vector<Drawn> back = drawn_.Of(321);
    if (c.level < 0 || c.level > 4) {
      EXPECT_TRUE(back.empty());
      continue;
    }
    constexpr uint32_t kBacks[5] = {0xFF000000u, 0xFF400000u, 0xFFFF0000u, 0xFFFF8080u, 0xFFFFFFFFu};
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].draw.position.x, x + (c.side == 0 ? -35.0f : 35.0f));
    EXPECT_EQ(back[0].draw.position.y, y - 37.0f);
    EXPECT_EQ(back[0].draw.scale.x, c.side == 0 ? -1.0f : 1.0f) << "mirrored on side 0";
    EXPECT_EQ(back[0].draw.color, kBacks[c.level]);
    const std::vector<Drawn> sign = drawn_.Of(c.level <= 2 ? 320 : 319);
    ASSERT_EQ(sign.size(), 1u);
    EXPECT_EQ(sign[0].draw.position.x, back[0].draw.position.x);
    EXPECT_EQ(sign[0].draw.color, kWhite);
  }
  for (PlayField& field : g_PlayFields) field.characterId = 0;
  ReleaseCharacterImages(21);
}

// The Korvasel aura over the character: its size by state and frame (popping up while
// the erase waits, shrinking as the attack charges, swelling and fading on release),
// half of it, times the beat pulse 1.2 − t / 2400 of the first half beat.
TEST_F(DrawingNumbers, KorvaselAura) {
  struct Case {
    int32_t state, frames, tick;
    float size, alpha;
  } cases[] = {
      {kAnimEraseWaiting, 0, 0, 0.2f, 1.0f},   {kAnimEraseWaiting, 1, 0, 0.4f, 1.0f},
      {kAnimEraseWaiting, 2, 0, 0.7f, 1.0f},   {kAnimEraseWaiting, 3, 0, 1.0f, 1.0f},
      {kAnimEraseWaiting, 4, 0, 1.1f, 1.0f},   {kAnimEraseWaiting, 5, 0, 1.3f, 1.0f},
      {kAnimEraseWaiting, 6, 0, 1.2f, 1.0f},   {kAnimEraseWaiting, 7, 0, 1.1f, 1.0f},
      {kAnimEraseWaiting, 8, 240, 1.0f, 1.0f}, {kAnimCharging, 6, 0, 0.75f, 1.0f},
      {kAnimCharging, 12, 0, 0.0f, 1.0f},      {kAnimRelease, 5, 0, 1.25f, 0.75f},
  };
  PlayField& field = g_PlayFields[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " frame " << c.frames);
    SetAnimState(field, c.state);
    UpdateCharacter(field);
    SceneOf(field).character.animFrames = c.frames;
    SetTick(c.tick);
    Clear();
    DrawCharacterScene(device_, field);
    ASSERT_EQ(drawn_.Of(314).size(), 1u);
    const SpriteDraw aura = drawn_.Of(314)[0].draw;
    const float pulse = 1.2f - static_cast<float>(c.tick) / 2400.0f;
    EXPECT_NEAR(aura.scale.x, c.size * 0.5f * pulse, 1e-5);
    EXPECT_EQ(aura.color, MakeColorHsva(0.0f, 0.0f, 1.0f, c.alpha));
    EXPECT_EQ(aura.position.x, SceneOf(field).character.charPosX);
    EXPECT_EQ(aura.position.y, SceneOf(field).character.charPosY);
    if (c.state == kAnimRelease) {
      ASSERT_EQ(drawn_.Of(324 + c.frames).size(), 1u) << "the release's frame";
    }
  }
  // From the half beat on the pulse keeps its last value.
  SetAnimState(field, kAnimEraseWaiting);
  SceneOf(field).character.animFrames = 10;
  SetTick(479);
  Clear();
  DrawCharacterScene(device_, field);
  SetTick(700);
  Clear();
  DrawCharacterScene(device_, field);
  EXPECT_NEAR(drawn_.Of(314)[0].draw.scale.x, 0.5f * (1.2f - 479.0f / 2400.0f), 1e-5);
}

// A thrown projectile: image 297 + its kind, turned by its heading, added; one on a
// path grows to its size over the first third of its path (frames alive / (N / 3)),
// a straight one is full size from the start.
TEST_F(DrawingNumbers, ThrownProjectilesGrowOverAThirdOfTheirPath) {
  struct Case {
    int32_t mode, kind, framesAlive;
    float k;
  } cases[] = {
      {kMotionPath, 11, 0, 0.0f},  {kMotionPath, 12, 5, 1.0f / 3.0f}, {kMotionPath, 13, 14, 14.0f / 15.0f},
      {kMotionPath, 14, 15, 1.0f}, {kMotionPath, 15, 40, 1.0f},       {kMotionStraight, 11, 0, 1.0f},
  };
  PlayField& field = g_PlayFields[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " frames " << c.framesAlive);
    SceneOf(field).effects = EffectsPool{};
    EffectRecord record{};
    record.motionMode = c.mode;
    record.effectKind = c.kind;
    record.pathCount = 46;  // 120 BPM
    record.framesAlive = c.framesAlive;
    record.hue = 200.0f;
    record.saturation = 0.5f;
    record.value = 1.0f;
    record.alpha = 0.75f;
    record.scaleX = record.scaleY = 1.0f;
    record.heading = 33.0f;
    record.drawX = 410.0f;
    record.drawY = 120.0f;
    SpawnEffect(field, record);
    Clear();
    DrawEffects(device_, field);
    ASSERT_EQ(drawn_.sprites.size(), 1u);
    const Drawn& d = drawn_.sprites[0];
    EXPECT_EQ(d.image, 297 + c.kind);
    EXPECT_NEAR(d.draw.scale.x, c.k, 1e-5);
    EXPECT_EQ(d.draw.angle, 33.0f);
    EXPECT_EQ(d.draw.position.x, 410.0f);
    EXPECT_TRUE(d.draw.additive);
    EXPECT_EQ(d.draw.color, MakeColorHsva(200.0f, 0.5f, 1.0f, 0.75f));
  }
}

// A projectile that arrives turns into a burst: image 256 at its point, scale 1.5,
// additive, saturation 0.5, value falling from 1 over its 20 frames.
TEST_F(DrawingNumbers, BurstWhereTheProjectileArrived) {
  PlayField& field = g_PlayFields[0];
  EffectRecord record{};
  record.motionMode = kMotionStraight;
  record.hue = 120.0f;
  record.drawX = 500.0f;
  record.drawY = 150.0f;
  SpawnEffect(field, record);
  ASSERT_EQ(SceneOf(field).effects.count, 1);
  TurnIntoBurst(field, 0);
  Clear();
  DrawEffects(device_, field);
  ASSERT_EQ(drawn_.sprites.size(), 1u);
  const Drawn& d = drawn_.sprites[0];
  EXPECT_EQ(d.image, 256);
  EXPECT_EQ(d.draw.position.x, 500.0f);
  EXPECT_EQ(d.draw.position.y, 150.0f);
  EXPECT_EQ(d.draw.scale.x, 1.5f);
  EXPECT_EQ(d.draw.scale.y, 1.5f);
  EXPECT_TRUE(d.draw.additive);
  EXPECT_EQ(d.draw.color, MakeColorHsv(120.0f, 0.5f, 1.0f));
  UpdateEffects(field);  // 19 of 20 frames left
  Clear();
  DrawEffects(device_, field);
  ASSERT_EQ(drawn_.sprites.size(), 1u);
  EXPECT_EQ(drawn_.sprites[0].draw.color, MakeColorHsv(120.0f, 0.5f, 19.0f / 20.0f));
  EXPECT_EQ(drawn_.sprites[0].draw.scale.x, 1.5f);
}

// =================================================================================
// The round end
// =================================================================================

// The top-out mark drops in from 32 times its size over 20 frames, bounces 1.6, 1.5,
// 1.7, 3.1 and rests at 1.8; while the jewels fall it stays at 1.8 without the shake.
TEST_F(DrawingNumbers, TopOutMarkByFrame) {
  PlayField& field = g_PlayFields[1];
  RoundEndBlock& e = SceneOf(field).roundEnd;
  const float x = field.boardBox.left + field.cellSize * 4.5f;
  const float y = field.boardBox.bottom - field.cellSize * (static_cast<float>(field.rows) - 1.5f);
  struct Case {
    int32_t stage, frame;
    float scale, alpha;
  } cases[] = {
      {1, 0, 32.0f, 0.3f}, {1, 5, 24.45f, 0.3f}, {1, 10, 16.9f, 0.5f}, {1, 19, 3.31f, 0.95f},
      {1, 20, 1.6f, 1.0f}, {1, 21, 1.5f, 1.0f},  {1, 22, 1.7f, 1.0f},  {1, 23, 3.1f, 1.0f},
      {1, 24, 1.8f, 1.0f}, {1, 54, 1.8f, 1.0f},  {2, 3, 1.8f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stage " << c.stage << " frame " << c.frame);
    ResetRoundEndBlock(field);
    e.collapseStage = c.stage;
    e.topOutColumn = 4;
    e.roundEndFrames = c.frame;
    Clear();
    DrawRoundEnd(device_, field);
    ASSERT_EQ(drawn_.Of(304).size(), 1u);
    const SpriteDraw d = drawn_.Of(304)[0].draw;
    EXPECT_NEAR(d.scale.x, c.scale, 1e-4);
    EXPECT_NEAR(d.scale.y, c.scale, 1e-4);
    EXPECT_EQ(d.color, MakeColorHsva(0.0f, 0.0f, 1.0f, c.alpha));
    EXPECT_FLOAT_EQ(d.position.x, x);
    EXPECT_FLOAT_EQ(d.position.y, y);
  }
  // The shake moves the mark in stage 1 only.
  ResetRoundEndBlock(field);
  e.collapseStage = 1;
  e.topOutColumn = 4;
  e.roundEndFrames = 30;
  StartEndShake(field);
  UpdateEndShake(field);
  UpdateEndShake(field);  // bit 1 set: +2
  Clear();
  DrawRoundEnd(device_, field);
  EXPECT_FLOAT_EQ(drawn_.Of(304)[0].draw.position.x, x + 2.0f);
  e.collapseStage = 2;
  Clear();
  DrawRoundEnd(device_, field);
  EXPECT_FLOAT_EQ(drawn_.Of(304)[0].draw.position.x, x);
}

// The ready count-down: the logo in its first second; then the number, 3 for the first
// second, swelling to 1.4 times its size as each second starts and settled within 80 ms,
// between the two bars; in every state the shade's two halves, mirrored, fading out over the go's first
// 200 ms.
TEST_F(DrawingNumbers, ReadyCountdownByMillisecond) {
  const float shadeW = TableSize(242).x;
  struct Case {
    int32_t state;
    float ms;
    int number;  // -1: none
    float scale, shade;
  } cases[] = {
      {kReadyFadeIn, 500.0f, -1, 1.0f, 0.5f},
      {kReadyCountdown, 0.0f, 246, 1.0f, 0.5f},
      {kReadyCountdown, 1.0f, 246, 1.395f, 0.5f},
      {kReadyCountdown, 40.0f, 246, 1.2f, 0.5f},
      {kReadyCountdown, 80.0f, 246, 1.0f, 0.5f},
      {kReadyCountdown, 999.0f, 246, 1.0f, 0.5f},
      {kReadyCountdown, 1001.0f, 245, 1.395f, 0.5f},
      {kReadyCountdown, 1060.0f, 245, 1.1f, 0.5f},
      {kReadyCountdown, 2500.0f, 244, 1.0f, 0.5f},
      {kReadyGo, 100.0f, -1, 1.0f, 0.25f},
      {kReadyGo, 300.0f, -1, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " at " << c.ms << " ms");
    g_ReadyBlock = ReadyBlock{};
    g_ReadyBlock.readyState = c.state;
    g_ReadyBlock.readyMs = c.ms;
    Clear();
    DrawReadyCountdown(device_);
    if (c.state == kReadyFadeIn) {
      ASSERT_EQ(drawn_.Of(243).size(), 1u);
      EXPECT_EQ(drawn_.Of(243)[0].draw.position.x, 640.0f);
      EXPECT_EQ(drawn_.Of(243)[0].draw.position.y, 340.0f);
    }
    if (c.number >= 0) {
      ASSERT_EQ(drawn_.Of(c.number).size(), 1u);
      const SpriteDraw n = drawn_.Of(c.number)[0].draw;
      EXPECT_EQ(n.position.x, 640.0f);
      EXPECT_EQ(n.position.y, 340.0f);
      EXPECT_NEAR(n.scale.x, c.scale, 1e-4);
      const std::vector<Drawn> bars = drawn_.Of(247);
      ASSERT_EQ(bars.size(), 2u);
      EXPECT_EQ(bars[0].draw.position.x, 360.0f);
      EXPECT_EQ(bars[1].draw.position.x, 920.0f);
      EXPECT_NEAR(bars[1].draw.scale.y, c.scale, 1e-4);
    }
    const std::vector<Drawn> shade = drawn_.Of(242);
    ASSERT_EQ(shade.size(), 2u);
    EXPECT_FLOAT_EQ(shade[0].draw.position.x, 640.0f - shadeW / 2.0f);
    EXPECT_FLOAT_EQ(shade[1].draw.position.x, 640.0f + shadeW / 2.0f);
    EXPECT_EQ(shade[0].draw.scale.x, 1.0f);
    EXPECT_EQ(shade[1].draw.scale.x, -1.0f);
    EXPECT_EQ(shade[0].draw.color, MakeColorHsva(0.0f, 0.0f, 0.0f, c.shade));
  }
}

// The round's banner: "Winner!" red, "Lose..." cyan, in font 18 at the board's centre,
// scale 3 as it appears.
TEST_F(DrawingNumbers, RoundBannerText) {
  for (int32_t result : {1, 2}) {
    SCOPED_TRACE(result);
    PlayField& field = g_PlayFields[1];
    ResetRoundEndBlock(field);
    SetRoundBanner(field, result);
    Clear();
    DrawRoundEnd(device_, field);
    const std::u16string want = result == 1 ? u"Winner!" : u"Lose...";
    const Collector::Text* text = nullptr;
    for (const Collector::Text& t : drawn_.texts) {
      if (t.text == want && t.draw.color == MakeColorHsv(result == 1 ? 0.0f : 180.0f, 1.0f, 1.0f)) text = &t;
    }
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->draw.font, 18);
    EXPECT_EQ(text->draw.anchor, 4);
    EXPECT_FLOAT_EQ(text->draw.position.x, (field.boardBox.left + field.boardBox.right) / 2.0f);
    EXPECT_FLOAT_EQ(text->draw.position.y, (field.boardBox.top + field.boardBox.bottom) / 2.0f);
    EXPECT_EQ(text->draw.scale.x, 3.0f);
  }
}

// =================================================================================
// The overlays: the metronome and the beat lanes
// =================================================================================

// The needle by phase: upright in phase 0 and without a clock; in phase 1 rising from 135
// degrees before the remembered tick and falling from 225 after it; phase 2 the reverse.
TEST_F(DrawingNumbers, TempoNeedleByPhase) {
  g_PlayState = kPlayStatePlay;
  const float pivotY = 565.0f + TableSize(339).y / 2.0f + 42.0f;
  struct Case {
    uint8_t running;
    int32_t phase, remembered, tick;
    float angle;
  } cases[] = {
      {0, 1, 500, 96, 180.0f},    {1, 0, 500, 96, 180.0f},   {1, 1, 500, 96, 144.0f}, {1, 1, 500, 499, 181.78125f},
      {1, 1, 500, 500, 178.125f}, {1, 1, 500, 600, 168.75f}, {1, 2, 500, 96, 216.0f}, {1, 2, 500, 600, 191.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "phase " << c.phase << " tick " << c.tick);
    SetTick(c.tick);
    g_BeatClockSnapshot.running = c.running;
    g_BeatDisplay.phase = c.phase;
    g_BeatDisplay.rememberedTick = c.remembered;
    g_BeatDisplay.changed = 0;
    Clear();
    DrawTempoMeter(device_);
    ASSERT_EQ(drawn_.Of(340).size(), 1u);
    const SpriteDraw needle = drawn_.Of(340)[0].draw;
    EXPECT_NEAR(needle.angle, c.angle, 1e-3);
    EXPECT_FLOAT_EQ(needle.position.x, 640.0f);
    EXPECT_FLOAT_EQ(needle.position.y, pivotY);
    // The weight turns with the needle.
    const std::vector<Drawn> weight = drawn_.Of(c.tick < 384 ? 338 : 337);
    ASSERT_EQ(weight.size(), 1u);
    EXPECT_NEAR(weight[0].draw.angle, c.angle - 180.0f, 1e-3);
    // The plate below, unchanged tempo: its own size, centred at (640, 572 − h / 2).
    ASSERT_EQ(drawn_.Of(341).size(), 1u);
    const SpriteDraw plate = drawn_.Of(341)[0].draw;
    EXPECT_FLOAT_EQ(plate.position.x, 640.0f);
    EXPECT_FLOAT_EQ(plate.position.y, 572.0f - TableSize(341).y / 2.0f);
    EXPECT_FLOAT_EQ(plate.scale.x, 1.0f);
  }
}

// Lane marks run on an arc of radius 760 whose nearest point to the field is the lane's
// centre: a mark at the centre height sits at x 140 (side 0) or 1140 (side 1), plus the
// image's nudge; 456 px off that height the arc is 152 px further out.
TEST_F(DrawingNumbers, LaneMarksOnTheirArc) {
  struct Case {
    int32_t side, image;
    float rise;  // y − (375 − h / 2)
    int32_t tick;
    float x, scale;
  } cases[] = {
      {0, 342, 0.0f, 0, 140.0f, 1.2f},   {1, 342, 0.0f, 0, 1140.0f, 1.2f},    {0, 343, 0.0f, 192, 140.0f, 1.1f},
      {0, 344, 0.0f, 480, 156.0f, 1.0f}, {1, 345, 0.0f, 0, 1159.0f, 1.2f},    {0, 346, 0.0f, 0, 159.0f, 1.2f},
      {0, 342, 456.0f, 0, -12.0f, 1.2f}, {1, 342, -456.0f, 0, 1292.0f, 1.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "side " << c.side << " image " << c.image << " rise " << c.rise);
    PlayField& field = g_PlayFields[c.side];
    BeatLane& lane = g_BeatLanes[c.side];
    lane = BeatLane{};
    lane.count = 1;
    lane.marks[0].image = c.image;
    lane.marks[0].y = 375.0f - TableSize(c.image).y / 2.0f + c.rise;
    SetTick(c.tick);
    Clear();
    DrawBeatLane(device_, field);
    ASSERT_EQ(drawn_.Of(c.image).size(), 1u);
    const SpriteDraw d = drawn_.Of(c.image)[0].draw;
    EXPECT_NEAR(d.position.x, c.x, 1e-3);
    EXPECT_EQ(d.position.y, lane.marks[0].y);
    EXPECT_NEAR(d.scale.x, c.scale, 1e-6);
    EXPECT_EQ(d.color, 0xFF141414u);
    ASSERT_EQ(drawn_.Of(352).size(), 1u);
    EXPECT_EQ(drawn_.Of(352)[0].draw.position.x, c.side == 0 ? 92.0f : 1188.0f) << "the judgement line";
    EXPECT_EQ(drawn_.Of(352)[0].draw.scale.x, c.side == 0 ? 1.0f : -1.0f);
  }
  g_BeatLanes[0] = BeatLane{};
  g_BeatLanes[1] = BeatLane{};
}

// =================================================================================
// The lesson, the join-in and the banner
// =================================================================================

// The lesson frames the beat lane of a field: 42 px wide and 504 high, from 139 px right
// of the board's centre on side 0 and 181 px left of it on side 1, so both sit 160 px
// from the centre.
TEST_F(DrawingNumbers, LessonLaneFrame) {
  for (int side : {0, 1}) {
    SCOPED_TRACE(side);
    const PlayField& field = g_PlayFields[side];
    const float cx = (field.boardBox.left + field.boardBox.right) / 2.0f;
    const float cy = (field.boardBox.top + field.boardBox.bottom) / 2.0f;
    Clear();
    DrawTutorialLaneFrame(device_, field);
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    ASSERT_TRUE(LineBox(left, top, right, bottom));
    EXPECT_NEAR((left + right) / 2.0f, cx + (side == 0 ? 160.0f : -160.0f), 1e-3);
    EXPECT_NEAR((top + bottom) / 2.0f, cy, 1e-3);
    EXPECT_NEAR((bottom - top) - (right - left), 504.0f - 42.0f, 1e-3);
  }
}

// The lesson frames the jewels an erase marked with half a cell to spare, in a colour
// that turns red, cyan, yellow every 8 frames.
TEST_F(DrawingNumbers, LessonEraseFrame) {
  PlayField& field = g_PlayFields[0];
  field.boardBox = FieldBox{100.0f, 100.0f, 340.0f, 540.0f};
  field.cellSize = 40.0f;
  SetFieldState(field, kFieldErasePending);
  struct Cell {
    int32_t row, column;
  };
  struct Case {
    std::vector<Cell> marked;
    int32_t stepFrames;
    float left, top, right, bottom;
    uint32_t colour;
  } cases[] = {
      {{{0, 0}, {0, 1}, {0, 2}}, 0, 80.0f, 480.0f, 240.0f, 560.0f, 0xFFFF0000u},
      {{{2, 3}, {4, 1}}, 8, 120.0f, 320.0f, 280.0f, 480.0f, 0xFF00FFFFu},
      {{{9, 5}}, 16, 280.0f, 120.0f, 360.0f, 200.0f, 0xFFFFFF00u},
      {{{0, 0}}, 24, 80.0f, 480.0f, 160.0f, 560.0f, 0xFFFF0000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stepFrames);
    std::memset(static_cast<void*>(field.cells), 0, sizeof field.cells);
    for (const Cell& m : c.marked) {
      field.cells[m.row][m.column].occupied = 1;
      field.cells[m.row][m.column].erased = 1;
    }
    g_Tutorial.stepFrames = c.stepFrames;
    Clear();
    DrawTutorialEraseFrame(device_, field);
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    ASSERT_TRUE(LineBox(left, top, right, bottom));
    // Lines 3 px wide centred on the rectangle's edges.
    EXPECT_NEAR(left, c.left - 1.5f, 1e-3);
    EXPECT_NEAR(top, c.top - 1.5f, 1e-3);
    EXPECT_NEAR(right, c.right + 1.5f, 1e-3);
    EXPECT_NEAR(bottom, c.bottom + 1.5f, 1e-3);
    const plat::gfx::Rgba8 want = plat::gfx::FromArgb(c.colour);
    for (const testsupport::RecordedQuad& q : device_.quads) {
      EXPECT_EQ(q.v[0].color.r, want.r);
      EXPECT_EQ(q.v[0].color.g, want.g);
      EXPECT_EQ(q.v[0].color.b, want.b);
    }
  }
  g_Tutorial = TutorialRecord{};
}

// The lesson's panel at (373.5, 356) over side 0's field grows from nothing to 1.2 over
// its first 12 frames, swells 5 % and 10 % over the next two, and when the step is done
// is squeezed flat over 10 frames, 15 before the step ends.
TEST_F(DrawingNumbers, LessonPanelOpensAndCloses) {
  struct Case {
    uint8_t done;
    int32_t frame;  // the step's frame, or the frame since it was done
    float sx, sy;
  } cases[] = {
      {0, 1, 1.2f / 144.0f, 1.2f / 144.0f},
      {0, 6, 0.3f, 0.3f},
      {0, 11, 1.2f * 121.0f / 144.0f, 1.2f * 121.0f / 144.0f},
      {0, 12, 1.2f, 1.2f},
      {0, 13, 1.26f, 1.26f},
      {0, 14, 1.32f, 1.32f},
      {0, 15, 1.2f, 1.2f},
      {0, 300, 1.2f, 1.2f},
      {1, 19, 1.2f, 1.2f},
      {1, 20, 1.2f, 1.2f},
      {1, 25, 1.2f, 0.6f},
      {1, 30, 1.2f, 0.0f},
      {1, 44, 1.2f, 0.0f},
  };
  g_GameMode = kModeFiveStage;
  g_StageIndex = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.done != 0 ? "closing " : "opening ") << c.frame);
    g_Tutorial = TutorialRecord{};
    g_Tutorial.active = 1;
    g_Tutorial.side = 0;
    g_Tutorial.step = 6;  // no goal, 45 frames of closing
    g_Tutorial.done = c.done;
    g_Tutorial.stepFrames = c.done != 0 ? 100 : c.frame - 1;
    g_Tutorial.doneFrames = c.frame - 1;
    Clear();
    RunTutorial(device_);
    ASSERT_EQ(g_Tutorial.step, 6);
    ASSERT_EQ(drawn_.Of(1614).size(), 1u);
    const SpriteDraw panel = drawn_.Of(1614)[0].draw;
    EXPECT_FLOAT_EQ(panel.position.x, 373.5f);
    EXPECT_FLOAT_EQ(panel.position.y, 356.0f);
    EXPECT_NEAR(panel.scale.x, c.sx, 1e-5);
    EXPECT_NEAR(panel.scale.y, c.sy, 1e-5);
  }
  g_Tutorial = TutorialRecord{};
}

// The lesson's panel at the taught field's point P = (373.5, 356), scale 1.2: the
// panel, the lever and the three buttons of steps 3 to 5 (what the step teaches lit,
// the one in use pressed with an arrow over it) and the four colours of step 1.
TEST_F(DrawingNumbers, LessonPanel) {
  const Vec2 p(373.5f, 356.0f);
  constexpr float kS = 1.2f;
  struct Sprite {
    int image;
    float x, y;  // offsets from P, unscaled
    float alpha;
  };
  const float lever = -84.0f, a = -20.0f, b = 36.0f, c = 92.0f;
  struct Case {
    int32_t step, stepFrames, tick;
    std::vector<Sprite> sprites;  // after the panel, in drawing order
  } cases[] = {
      {3, 0, 0, {{1616, lever, 10, 1.0f}, {1619, a, 10, 0.4f}, {1620, b, 10, 0.4f}, {1621, c, 10, 0.4f}}},
      {3,
       30,
       0,
       {{1617, lever, 10, 1.0f}, {1615, lever, -22, 1.0f}, {1619, a, 10, 0.4f}, {1620, b, 10, 0.4f}, {1621, c, 10, 0.4f}}},
      {3,
       90,
       0,
       {{1618, lever, 10, 1.0f}, {1615, lever, -22, 1.0f}, {1619, a, 10, 0.4f}, {1620, b, 10, 0.4f}, {1621, c, 10, 0.4f}}},
      {4, 29, 0, {{1616, lever, 10, 0.4f}, {1619, a, 10, 0.4f}, {1620, b, 10, 1.0f}, {1621, c, 10, 1.0f}}},
      {4,
       30,
       0,
       {{1616, lever, 10, 0.4f}, {1619, a, 10, 0.4f}, {1623, b, 10, 1.0f}, {1615, b, -6, 1.0f}, {1621, c, 10, 1.0f}}},
      {4,
       90,
       0,
       {{1616, lever, 10, 0.4f}, {1619, a, 10, 0.4f}, {1620, b, 10, 1.0f}, {1624, c, 10, 1.0f}, {1615, c, -6, 1.0f}}},
      {5,
       0,
       479,
       {{1616, lever, 10, 0.4f}, {1622, a, 10, 1.0f}, {1615, a, -6, 1.0f}, {1620, b, 10, 0.4f}, {1621, c, 10, 0.4f}}},
      {5, 0, 480, {{1616, lever, 10, 0.4f}, {1619, a, 10, 1.0f}, {1620, b, 10, 0.4f}, {1621, c, 10, 0.4f}}},
  };
  g_Tutorial = TutorialRecord{};
  g_Tutorial.side = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "step " << k.step << " frame " << k.stepFrames << " tick " << k.tick);
    g_Tutorial.step = k.step;
    g_Tutorial.stepFrames = k.stepFrames;
    SetTick(k.tick);
    Clear();
    DrawTutorialPanel(device_, p, Vec2(kS, kS));
    ASSERT_EQ(drawn_.sprites.size(), k.sprites.size() + 1);
    const Drawn& panel = drawn_.sprites[0];
    EXPECT_EQ(panel.image, 1614);
    EXPECT_EQ(panel.draw.position.x, p.x);
    EXPECT_EQ(panel.draw.position.y, p.y);
    EXPECT_EQ(panel.draw.scale.x, kS);
    EXPECT_EQ(panel.draw.color, MakeColorHsva(0.0f, 0.0f, 1.0f, 0.5f));
    for (size_t i = 0; i < k.sprites.size(); ++i) {
      SCOPED_TRACE(i);
      const Sprite& want = k.sprites[i];
      const Drawn& d = drawn_.sprites[i + 1];
      EXPECT_EQ(d.image, want.image);
      EXPECT_NEAR(d.draw.position.x, p.x + want.x * kS, 1e-3);
      EXPECT_NEAR(d.draw.position.y, p.y + want.y * kS, 1e-3);
      EXPECT_EQ(d.draw.scale.x, kS);
      if (want.image == 1615) {
        EXPECT_EQ(d.draw.color, MakeColorHsva(60.0f, 1.0f, 1.0f, 1.0f)) << "the arrow is yellow";
      } else {
        EXPECT_EQ(d.draw.color, MakeColorHsva(0.0f, 0.0f, 1.0f, want.alpha));
      }
    }
    for (const char16_t* label : {u"レバー", u"A", u"B", u"C"}) {
      const Collector::Text* t = drawn_.FindText(label);
      ASSERT_NE(t, nullptr);
      EXPECT_NEAR(t->draw.position.y, p.y + 50.0f * kS, 1e-3);
      EXPECT_NEAR(t->draw.scale.x, 0.3f * kS, 1e-6);
    }
    EXPECT_NEAR(drawn_.FindText(u"B")->draw.position.x, p.x + b * kS, 1e-3);
  }
  // Step 1: the four colours, 28 px each at the panel's scale, spaced by (28 s + 2) s.
  g_Tutorial.step = 1;
  g_Tutorial.stepFrames = 0;
  Clear();
  DrawTutorialPanel(device_, p, Vec2(kS, kS));
  ASSERT_EQ(drawn_.sprites.size(), 5u);
  const float pitch = (28.0f * kS + 2.0f) * kS;
  for (int colour = 0; colour < 4; ++colour) {
    SCOPED_TRACE(colour);
    const Drawn& d = drawn_.sprites[static_cast<size_t>(colour) + 1];
    EXPECT_EQ(d.image, 84 + 4 * colour);
    EXPECT_NEAR(d.draw.position.x, p.x - 1.5f * pitch + static_cast<float>(colour) * pitch, 1e-3);
    EXPECT_NEAR(d.draw.position.y, p.y - 17.0f * kS, 1e-3);
    EXPECT_FLOAT_EQ(d.draw.scale.x, 1.35f * 28.0f * kS / TableSize(84 + 4 * colour).x);
  }
  // The whole seconds left, at a fixed place and scale whatever the panel's.
  g_Tutorial.stepFrames = 61;  // 600 − 61 frames: 8 s
  Clear();
  DrawTutorialPanel(device_, p, Vec2(kS, kS));
  const Collector::Text* seconds = drawn_.FindText(u"8");
  ASSERT_NE(seconds, nullptr);
  EXPECT_EQ(seconds->draw.position.x, p.x + 143.0f);
  EXPECT_EQ(seconds->draw.position.y, p.y + 68.0f);
  EXPECT_FLOAT_EQ(seconds->draw.scale.x, 0.3f);
  g_Tutorial = TutorialRecord{};
}

// The join-in transition by frame: the captured picture darkening to half, the red band
// opening (scale 160 × (1.3 t + 0.2), alpha 107 × that + 20), the challenger turning in
// over 20 frames and held at 1.25 for the blast's two frames, and from frame 81 the fade
// to black over 30 frames.
TEST_F(DrawingNumbers, JoinInTransitionByFrame) {
  g_JoinCaptureTexture = device_.CreateRenderTarget(plat::gfx::kPictureWidth, plat::gfx::kPictureHeight);
  const plat::gfx::Texture* capture = g_JoinCaptureTexture.get();
  struct Case {
    int32_t frame;
    int captureAlpha, bandAlpha;
    float band, challengerScale, angle;
    int fade;  // -1: no fade
  } cases[] = {
      {1, 249, 48, 0.265f, 0.05f, -17.65f, -1},  {10, 192, 110, 0.85f, 0.5f, -176.5f, -1},
      {20, 128, 180, 1.5f, 1.0f, -353.0f, -1},   {21, 128, 180, 1.5f, 1.0f, -353.0f, -1},
      {22, 128, 180, 1.5f, 1.25f, -353.0f, -1},  {23, 128, 180, 1.5f, 1.25f, -353.0f, -1},
      {24, 128, 180, 1.5f, 1.0f, -353.0f, -1},   {80, 128, 180, 1.5f, 1.0f, -353.0f, -1},
      {81, 128, 180, 1.5f, 1.0f, -353.0f, 8},    {95, 128, 180, 1.5f, 1.0f, -353.0f, 127},
      {110, 128, 180, 1.5f, 1.0f, -353.0f, 255},
  };
  g_JoinInProgress = JoinInProgress{};
  int frame = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    while (frame < c.frame - 1) {
      DrawJoinInTransition(device_);
      ++frame;
    }
    Clear();
    DrawJoinInTransition(device_);
    ++frame;
    ASSERT_EQ(g_JoinInProgress.joinFrames, c.frame);
    ASSERT_GE(drawn_.sprites.size(), 3u);
    EXPECT_EQ(drawn_.sprites[0].draw.texture, capture);
    EXPECT_NEAR(static_cast<int>(AlphaOf(drawn_.sprites[0].draw)), c.captureAlpha, 1);
    ASSERT_EQ(drawn_.Of(18).size(), 1u);
    const SpriteDraw band = drawn_.Of(18)[0].draw;
    EXPECT_EQ(band.position.x, 640.0f);
    EXPECT_EQ(band.position.y, 360.0f);
    EXPECT_FLOAT_EQ(band.scale.x, 160.0f);
    EXPECT_NEAR(band.scale.y, c.band, 1e-5);
    EXPECT_EQ(static_cast<int>(AlphaOf(band)), c.bandAlpha);
    ASSERT_EQ(drawn_.Of(19).size(), 1u);
    const SpriteDraw challenger = drawn_.Of(19)[0].draw;
    EXPECT_NEAR(challenger.scale.x, c.challengerScale, 1e-5);
    EXPECT_NEAR(challenger.angle, c.angle, 1e-3);
    if (c.fade < 0) {
      EXPECT_TRUE(drawn_.fills.empty());
      continue;
    }
    ASSERT_EQ(drawn_.fills.size(), 1u);
    EXPECT_EQ(static_cast<int>(drawn_.fills[0].color >> 24), c.fade);
    EXPECT_EQ(drawn_.fills[0].color & 0xFFFFFFu, 0u);
    EXPECT_EQ(drawn_.fills[0].left, 0.0f);
    EXPECT_EQ(drawn_.fills[0].top, 0.0f);
    EXPECT_EQ(drawn_.fills[0].right, 1279.0f);
    EXPECT_EQ(drawn_.fills[0].bottom, 719.0f);
  }
  g_JoinCaptureTexture.reset();
  g_JoinInProgress = JoinInProgress{};
}

// The banner's three black bands, sliding apart by 0.4 px a millisecond in the count's
// last second.
TEST_F(DrawingNumbers, StageBannerBands) {
  g_GameMode = kModeTenStage;
  g_StageIndex = 0;
  struct Case {
    int32_t state;
    float ms, o;
  } cases[] = {{kReadyCountdown, 500.0f, 0.0f}, {kReadyGo, 0.0f, 0.0f}, {kReadyGo, 100.0f, 40.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.o);
    g_ReadyBlock = ReadyBlock{};
    g_ReadyBlock.readyState = c.state;
    g_ReadyBlock.readyMs = c.ms;
    Clear();
    DrawStageBanner(device_);
    ASSERT_EQ(drawn_.fills.size(), 3u);
    const float bands[3][4] = {{0.0f, 17.0f - c.o, 1280.0f, 80.0f - c.o},
                               {0.0f, 592.0f + c.o, 1280.0f, 660.0f + c.o},
                               {0.0f, 650.0f + c.o, 1280.0f, 699.0f + c.o}};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const FillDraw& f = drawn_.fills[static_cast<size_t>(i)];
      EXPECT_NEAR(f.left, bands[i][0], 1e-3);
      EXPECT_NEAR(f.top, bands[i][1], 1e-3);
      EXPECT_NEAR(f.right, bands[i][2], 1e-3);
      EXPECT_NEAR(f.bottom, bands[i][3], 1e-3);
      EXPECT_EQ(f.color, 0xFF000000u);
    }
  }
}


}  // namespace
