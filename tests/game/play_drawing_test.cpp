// The play scene's pictures and the animation that runs inside them, on the null device
// with a draw listener: the field (danger frame and marks, fading and top-row jewels,
// the queue's arc, gather legs), the head-up display (obstacle meter, power bar, speaker),
// the round-end collapse and banners, the ready count, the characters' shake and poses,
// the effects pool and the thrown attack, the dimming, the tempo weight, the press window
// and the beat pulse. Expected values are worked from the game's rules by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <vector>

#include "engine/beat_clock.h"
#include "engine/buttons.h"
#include "engine/draw_listener.h"
#include "engine/font.h"
#include "engine/image_table.h"
#include "engine/line.h"
#include "engine/random.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/timers.h"
#include "game/character_anim.h"
#include "game/effects_pool.h"
#include "game/game_reset.h"
#include "game/play_drawing.h"
#include "game/play_state.h"
#include "game/ready_intro.h"
#include "game/round_end_show.h"
#include "game/shared_drawing.h"
#include "game/stage_background.h"
#include "game/rules/triplet.h"
#include "platform/gfx/gfx.h"
#include "tests/engine/recording_device.h"
#include "tests/game/drawing_fixture.h"
#include "tests/support/frame_harness.h"
#include "tests/support/rules_fixture.h"

namespace {

using drawtest::AlphaOf;
using drawtest::Collector;
using drawtest::Drawn;
using drawtest::SetTick;

std::vector<int32_t> g_Cues;
void OnCue(CueEvent event, int32_t n) {
  if (event == CueEvent::Effect) g_Cues.push_back(n);
}

class PlayDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    rules::ResetRules(5);
    resources_.Load(device_.get());
    SetDrawListener(&drawn_);
    SetCueListener(&OnCue);
    g_Cues.clear();
    g_FrameTime.deltaMs = 1000.0f / 60.0f;
  }
  void TearDown() override {
    SetCueListener(nullptr);
    SetDrawListener(nullptr);
    resources_.Release();
  }
  void Clear() { drawn_ = Collector{}; }

  std::unique_ptr<plat::gfx::Device> device_ = plat::gfx::CreateNullDevice();
  Collector drawn_;
  drawtest::DrawingResources resources_;
};


// =================================================================================
// The field
// =================================================================================

// The danger frame blinks by the tallest column: height 7 once a second, 9 four times,
// 6 not at all (and then no mark either).
TEST_F(PlayDrawing, DangerFrameBlinksByColumnHeight) {
  struct Case {
    int32_t height, period;  // period 0: no danger
  } cases[] = {{6, 0}, {7, 60}, {8, 30}, {9, 15}, {11, 15}};
  PlayField& field = g_PlayFields[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    std::fill(std::begin(field.columnHeights), std::end(field.columnHeights), 0);
    field.columnHeights[3] = c.height;
    for (int32_t quarter : {0, 1}) {
      Clear();
      g_PlayStateFrames = quarter * c.period / 4;
      DrawFieldFrame(*device_, field);
      DrawDangerMarks(*device_, field);
      if (c.period == 0) {
        EXPECT_TRUE(drawn_.Of(232).empty());
        EXPECT_TRUE(drawn_.Of(304).empty());
        continue;
      }
      ASSERT_EQ(drawn_.Of(232).size(), 1u);
      EXPECT_EQ(AlphaOf(drawn_.Of(232)[0].draw), static_cast<uint32_t>(BlinkAlpha(c.period, g_PlayStateFrames, 1)));
      ASSERT_EQ(drawn_.Of(304).size(), 1u);
      EXPECT_FLOAT_EQ(drawn_.Of(304)[0].draw.position.x, field.boardBox.left + 48.0f * 3.5f);
    }
  }
  g_PlayState = kPlayStateRoundEnd;  // no danger outside play
  Clear();
  DrawFieldFrame(*device_, field);
  EXPECT_TRUE(drawn_.Of(232).empty());
}

