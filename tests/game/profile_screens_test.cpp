// The profile screens through whole frames: the holds (presses before 60 frames do
// nothing, 660 frames end them), whose buttons count, the panels' settling, and the
// versus card's certificate and statistics.
#include "game/profile_screens.h"

#include <gtest/gtest.h>

#include "game/character_profile.h"
#include "game/play_state.h"
#include "netclient/player_data_block.h"
#include "tests/game/play_fixture.h"

namespace {

// Enters a screen by writing the play state directly, then runs frames until its state is 2, the
// hold. `state` must refer to the live global, since the lambda reads it anew after each frame and
// a copy would never change. Callers reset the screen's struct first, or a state of 2 left from
// before would end the wait at once.
void ToHold(harness::FrameHarness& h, int32_t playState, const int32_t& state) {
  g_PlayStateFrames = 0;
  g_PlayState = playState;
  ASSERT_TRUE(h.RunUntil([&] { return state == 2; }, 200));
}

TEST(Profiles, OnePlayerHoldReactsToTheHumanSideAfterSixtyFrames) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h));
  gametest::DropNetworkRequests();
  gametest::StartGame(kModeTenStage, 1, 2);
  g_ProfileScreen = ProfileScreen{};
  ASSERT_NO_FATAL_FAILURE(ToHold(h, kPlayStateProfile, g_ProfileScreen.state));
  // Settled at once in the hold's first frame.
  h.RunFrames(1);
  EXPECT_FLOAT_EQ(g_ProfileScreen.panelPos[0][0], 606.0f);
  EXPECT_FLOAT_EQ(g_ProfileScreen.panelPos[1][0], 673.0f);
  // The last frame run is Frame() - 1, and one more has run since the hold was reached, so the
  // hold's first frame is Frame() - 2.
  const int hold = h.Frame() - 2;
  h.Tap(1, harness::Switch::Push1, hold + 30);  // the human, too early
  // Late enough to count, so only its side can make it ignored: the game was started for side 1.
  h.Tap(0, harness::Switch::Push1, hold + 70);  // the other side
  h.Tap(1, harness::Switch::Push2, hold + 80);  // the human
  ASSERT_TRUE(h.RunUntil([] { return g_ProfileScreen.state == 3; }, 200));
  // Equality with the third tap's frame proves that neither earlier tap ended the hold.
  EXPECT_EQ(h.Frame() - 1, hold + 80);
  // Exit 15 frames, black 90, then the ready count-down.
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState == kPlayStateReady; }, 200));
  EXPECT_EQ(h.Frame() - 1 - (hold + 80), 15 + 90 + 1);
}

TEST(Profiles, HoldsEndByThemselvesAt660AndVersusTakesAnyPlayer) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h));
  gametest::DropNetworkRequests();
  gametest::StartGame(kModeTenStage, 0, 2);
  g_ProfileScreen = ProfileScreen{};
  ASSERT_NO_FATAL_FAILURE(ToHold(h, kPlayStateProfile, g_ProfileScreen.state));
  // No extra frame has run here, so one is taken off rather than two.
  int hold = h.Frame() - 1;
  ASSERT_TRUE(h.RunUntil([] { return g_ProfileScreen.state == 3; }, 800));
  EXPECT_EQ(h.Frame() - 1 - hold, 660);
  gametest::StartGame(kModeVersus, 0, 2);
  g_VersusProfiles = VersusProfiles{};
  ASSERT_NO_FATAL_FAILURE(ToHold(h, kPlayStateVersusProfile, g_VersusProfiles.state));
  hold = h.Frame() - 1;
  // One tap on each side of the 60-frame limit, both from side 1 though the game was started with
  // side 0.
  h.Tap(1, harness::Switch::Push3, hold + 59);
  h.Tap(1, harness::Switch::Push3, hold + 61);
  ASSERT_TRUE(h.RunUntil([] { return g_VersusProfiles.state == 3; }, 200));
  EXPECT_EQ(h.Frame() - 1, hold + 61);
}

TEST(Profiles, VersusCardShowsTheHighestCertificateAndTheCardsCounters) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h));
  gametest::DropNetworkRequests();
  gametest::StartGame(kModeVersus, 0, 2);
  const struct {
    uint8_t cleared9, cleared10, cleared11;
    int image;
  } cases[] = {{1, 1, 1, 1445}, {1, 1, 0, 1444}, {1, 0, 0, 1443}, {0, 0, 0, -1}};
  for (const auto& c : cases) {
    PlayerDataBlock& block = g_PlayerDataBlocks[0];
    // Clears the flags and counters of the case before.
    block.Reset();
    block.bytes[510] = c.cleared9;
    block.bytes[511] = c.cleared10;
    block.bytes[512] = c.cleared11;
    // Battles are expected as the sum of values 5 and 6: 7 + 3 = 10.
    block.SetValue(5, 7);
    block.SetValue(6, 3);
    block.SetValue(14, 4);
    g_VersusProfiles = VersusProfiles{};
    g_PlayState = kPlayStateVersusProfile;
    h.RunFrames(40);
    const int f = h.Frame() - 1;
    bool found = false;
    // Looks for all three images, so a lower certificate drawn beside the highest fails too.
    for (int image : {1443, 1444, 1445}) {
      const harness::DrawEntry* e = h.FindImage(f, image);
      if (e == nullptr) continue;
      EXPECT_EQ(image, c.image);
      EXPECT_FLOAT_EQ(e->position.x, g_VersusProfiles.panelPos[0][0] - 160.0f);
      found = true;
    }
    // With no flag set the image is -1, and none of the three may have been drawn.
    EXPECT_EQ(found, c.image != -1) << c.image;
    EXPECT_EQ(g_ProfileStats[0].battles, 10);
    EXPECT_EQ(g_ProfileStats[0].wins, 7);
    EXPECT_EQ(g_ProfileStats[0].maxWinStreak, 4);
    EXPECT_NE(h.FindText(f, u"10"), nullptr);
    EXPECT_NE(h.FindText(f, g_CharacterNames[2]), nullptr) << "no card: the character's name";
  }
}

}  // namespace
