// Golden pictures of the play scene's screens, drawn by the whole program on the
// headless device from the placeholder resource set: a seeded CPU-against-CPU round
// (the ready count, an attack in flight, the danger frame, the collapse mid-fall, the
// banners), the continue offer, the battle result, the lesson's panel in three of its
// steps and the join-in transition at its blast. Run with QUILLON_UPDATE_GOLDEN=1 to
// write the references anew, and look at them before committing them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cabinet/operator_settings.h"
#include "engine/game_data.h"
#include "game/battle_result.h"
#include "game/rules/cpu_opponent.h"
#include "game/effects_pool.h"
#include "game/rules/matching.h"
#include "game/play_state.h"
#include "game/join_in.h"
#include "game/ready_intro.h"
#include "game/round_end_show.h"
#include "game/tutorial.h"
#include "platform/gfx/gfx.h"
#include "tests/game/play_fixture.h"
#include "tests/support/png_image.h"
#include "tests/support/temp_dir.h"

namespace {

using gametest::ExpectPictureMatches;

harness::Options Headless() {
  harness::Options options;
  options.device = harness::DeviceKind::Headless;
  return options;
}

// ----- a seeded versus round, CPU against CPU, moved on to its moments -----
// A whole round drawn under the sanitizers takes about half a minute, so the round
// skips ahead: the count-down's clock set forward, boards laid out, the throw
// started and a side topped out directly, each picture a few frames later.

void ExpectShot(harness::FrameHarness& h, const testsupport::TempDir& dir, const char* name) {
  SCOPED_TRACE(name);
  std::string error;
  ASSERT_TRUE(h.Device().SavePng(nullptr, dir.path() / name, &error)) << error;
  std::string failure;
  EXPECT_TRUE(testsupport::MatchesGolden(dir.path() / name, std::filesystem::path(QUILLON_GOLDEN_DIR) / name, &failure))
      << failure;
}

TEST(PlayGolden, CpuRound) {
  harness::Options options = Headless();
  options.seed = 7;
  options.recordDraws = false;
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h, options));
  SeedGameRng(7);
  gametest::DropNetworkRequests();
  gametest::StartCpuVersusAtTheCount(h);
  h.RunFrames(1);
  ASSERT_EQ(g_PlayState, kPlayStateReady);
  testsupport::TempDir dir;

  // The count's "2" with its bar, the hollow jewels bursting.
  g_ReadyBlock.readyState = kReadyCountdown;
  g_ReadyBlock.readyMs = 1000.0f;
  ASSERT_TRUE(h.RunUntil([] { return g_ReadyBlock.readyMs >= 1150.0f; }, 20));
  ExpectShot(h, dir, "play_ready.png");

  // Mid-play: boards, queues, the obstacle meter and a thrown attack on its way.
  g_ReadyBlock.readyState = kReadyGo;
  g_ReadyBlock.readyMs = 1000.0f;
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState == kPlayStatePlay; }, 10));
  h.RunFrames(40);
  for (int f = 0; f < 2; ++f) gametest::LayBoard(g_PlayFields[f], f);
  g_PlayFields[0].attack.incomingObstacles = 9;
  g_PlayFields[1].attack.pendingAttack = 18;
  LaunchAttackProjectiles(g_PlayFields[1]);
  h.RunFrames(10);
  ASSERT_EQ(g_PlayState, kPlayStatePlay);
  ExpectShot(h, dir, "play_attack.png");

  // A column nine high: the danger frame blinks four times a second, the marks show.
  gametest::RaiseColumn(g_PlayFields[1], 2, 9);
  ASSERT_TRUE(h.RunUntil([] { return g_PlayStateFrames % 15 == 4; }, 30));
  ExpectShot(h, dir, "play_danger.png");

  // The side tops out: its jewels fall off column by column, then both banners settle
  // (the round waits there for a button).
  gametest::FillToTopOut(g_PlayFields[1]);
  ASSERT_TRUE(h.RunUntil(
      [] {
        return SceneOf(g_PlayFields[1]).roundEnd.collapseStage == 2 &&
               SceneOf(g_PlayFields[1]).roundEnd.roundEndFrames == 24;
      },
      120));
  ExpectShot(h, dir, "play_collapse.png");
  ASSERT_TRUE(h.RunUntil([] { return SceneOf(g_PlayFields[1]).roundEnd.bannerState == 2; }, 200))
      << "banners " << SceneOf(g_PlayFields[0]).roundEnd.bannerState << " "
      << SceneOf(g_PlayFields[1]).roundEnd.bannerState << ", state " << g_PlayState << ", collapse "
      << SceneOf(g_PlayFields[1]).roundEnd.collapseStage << " " << SceneOf(g_PlayFields[1]).roundEnd.collapseCount;
  ExpectShot(h, dir, "play_banners.png");
}

