// Golden pictures of the screens around a game's end, drawn by the whole program on the
// headless device from the placeholder resource set: the stage results, the game over,
// the ending in its three stage modes, both profile screens, the ranking's tour and a
// browsed page, and the name entry on its pages. Run with QUILLON_UPDATE_GOLDEN=1 to
// write the references anew, and look at them before committing them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/random.h"
#include "game/end_screens.h"
#include "game/name_entry.h"
#include "game/phase.h"
#include "game/play_state.h"
#include "game/profile_screens.h"
#include "game/ranking_screen.h"
#include "game/stage_results.h"
#include "game/title_scene.h"
#include "netclient/net_session.h"
#include "platform/gfx/gfx.h"
#include "tests/game/play_fixture.h"

namespace {

using gametest::ExpectPictureMatches;

// The program booted headless to the title, its start-up requests dropped, the random
// sequence at a fixed point.
void Boot(harness::FrameHarness& h) {
  harness::Options options;
  options.device = harness::DeviceKind::Headless;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h, options));
  gametest::DropNetworkRequests();
  SeedGameRng(7);
}

TEST(EndScreensGolden, StageResults) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(Boot(h));
  gametest::StartGame(kModeTenStage, 0, 3);
  RunResults& r = g_RunResults;
  r = RunResults{};
  r.score = 1234567;
  r.seconds = 754.5;
  r.perfectCount = 812;
  r.goodCount = 97;
  r.missCount = 12;
  r.maxStreak = 143;
  r.bestErase = 9;
  r.continues = 1;
  r.continueRate = 10.0;
  r.runScore = 9876543;
  r.stagesCleared = 10;
  r.stageBonus = 1000000;
  r.totalStreak = 420;
  r.streakBonus = 420000;
  g_PlayState = kPlayStateResults;
  ASSERT_TRUE(h.RunUntil([] { return g_RunResults.state == 2; }, 60));
  h.RunFrames(5);
  ExpectPictureMatches(h, "stage_results.png");
}

TEST(EndScreensGolden, GameOver) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(Boot(h));
  gametest::StartGame(kModeTenStage, 0, 3);
  g_GameOver = GameOverRecord{};
  g_PlayState = kPlayStateGameOver;
  h.RunFrames(60);  // past the 30 frames fading in
  ExpectPictureMatches(h, "game_over.png");
}

// One frame of the ending early in the credits: the dancers, the beams, and in modes 10
// and 11 the sunburst and the particles.
void ExpectEndingPicture(int32_t mode, const char* picture) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(Boot(h));
  gametest::StartGame(mode, 0, 4);
  g_Ending = EndingRecord{};
  g_PlayStateFrames = 0;
  g_PlayState = kPlayStateEnding;
  h.RunFrames(40);
  ASSERT_EQ(g_PlayState, kPlayStateEnding);
  ExpectPictureMatches(h, picture);
}

TEST(EndScreensGolden, EndingFiveStages) { ExpectEndingPicture(kModeFiveStage, "ending_mode9.png"); }
TEST(EndScreensGolden, EndingTenStages) { ExpectEndingPicture(kModeTenStage, "ending_mode10.png"); }
TEST(EndScreensGolden, EndingUltra) { ExpectEndingPicture(kModeUltra, "ending_mode11.png"); }

TEST(EndScreensGolden, OnePlayerProfile) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(Boot(h));
  gametest::StartGame(kModeTenStage, 0, 2);
  g_ProfileScreen = ProfileScreen{};
  g_PlayStateFrames = 0;
  g_PlayState = kPlayStateProfile;
  ASSERT_TRUE(h.RunUntil([] { return g_ProfileScreen.state == 2; }, 200));
  h.RunFrames(20);
  ExpectPictureMatches(h, "profile_one_player.png");
}

TEST(EndScreensGolden, VersusProfiles) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(Boot(h));
  gametest::StartGame(kModeVersus, 0, 2);
  g_SidePlayRecords[1].characterId = 6;
  g_VersusProfiles = VersusProfiles{};
  g_PlayStateFrames = 0;
  g_PlayState = kPlayStateVersusProfile;
  ASSERT_TRUE(h.RunUntil([] { return g_VersusProfiles.state == 2; }, 200));
  h.RunFrames(20);
  ExpectPictureMatches(h, "profile_versus.png");
}

// Every cached row named after its list and place, with a value that shrinks down the list.
void FillRankings() {
  for (int k = 0; k < kRankingListCount; ++k) {
    for (int r = 0; r < kRankingCacheRows; ++r) {
      RankingCacheRow& row = g_NetSession.rankingCache[k][r];
      row = RankingCacheRow{};
      row.value = 100000 - 997 * r;
      row.number = static_cast<uint32_t>((k + r) % 35);
      std::snprintf(row.playerName, sizeof row.playerName, "PLAYER%02d", r + 1);
      std::snprintf(row.tenpoName, sizeof row.tenpoName, "SHOP %d", k);
      std::snprintf(row.pref, sizeof row.pref, "PREF");
    }
  }
}

void OpenRanking(bool fromTitle) {
  g_RankingScreen = RankingScreen{};
  g_RankingScreen.fromTitle = fromTitle ? 1 : 0;
  g_GamePhase = kPhaseRanking;
}

TEST(EndScreensGolden, RankingTourAndBrowsedPage) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(Boot(h));
  FillRankings();
  // The tour's first list with its three rows in place.
  OpenRanking(false);
  ASSERT_TRUE(h.RunUntil([] { return g_RankingScreen.state == 2; }, 100));
  h.RunFrames(40);
  ExpectPictureMatches(h, "ranking_tour.png");
  // Browsing a wins list from the title, on its second page (four smaller rows).
  OpenRanking(true);
  g_RankingScreen.list = 2;
  g_RankingScreen.firstRow = 3;
  ASSERT_TRUE(h.RunUntil([] { return g_RankingScreen.state == 2; }, 100));
  h.RunFrames(40);
  ExpectPictureMatches(h, "ranking_browse.png");
}

// The entry's panel alone, drawn on the picture the frame left, cleared: what the select
// shows behind it belongs to the select's own pictures.
TEST(EndScreensGolden, NameEntryPages) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(Boot(h));
  const struct {
    int32_t page;
    int32_t block, cell;
    const char* picture;
  } cases[] = {
      {0, 3, 2, "name_entry_hiragana.png"}, {1, 7, 0, "name_entry_katakana.png"}, {2, 12, 4, "name_entry_letters.png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    const char16_t preset[9] = u"QUILL   ";
    OpenNameEntry(preset);
    plat::gfx::Device& device = h.Device();
    for (int i = 0; i < 40 && g_NameEntry.state != 2; ++i) RunNameEntry(device);
    ASSERT_EQ(g_NameEntry.state, 2);
    g_NameEntry.page = c.page;
    g_NameEntry.cursorBlock = c.block;
    g_NameEntry.cursorCell = c.cell;
    g_NameEntry.namePos = 5;
    device.Clear(0xFF203040u);
    RunNameEntry(device);
    ExpectPictureMatches(h, c.picture);
  }
  g_TitleScene.nameEntryOpen = 0;
}

}  // namespace
