// Golden pictures of the play scene's screens, drawn by the whole program on the
// headless device from the placeholder resource set: the continue offer and the battle
// result. Run with QUILLON_UPDATE_GOLDEN=1 to write the references anew, and look at
// them before committing them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cabinet/operator_settings.h"
#include "game/battle_result.h"
#include "game/play_state.h"
#include "game/ready_intro.h"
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

}  // namespace