// ----- screens set up directly -----

TEST(PlayGolden, ContinueOffer) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h, Headless()));
  gametest::DropNetworkRequests();
  uint32_t* w = g_OperatorSettings.words;
  w[kSetCoinSetting] = kCoinCommon;
  w[kSetCoin] = 2;
  w[kSetContinueFee] = 2;
  gametest::StartGame(kModeTenStage, 0, 6);
  StartContinue();
  // Past the fade-in, into the seconds: the count-down is at 699, the digit 6.
  h.RunFrames(500);
  ASSERT_EQ(g_PlayState, kPlayStateContinue);
  ExpectPictureMatches(h, "continue.png");
}

TEST(PlayGolden, BattleResult) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h, Headless()));
  gametest::DropNetworkRequests();
  gametest::StartGame(kModeFiveStage, 0, 5);
  g_BattleResult = BattleResult{};
  g_BattleResult.runMatchWins = 2;
  g_BattleResult.winBonus = 10000000;
  g_BattleResult.bonusStreak = 12;
  g_BattleResult.streakBonusAmount = 1234567;
  g_PlayState = kPlayStateBattleResult;
  ASSERT_TRUE(h.RunUntil([] { return g_BattleResult.resultState == 2; }, 40));
  h.RunFrames(10);
  ExpectPictureMatches(h, "battle_result.png");
}

// Software-rendered frames are slow: the stage's introduction and profile screens are
// skipped for the ready count-down, which starts the play (and the lesson) as ever.
void SkipToPlay(harness::FrameHarness& h) {
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState == kPlayStateIntro; }, 20));
  EnterReadyCountdown();
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState == kPlayStatePlay; }, 400));
}

// The panel fully open in step 1 (the four jewels), step 4 (the buttons, C pressed)
// and step 8.
TEST(PlayGolden, LessonPanels) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h, Headless()));
  gametest::DropNetworkRequests();
  gametest::StartGame(kModeFiveStage, 0, 2);
  ASSERT_NO_FATAL_FAILURE(SkipToPlay(h));
  const struct {
    int32_t step;
    int frames;
    const char* name;
  } panels[] = {{1, 40, "lesson_step1.png"}, {4, 100, "lesson_step4.png"}, {8, 40, "lesson_step8.png"}};
  for (const auto& p : panels) {
    SCOPED_TRACE(p.name);
    SetTutorialStep(p.step);
    h.RunFrames(p.frames);
    ASSERT_EQ(g_Tutorial.step, p.step);
    ExpectPictureMatches(h, p.name);
  }
}

// Frame 22 of the join-in: the blast, the challenger text at its 1.25 swell over the
// darkened picture of the run.
TEST(PlayGolden, JoinInTransitionAtTheBlast) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h, Headless()));
  gametest::DropNetworkRequests();
  gametest::StartGame(kModeTenStage, 0, 3);
  ASSERT_NO_FATAL_FAILURE(SkipToPlay(h));
  h.RunFrames(30);
  gametest::SetMoney(0, 0, 1);
  h.Tap(1, harness::Switch::Start, gametest::NextScriptable(h));
  ASSERT_TRUE(h.RunUntil([] { return g_JoinInProgress.joinFrames == 22; }, 40));
  ExpectPictureMatches(h, "join_in_blast.png");
}

}  // namespace