// An erasing jewel on the three-frame rule fades 2/3, 1/3 and is gone (over ten frames
// without the rule); the top visible
// row swings between 0.6 and 0.1 with the beat; a pair member swells 1.15 on the beat.
TEST_F(PlayDrawing, BoardJewelAlphaAndSize) {
  PlayField& field = g_PlayFields[0];
  struct Case {
    uint32_t state;
    int32_t row, age, tick, quickFade;
    int alpha;  // -1: not drawn
  } cases[] = {{kCellErasing, 0, 1, 0, 1, 170},  {kCellErasing, 0, 2, 0, 1, 85},  {kCellErasing, 0, 3, 0, 1, -1},
               {kCellErasing, 0, 1, 0, 0, 229},  {kCellSettled, 9, 0, 0, 1, 153}, {kCellSettled, 9, 0, 480, 1, 25},
               {kCellSettled, 8, 0, 480, 1, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row * 1000 + c.age * 100 + c.tick + c.quickFade);
    g_GameRules.quickFallErase = c.quickFade;
    std::memset(static_cast<void*>(field.cells), 0, sizeof field.cells);
    FieldCell& k = field.cells[c.row][0];
    k.occupied = 1;
    k.colour = 2;
    k.cellState = c.state;
    k.cellAge = c.age;
    SetTick(c.tick);
    Clear();
    DrawBoardJewels(*device_, field);
    if (c.alpha < 0) {
      EXPECT_TRUE(drawn_.sprites.empty());
      continue;
    }
    ASSERT_EQ(drawn_.sprites.size(), 1u);
    EXPECT_NEAR(static_cast<int>(AlphaOf(drawn_.sprites[0].draw)), c.alpha, 1);
  }
  std::memset(static_cast<void*>(field.cells), 0, sizeof field.cells);
  field.cells[0][0] = FieldCell{};
  field.cells[0][0].cellState = kCellInPair;
  field.cells[0][0].occupied = 1;
  SetTick(0);
  Clear();
  DrawBoardJewels(*device_, field);
  ASSERT_EQ(drawn_.sprites.size(), 1u);
  EXPECT_EQ(drawn_.sprites[0].image, 499);  // the qualified image of colour 0
  EXPECT_FLOAT_EQ(drawn_.sprites[0].draw.scale.x, 1.35f * 48.0f * 1.15f / 64.0f);
}

// Halfway through the spawn wait the nearest queued piece is 80 px above the straight
// line from the first box to the spawn point, its back half faded.
TEST_F(PlayDrawing, QueueArcAtHalfTheSpawnWait) {
  PlayField& field = g_PlayFields[0];
  g_BeatClockSnapshot = BeatClock{};  // no music: the wait is 10 frames
  field.triplet.tripletState = 1;
  field.triplet.tripletFrames = 5;
  DrawNextQueue(*device_, field);
  const FieldBox& b0 = field.previewBoxes[0];
  const PointF left = CellCentre(field, field.rows - 1, 2);
  const PointF right = CellCentre(field, field.rows - 2, 3);
  const float straightY = 0.5f * (b0.top + b0.bottom) / 2.0f + 0.5f * (left.y + right.y) / 2.0f;
  const std::vector<Drawn> backs = drawn_.Of(236);
  ASSERT_EQ(backs.size(), 5u);
  EXPECT_NEAR(static_cast<int>(AlphaOf(backs[4].draw)), 127, 1);
  EXPECT_FLOAT_EQ(backs[4].draw.position.y, straightY - 80.0f);
  EXPECT_NEAR(static_cast<int>(AlphaOf(backs[0].draw)), 127, 1) << "the far entry fades in";
}

