// Golden pictures of the title and the select screens, drawn by the whole program on
// the headless device from the placeholder resource set. Run with QUILLON_UPDATE_GOLDEN=1
// to write the references anew, and look at them before committing them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/beat_clock.h"
#include "game/play_state.h"
#include "game/select_lists.h"
#include "game/title_scene.h"
#include "platform/gfx/gfx.h"
#include "tests/game/title_fixture.h"
#include "tests/support/png_image.h"
#include "tests/support/temp_dir.h"

namespace {

using harness::Switch;

using gametest::ExpectPictureMatches;

void Boot(harness::FrameHarness& h) {
  harness::Options options;
  options.device = harness::DeviceKind::Headless;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h, options));
  gametest::DropNetworkRequests();
}

TEST(TitleGolden, Title) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(Boot(h));
  h.RunFrames(200);
  ASSERT_EQ(g_TitleState, kTitleAttract);
  ExpectPictureMatches(h, "title.png");
}

TEST(TitleGolden, ModeSelectWithDownHeld) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(Boot(h));
  gametest::SetCoinSetting(kCoinFreePlay);
  const int f = gametest::NextScriptable(h);
  h.Tap(0, Switch::Start, f);
  h.Tap(0, Switch::Right, f + 40);
  h.Hold(0, Switch::Down, f + 50, 40);
  h.RunFrames(f + 80 - h.Frame());
  ASSERT_EQ(g_TitleState, kTitleModeSelect);
  ExpectPictureMatches(h, "mode_select_free.png");
}

TEST(TitleGolden, CharacterSelectOneAndTwoSides) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(Boot(h));
  gametest::OpenSelect(kModeTenStage, 0, kSelectStepCharacters);
  h.RunFrames(130);
  ExpectPictureMatches(h, "character_select_one.png");
  gametest::OpenSelect(kModeVersus, 0, kSelectStepCharacters);
  h.RunFrames(130);
  ExpectPictureMatches(h, "character_select_two.png");
}

TEST(TitleGolden, SongSelectFreeBattleAndVersusRoulette) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(Boot(h));
  gametest::OpenSelect(kModeFree, 0, kSelectStepSong);
  g_FreeLevel = 6;
  h.RunFrames(130);
  ExpectPictureMatches(h, "song_select_free.png");
  gametest::OpenSelect(kModeVersus, 0, kSelectStepSong);
  g_TitleScene.rouletteRunning = 1;
  g_TitleScene.rouletteSwitchTarget = 1000;  // still turning when the picture is taken
  h.RunFrames(130);
  ExpectPictureMatches(h, "song_select_roulette.png");
}

}  // namespace
