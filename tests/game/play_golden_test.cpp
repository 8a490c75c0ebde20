// Golden pictures of the play scene's screens, drawn by the whole program on the
// headless device from the placeholder resource set: the continue offer, the battle
// result, the lesson's panel in three of its steps and the join-in transition. Run with QUILLON_UPDATE_GOLDEN=1 to write the references anew, and look at
// them before committing them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cabinet/operator_settings.h"
#include "game/battle_result.h"
#include "game/play_state.h"
#include "game/join_in.h"
#include "game/ready_intro.h"
#include "game/scene_queries.h"
#include "game/tutorial.h"
#include "platform/gfx/gfx.h"
#include "tests/game/play_fixture.h"
#include "tests/support/png_image.h"
#include "tests/support/temp_dir.h"

namespace {

void ExpectPictureMatches(harness::FrameHarness& h, const char* name) {
  testsupport::TempDir dir;
  const std::filesystem::path shot = dir.path() / name;
  std::string error;
  ASSERT_TRUE(h.Device().SavePng(nullptr, shot, &error)) << error;
  const std::filesystem::path reference = std::filesystem::path(QUILLON_GOLDEN_DIR) / name;
  std::string failure;
  EXPECT_TRUE(testsupport::MatchesGolden(shot, reference, &failure)) << failure;
}

harness::Options Headless() {
  harness::Options options;
  options.device = harness::DeviceKind::Headless;
  return options;
}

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
  SetJoinInAllowedStandIn(+[] { return g_GamePhase == kPhasePlay; });
  h.Tap(1, harness::Switch::Start, gametest::NextScriptable(h));
  ASSERT_TRUE(h.RunUntil([] { return g_JoinInProgress.joinFrames == 22; }, 40));
  SetJoinInAllowedStandIn(nullptr);
  ExpectPictureMatches(h, "join_in_blast.png");
}

}  // namespace