// Gather members take the corner and then the gather point, frames shared by the legs'
// lengths; the member that is at the gather point stays there (no 0 / 0).
TEST_F(PlayDrawing, GatherLegs) {
  PlayField& field = g_PlayFields[0];
  GatherEffect* g = field.gatherEffects.Take();
  ASSERT_NE(g, nullptr);
  g->gatherState = kGatherGathering;
  g->groups[1] = {1, {196.0f, 404.0f}, 0};
  g->members[0] = {1, 1, {100.0f, 500.0f}, {100.0f, 404.0f}, 0};  // legs 96 and 96: split 5
  g->members[1] = {1, 1, {196.0f, 404.0f}, {196.0f, 404.0f}, 0};  // at the gather point
  struct Case {
    int32_t t;
    float x, y;
  } cases[] = {{0, 100.0f, 500.0f}, {3, 100.0f, 442.4f}, {5, 100.0f, 404.0f}, {9, 176.8f, 404.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    g->gatherFrames = c.t;
    Clear();
    DrawGatherEffects(*device_, field);
    ASSERT_EQ(drawn_.sprites.size(), 2u);
    EXPECT_NEAR(drawn_.sprites[0].draw.position.x, c.x, 1e-3);
    EXPECT_NEAR(drawn_.sprites[0].draw.position.y, c.y, 1e-3);
    EXPECT_EQ(drawn_.sprites[1].draw.position.x, 196.0f);
    EXPECT_EQ(drawn_.sprites[1].draw.position.y, 404.0f);
  }
  g->gatherState = kGatherFlying;  // the smoke, one frame per update, nothing at 30
  g->gatherFrames = 29;
  Clear();
  DrawGatherEffects(*device_, field);
  ASSERT_EQ(drawn_.Of(483).size(), 1u);
  g->gatherFrames = 30;
  Clear();
  DrawGatherEffects(*device_, field);
  EXPECT_TRUE(drawn_.sprites.empty());
}

// =================================================================================
// The head-up display
// =================================================================================

TEST_F(PlayDrawing, ObstacleMeterMarkers) {
  struct Case {
    int32_t n;
    size_t small, middle, large;
    bool full;
  } cases[] = {{6, 6, 0, 0, false}, {7, 6, 1, 0, false}, {40, 6, 5, 1, false}, {127, 6, 5, 5, true}};
  PlayField& field = g_PlayFields[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    field.attack.incomingShown = c.n;
    for (int32_t frames : {0, 2}) {
      field.stateFrames = frames;
      Clear();
      DrawObstacleMeter(*device_, field);
      EXPECT_EQ(drawn_.Of(269).size(), c.small);
      EXPECT_EQ(drawn_.Of(270).size(), c.middle);
      EXPECT_EQ(drawn_.Of(271).size(), c.large);
      EXPECT_EQ(drawn_.Of(272).size(), c.full && frames == 2 ? 1u : 0u) << "two frames on, two off";
    }
  }
}

// The meter flashes when waiting obstacles start to fall, not only when an attack
// arrives. Frame by frame (the play scene's update, then the meter's flash drawn):
// obstacles waiting with no flash running (as long after their arrival) show none until
// the landing of the next piece starts their drop; from that frame the flash plays from
// its first step on, twelve frames, and ends.
TEST_F(PlayDrawing, TheMeterFlashesFromTheFrameWaitingObstaclesStartToFall) {
  constexpr int kFlashImage = 226;
  constexpr int kFlashFrames = 12;
  PlayField& field = g_PlayFields[0];
  field.attack.incomingObstacles = 6;
  field.meterFlashOn = 0;
  rules::SetNextPiece(field, 0, 1, 2);
  rules::RulesDriver drive(rules::BeatSource{120.0});
  drive.Tap(0, kButton1, 40);
  std::vector<float> flashScales;  // per frame; 0 when no flash was drawn
  int dropFrame = -1;
  while (drive.Frame() < 400 && (dropFrame < 0 || drive.Frame() < dropFrame + kFlashFrames + 1)) {
    const bool waiting = field.drop.dropLiveCount == 0;
    drive.Step();
    if (dropFrame < 0 && waiting && field.drop.dropLiveCount > 0) dropFrame = drive.Frame() - 1;
    Clear();
    DrawObstacleMeterFlash(*device_, field);
    const std::vector<Drawn> flash = drawn_.Of(kFlashImage);
    flashScales.push_back(flash.empty() ? 0.0f : flash[0].draw.scale.x);
  }
  ASSERT_GE(dropFrame, 40) << "the drop never started";
  for (int f = 0; f < dropFrame; ++f) ASSERT_EQ(flashScales[f], 0.0f) << "frame " << f << ", before the drop";
  for (int step = 1; step < kFlashFrames; ++step) {
    EXPECT_FLOAT_EQ(flashScales[dropFrame + step - 1], 1.0f + 0.5f * step / kFlashFrames) << "step " << step;
  }
  EXPECT_EQ(flashScales[dropFrame + kFlashFrames - 1], 0.0f) << "over after its frames";
}

TEST_F(PlayDrawing, PowerBarSwingsWithTheBeatAndRestsAtTheRoundEnd) {
  PlayField& field = g_PlayFields[0];
  const float top = field.boardBox.top;
  struct Case {
    int32_t tick, beat;
    float y;
  } cases[] = {{0, 0, top + 262.0f}, {480, 0, top + 62.0f}, {480, 1, top + 462.0f}};
  for (const Case& c : cases) {
    SetTick(c.tick, c.beat);
    Clear();
    DrawBeatPowerMeter(*device_, field, c.tick);
    ASSERT_EQ(drawn_.Of(289).size(), 1u);
    EXPECT_FLOAT_EQ(drawn_.Of(289)[0].draw.position.y, c.y);
    EXPECT_FLOAT_EQ(drawn_.Of(289)[0].draw.position.x, field.boardBox.right + 19.0f);
  }
  SetTick(300, 0);
  Clear();
  DrawBeatPowerMeter(*device_, field, 0);  // the round end passes tick 0
  DrawCentreSpeaker(*device_, -1);
  EXPECT_FLOAT_EQ(drawn_.Of(289)[0].draw.position.y, top + 262.0f);
  EXPECT_FLOAT_EQ(drawn_.Of(20)[0].draw.scale.x, 0.55f);
  Clear();
  DrawCentreSpeaker(*device_, 0);
  EXPECT_FLOAT_EQ(drawn_.Of(20)[0].draw.scale.x, 0.85f);
}

// =================================================================================
// The round end
// =================================================================================

// A board topped out in column 2: columns fall outward ten frames apart from it, the
// bottom of each sounding; then both banners shrink from 3 to 1 in 22 frames.
TEST_F(PlayDrawing, CollapseFromTheOverflowedColumn) {
  PlayField& field = g_PlayFields[0];
  rules::SetBoard(field, {"1.....", "0.....", "3.....", "2.....", "1.2...", "0123.1"});
  field.cells[4][2] = field.cells[0][2];  // a jewel in row 4 of column 2
  field.cells[4][2].colour = 3;
  field.cells[3][2] = field.cells[2][2] = field.cells[1][2] = field.cells[0][2];
  g_SidePlayRecords[0].roundResult[0] = 2;
  g_SidePlayRecords[1].roundResult[0] = 1;
  RoundEndBlock& end = SceneOf(field).roundEnd;
  end.collapseStage = 1;
  end.topOutColumn = 2;
  for (int f = 1; f <= 55; ++f) {
    ++end.roundEndFrames;
    UpdateCollapse(field);
    if (f == 30) {
      EXPECT_EQ(end.endShakeOn, 1);
    }
  }
  EXPECT_EQ(g_Cues, (std::vector<int32_t>{8, 36}));
  ASSERT_EQ(end.collapseStage, 2);
  EXPECT_EQ(rules::BoardText(field).find_first_not_of(".\n"), std::string::npos) << "the board is emptied";
  std::map<std::pair<int32_t, int32_t>, int> started;
  g_Cues.clear();
  for (int frame = 1; frame <= 200 && end.collapseStage == 2; ++frame) {
    for (const CollapseJewel& j : end.collapseJewels) {
      if (j.inUse != 0 && j.delay == -1) started[{j.row, j.column}] = frame;
    }
    UpdateCollapseFall(field);
  }
  EXPECT_EQ((started[{0, 2}]), 1);
  EXPECT_EQ((started[{0, 1}]), 11);
  EXPECT_EQ((started[{0, 3}]), 11);
  EXPECT_EQ((started[{0, 0}]), 21);
  EXPECT_EQ((started[{0, 5}]), 31);
  EXPECT_EQ((started[{4, 2}]), 5);
  EXPECT_EQ(std::count(g_Cues.begin(), g_Cues.end(), 17), 5) << "one per column's bottom jewel";
  ASSERT_EQ(end.collapseStage, 3);
  EXPECT_EQ(std::u16string(end.bannerText), u"Lose...");
  EXPECT_EQ(std::u16string(SceneOf(g_PlayFields[1]).roundEnd.bannerText), u"Winner!");
  int frames = 0;
  while (end.bannerState == 1 && frames < 100) {
    UpdateRoundBanner(field);
    ++frames;
  }
  EXPECT_EQ(frames, 22);
  EXPECT_EQ(end.bannerScaleX, 1.0f);
}

TEST_F(PlayDrawing, NoNinetyNinthCollapseJewel) {
  PlayField& field = g_PlayFields[0];
  for (int i = 0; i < 99; ++i) SpawnCollapseJewel(field, 0, 0, 0, 0, 1);
  EXPECT_EQ(SceneOf(field).roundEnd.collapseCount, 98);
}

// The count shows 3 down to 2000 ms left (its formula), then 2, then 1.
TEST_F(PlayDrawing, CountDigits) {
  struct Case {
    float left;
    int image;
  } cases[] = {{2001.0f, 246}, {2000.0f, 246}, {1999.0f, 245}, {1000.0f, 245}, {999.0f, 244}, {1.0f, 244}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    g_ReadyBlock = ReadyBlock{};
    g_ReadyBlock.readyState = kReadyCountdown;
    g_ReadyBlock.readyMs = 3000.0f - c.left;
    Clear();
    DrawReadyCountdown(*device_);
    int shown = -1;
    for (int image : {244, 245, 246}) {
      if (!drawn_.Of(image).empty()) shown = image;
    }
    EXPECT_EQ(shown, c.image);
  }
}

// =================================================================================
// Characters and effects
// =================================================================================

// The thrower is pushed 4 px away from the opponent, fading linearly over 8 frames.
TEST_F(PlayDrawing, LaunchShake) {
  for (int side : {0, 1}) {
    SCOPED_TRACE(side);
    PlayField& field = g_PlayFields[side];
    field.attack.pendingAttack = 1;
    SetAnimState(field, kAnimThrowing);
    UpdateCharacter(field);
    const float home = SceneOf(field).character.charPosX;
    StartAttackLaunch(field);
    const float away = side == 0 ? -1.0f : 1.0f;
    for (int i = 0; i < 9; ++i) {
      UpdateCharacter(field);
      const float want = i < 8 ? away * (4.0f - 0.5f * static_cast<float>(i)) : 0.0f;
      EXPECT_NEAR(SceneOf(field).character.charPosX - home, want, 1e-4) << i;
    }
  }
}

// The round end's states show the win (28) and lose (29) pose rows; a hurt character
// shows pose 6 for its 30 frames.
TEST_F(PlayDrawing, PosesByState) {
  PlayField& field = g_PlayFields[0];
  struct Case {
    int32_t state, pose;
  } cases[] = {{kAnimBeforePlay, 0}, {kAnimPlaying, 1},     {kAnimCharging, 4},
               {kAnimThrowing, 5},   {kAnimRoundWinner, 7}, {kAnimRoundLoser, 8}};
  for (const Case& c : cases) {
    SetAnimState(field, c.state);
    UpdateCharacter(field);
    EXPECT_EQ(SceneOf(field).character.pose, c.pose) << c.state;
  }
  SetAnimState(field, kAnimRoundLoser);
  SceneOf(field).character.hurtOn = 1;
  SceneOf(field).character.hurtLeft = 30;
  int hurt = 0;
  for (int i = 0; i < 40; ++i) {
    UpdateCharacter(field);
    hurt += SceneOf(field).character.pose == 6 ? 1 : 0;
  }
  EXPECT_EQ(hurt, 29);  // the 30th update ends the blink
  EXPECT_EQ(SceneOf(field).character.pose, 8);
}

TEST_F(PlayDrawing, FlightFramesByTempo) {
  struct Case {
    bool running;
    double bpm;
    int32_t frames;
  } cases[] = {{false, 120.0, 23}, {true, 120.0, 23}, {true, 247.996, 11}, {true, 2000.0, 1}};
  for (const Case& c : cases) {
    g_BeatClockSnapshot.running = c.running ? 1 : 0;
    g_BeatClockSnapshot.bpm = c.bpm;
    EXPECT_EQ(ThrowBeatFrames(), c.frames) << c.bpm;
  }
}

// A missed drop's flying afterimages add light: every jewel of the landing flight is
// drawn in the additive blend, not only the first of each pass.
TEST_F(PlayDrawing, LandingFlightAfterimagesAreAdditive) {
  PlayField& field = g_PlayFields[0];
  field.triplet.tripletState = kTripletFlight;
  for (int i = 0; i < kTrailSteps; ++i) {
    field.triplet.trailAlpha[i] = i < 3 ? 0.5f : 0.0f;
    for (int k = 0; k < 3; ++k) field.triplet.trailPoints[i][k] = PointF{300.0f + 10.0f * i, 300.0f + 48.0f * k};
  }
  testsupport::RecordingDevice recording;
  CreateSpriteObject(&recording);
  Clear();
  DrawTriplet(recording, field);
  CreateSpriteObject(device_.get());
  ASSERT_EQ(drawn_.sprites.size(), 9u);
  for (const Drawn& d : drawn_.sprites) EXPECT_TRUE(d.draw.additive);
  ASSERT_EQ(recording.quads.size(), 9u);
  for (const testsupport::RecordedQuad& q : recording.quads) EXPECT_EQ(q.blend, plat::gfx::BlendMode::Additive);
  EXPECT_EQ(recording.Blend(), plat::gfx::BlendMode::Normal) << "the blend is put back afterwards";
}

TEST_F(PlayDrawing, TheHundredAndTwentyNinthEffectIsDropped) {
  PlayField& field = g_PlayFields[0];
  EffectRecord record{};
  record.motionMode = kMotionBurst;
  for (int i = 0; i < 129; ++i) SpawnEffect(field, record);
  EXPECT_EQ(SceneOf(field).effects.count, 128);
  FreeEffect(field, 5);
  SpawnEffect(field, record);
  EXPECT_EQ(SceneOf(field).effects.count, 128);
  EXPECT_EQ(SceneOf(field).effects.slots[5].active, 1);
}

// At the top attack level five path projectiles fly, each drawing its kind, phase,
// amplitude and delay; the first to reach the defender hands the whole attack over.
TEST_F(PlayDrawing, FiveProjectilesAtTheTopLevel) {
  PlayField& attacker = g_PlayFields[0];
  PlayField& defender = g_PlayFields[1];
  SetTick(0);  // 120 BPM: F 23, N 46
  UpdateCharacter(attacker);
  UpdateCharacter(defender);
  attacker.attackAnimLevel = 5;
  attacker.attack.pendingAttack = 30;
  SeedGameRng(77);
  std::mt19937 reference(77);
  auto draw = [&](uint32_t n) { return static_cast<int32_t>((reference() >> 1) % n); };
  LaunchAttackProjectiles(attacker);
  ASSERT_EQ(SceneOf(attacker).effects.count, 5);
  for (int p = 0; p < 5; ++p) {
    SCOPED_TRACE(p);
    const EffectRecord& e = SceneOf(attacker).effects.slots[p];
    const int32_t kind = draw(5);
    const int32_t a0 = draw(3600);
    const float m = static_cast<float>(draw(6400)) / 50.0f;
    const int32_t delay = draw(5);
    EXPECT_EQ(e.effectKind, 11 + kind);
    EXPECT_EQ(e.motionMode, kMotionPath);
    EXPECT_EQ(e.pathCount, 46);
    EXPECT_EQ(e.delayLeft, delay);
    // Point 15 (N / 3): the full swing, a quarter of the way to the defender's height.
    const float q = 15.0f / 46.0f;
    const float want = q * q * 135.0f + (1.0f - q * q) * (135.0f + m * g_SinTable[(a0 + 15 * (1800 / 46)) % 3600]);
    EXPECT_NEAR(e.path[15].y, want, 1e-3);
    EXPECT_FLOAT_EQ(e.path[46].x, 903.0f);
  }
  int handed = 0;
  int32_t before = 0;
  for (int frame = 0; frame < 80 && SceneOf(attacker).effects.count > 0; ++frame) {
    UpdateEffects(attacker);
    if (defender.attack.incomingObstacles != before) {
      ++handed;
      EXPECT_EQ(defender.attack.incomingObstacles, 30) << "the first hands over all";
      before = defender.attack.incomingObstacles;
    }
  }
  EXPECT_EQ(handed, 1);
  EXPECT_EQ(attacker.attack.pendingAttack, 0);
  EXPECT_EQ(SceneOf(attacker).effects.count, 0) << "every projectile burst and faded";
  EXPECT_EQ(std::count(g_Cues.begin(), g_Cues.end(), 49), 5) << "each arrival flashes the meter";
}

// Past 1800 BPM three quarters of a beat rounds to one frame (a path of two points, whose
// third is 0), past 5400 to none: the projectiles still leave from the attacker's hand
// and fly on finite points, and the straight one hands over.
TEST_F(PlayDrawing, ThrownAttacksAtExtremeTempos) {
  struct Case {
    double bpm;
    int32_t level;
  } cases[] = {{2000.0, 1}, {2000.0, 5}, {6000.0, 1}, {6000.0, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpm << " BPM, level " << c.level);
    rules::ResetRules(5);
    PlayField& attacker = g_PlayFields[0];
    PlayField& defender = g_PlayFields[1];
    SetTick(0);
    UpdateCharacter(attacker);
    UpdateCharacter(defender);
    g_BeatClockSnapshot.bpm = c.bpm;
    attacker.attackAnimLevel = c.level;
    attacker.attack.pendingAttack = 12;
    LaunchAttackProjectiles(attacker);
    ASSERT_GT(SceneOf(attacker).effects.count, 0);
    for (const EffectRecord& e : SceneOf(attacker).effects.slots) {
      if (e.active == 0) continue;
      EXPECT_TRUE(std::isfinite(e.velX) && std::isfinite(e.velY));
      if (e.motionMode == kMotionPath) {
        EXPECT_EQ(e.path[0].x, SceneOf(attacker).character.charPosX);
        EXPECT_EQ(e.path[0].y, SceneOf(attacker).character.charPosY);
      }
      for (int32_t i = 0; i <= e.pathCount && e.motionMode == kMotionPath; ++i) {
        EXPECT_TRUE(std::isfinite(e.path[i].x) && std::isfinite(e.path[i].y)) << "point " << i;
      }
    }
    for (int frame = 0; frame < 20 && defender.attack.incomingObstacles == 0; ++frame) {
      UpdateEffects(attacker);
      for (const EffectRecord& e : SceneOf(attacker).effects.slots) {
        if (e.active != 0) {
          EXPECT_TRUE(std::isfinite(e.drawX) && std::isfinite(e.drawY)) << "frame " << frame;
        }
      }
    }
    if (c.level == 1) {
      EXPECT_EQ(defender.attack.incomingObstacles, 12);
    }
  }
}

// =================================================================================
// Overlays
// =================================================================================

TEST_F(PlayDrawing, DimmingFollowsChainsAndTheReadyScreen) {
  auto overlay = [&] {
    Clear();
    DrawDimmingOverlay(*device_);
    return drawn_.fills.empty() ? 0.0f : static_cast<float>(drawn_.fills[0].color >> 24) / 255.0f;
  };
  g_PlayState = kPlayStateReady;
  EXPECT_NEAR(overlay(), 0.5f, 0.01f) << "half dark at once";
  g_PlayState = kPlayStatePlay;
  g_PlayFields[1].chainCount = 12;
  float alpha = 0.0f;
  for (int i = 0; i < 60; ++i) alpha = overlay();
  EXPECT_NEAR(alpha, 0.3f, 0.01f);
  g_PlayFields[1].chainCount = 0;
  for (int i = 0; i < 59; ++i) alpha = overlay();
  EXPECT_GT(alpha, 0.0f);
  EXPECT_EQ(overlay(), 0.0f) << "gone on the 60th frame";
}

TEST_F(PlayDrawing, BeatPulseOverTheBeat) {
  struct Case {
    int32_t tick;
    float value;
  } cases[] = {{0, 1.0f}, {120, 0.5f}, {480, 0.0f}, {840, 0.5f}};
  for (const Case& c : cases) {
    SetTick(c.tick);
    EXPECT_NEAR(BeatPulse(1.0f), c.value, 1e-6) << c.tick;
  }
}

// The weight's height on the upright needle by the tempo, clamped to 40..400.
TEST_F(PlayDrawing, TempoWeightHeight) {
  struct Case {
    double bpm;
    float y;
  } cases[] = {{30.0, 593.0f}, {220.0, 633.0f}, {500.0, 673.0f}};
  g_BeatDisplay.phase = 0;  // the needle upright
  for (const Case& c : cases) {
    SetTick(600);
    g_BeatClockSnapshot.bpm = c.bpm;
    Clear();
    DrawTempoMeter(*device_);
    ASSERT_EQ(drawn_.Of(337).size(), 1u) << c.bpm;
    EXPECT_NEAR(drawn_.Of(337)[0].draw.position.y, c.y, 1e-3) << c.bpm;
    EXPECT_NEAR(drawn_.Of(337)[0].draw.position.x, 640.0f, 1e-3);
  }
  const std::u16string want = u"BPM500\n";
  EXPECT_NE(drawn_.FindText(want), nullptr);
}

// The perfect-press flash 0.3 s into its 0.6 s is half grown (scale 4) and half faded,
// however long the cabinet has been up: after days the stopwatch's seconds no longer fit
// a float's precision.
TEST_F(PlayDrawing, PressFlashHalfwayAtAnyUptime) {
  PlayField& field = g_PlayFields[0];
  field.pressFlashStart = 0;
  Stopwatch& clock = g_Stopwatches[kStopwatchGeneral];
  const Stopwatch saved = clock;
  clock.state = kStopwatchPaused;  // the test sets the time
  for (double start : {100.0, 12 * 86400.0 + 0.06, 20 * 86400.0 + 0.06, 40 * 86400.0 + 0.1}) {
    SCOPED_TRACE(start);
    SetTick(480);
    clock.elapsed = start;
    field.pressMark = 1;
    DrawBeatLane(*device_, field);
    clock.elapsed = start + 0.3;
    Clear();
    DrawBeatLane(*device_, field);
    ASSERT_EQ(drawn_.Of(336).size(), 1u);
    EXPECT_NEAR(drawn_.Of(336)[0].draw.scale.x, 4.0f, 0.01f);
    EXPECT_NEAR(static_cast<int>(AlphaOf(drawn_.Of(336)[0].draw)), 127, 2);
    clock.elapsed = start + 0.61;
    Clear();
    DrawBeatLane(*device_, field);
    EXPECT_TRUE(drawn_.Of(336).empty()) << "over after 0.6 s";
  }
  clock = saved;
}

TEST_F(PlayDrawing, PressWindowOverTheBeat) {
  PlayField& field = g_PlayFields[0];
  struct Case {
    int32_t tick;
    uint8_t on;
  } cases[] = {{0, 1}, {200, 1}, {480, 0}, {959, 1}};
  for (const Case& c : cases) {
    SetTick(c.tick);
    field.pressMark = 1;
    DrawBeatLane(*device_, field);
    EXPECT_EQ(field.pressWindowOn, c.on) << c.tick;
    EXPECT_EQ(field.pressMark, 0);
  }
}

}  // namespace
