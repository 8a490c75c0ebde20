// Golden pictures of the title and the select screens, drawn by the whole program on
// the headless device from the placeholder resource set. Run with QUILLON_UPDATE_GOLDEN=1
// to write the references anew, and look at them before committing them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/beat_clock.h"
#include "engine/font.h"
#include "engine/image_table.h"
#include "game/phase.h"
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

// The title's pictures are decoded during the fades before it, a slice a frame, so
// that its first frame does not stall: from late in the logo's fade through the title's
// first frames (the network error box showing with them, offline), no row more of the
// title's images, of the parade's portraits or of the fonts' atlases is decoded.
TEST(TitleGolden, TheTitlesFirstFramesDecodeNothingMore) {
  harness::FrameHarness h;
  harness::Options options;
  options.device = harness::DeviceKind::Headless;
  ASSERT_TRUE(h.Boot(options)) << h.Error();
  ASSERT_TRUE(h.RunUntil([] { return g_GamePhase == kPhaseLogoFade && g_BootFadeFrames >= 80; }, 2000));
  std::vector<std::pair<const plat::gfx::Texture*, std::string>> textures;
  for (int font : {18, 19}) textures.emplace_back(g_FontTextures[font].get(), "font " + std::to_string(font));
  for (int image = 489; image <= 496; ++image)
    textures.emplace_back(ImageTexture(image), "image " + std::to_string(image));
  for (int c = 0; c < kCharacterCount; ++c) {
    for (int pose = 0; pose < 9; ++pose) {
      for (int layer = 0; layer < 4; ++layer) {
        textures.emplace_back(g_CharacterPoseTextures[c][pose][layer],
                              "character " + std::to_string(c) + " pose " + std::to_string(pose));
      }
    }
  }
  std::vector<int> before;
  for (const auto& [texture, name] : textures) {
    ASSERT_NE(texture, nullptr) << name;
    before.push_back(h.Device().RowsDecoded(texture));
  }
  EXPECT_GT(before[1], 0) << "the captions' rows of the atlas were not decoded ahead";
  ASSERT_TRUE(h.RunUntil([] { return g_GamePhase == kPhaseTitle; }, 20));
  h.RunFrames(5);
  ASSERT_FALSE(g_TitleParadeCharacters.empty());
  for (size_t i = 0; i < textures.size(); ++i) {
    EXPECT_EQ(h.Device().RowsDecoded(textures[i].first), before[i]) << textures[i].second << " decoded at the title";
  }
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
