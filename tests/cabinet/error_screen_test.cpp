// The cabinet error screen and the coins on a real peer: the JVS board simulator as a
// separate program on a pseudo-terminal, driven while the whole program runs frame by
// frame. A coin jam on the title, a node that drops off the bus, coins that become
// credits only once the board took them off its counter (also on a line that garbles
// answers); the break checker left alone in the test menu; the counts the screen
// shows; and the screen as a picture.
#include <gtest/gtest.h>

#include <string>

#include "cabinet/cabinet_io.h"
#include "cabinet/cabinet_links.h"
#include "cabinet/credit_task.h"
#include "cabinet/error_screen.h"
#include "cabinet/operator_settings.h"
#include "engine/program/boot.h"
#include "engine/game_data.h"
#include "engine/program/system_manager.h"
#include "game/game_links.h"
#include "platform/gfx/gfx.h"
#include "tests/game/title_fixture.h"
#include "tests/support/png_image.h"
#include "tests/support/temp_dir.h"

namespace {

using gametest::BootToTitle;
using gametest::NextCoinScriptable;
using gametest::NextScriptable;
using gametest::SetMoney;
using harness::FrameHarness;

harness::Options OnTheSimulator() {
  harness::Options options;
  options.board = harness::BoardKind::SimProcess;
  options.simBinary = JVS_SIM_BINARY;
  return options;
}

int32_t ErrorOf(const harness::FrameRecord& record) {
  for (const auto& [name, value] : record.steps) {
    if (name == "error") return value;
  }
  return -1;
}

void WatchError(FrameHarness& h) {
  h.WatchStep("error", reinterpret_cast<const int32_t*>(&g_JvsSystemManager->errorCode));
}

// ---------------------------------------------------------------------------------
// On the simulator
// ---------------------------------------------------------------------------------

// The frame whose coin update reads the jam raises the coin error, and the break
// checker, the last task of that frame, shows the screen in it.
TEST(ErrorScreenOnTheSimulator, AJamOnTheTitleShowsTheCoinErrorInThatFrame) {
  FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(BootToTitle(h, OnTheSimulator()));
  WatchError(h);
  const int from = h.Frame();
  ASSERT_EQ(h.SimCommand("coin-status 1 1 jam"), "ok");
  ASSERT_TRUE(h.RunUntil([] { return g_GamePhase == kPhaseErrorScreen; }, 120));
  const int f = h.FirstFrame([](const harness::FrameRecord& r) { return ErrorOf(r) > 0; });
  ASSERT_GT(f, from);
  EXPECT_EQ(ErrorOf(h.At(f)), 2);
  EXPECT_EQ(h.At(f).phase, kPhaseErrorScreen);
  EXPECT_EQ(h.At(f - 1).phase, kPhaseTitle);
  EXPECT_NE(h.FindText(f, u"COIN ERROR", 18), nullptr);
  EXPECT_NE(h.FindText(f, u"CREDIT(S) 0", 18), nullptr);
  EXPECT_NE(h.FindText(f, u"COIN(S) 0", 18), nullptr);
  EXPECT_EQ(g_CabinetErrorKind, 2);
}

// More than 60 failed polls in a row are an I/O error: the 61st shows the screen.
TEST(ErrorScreenOnTheSimulator, ADroppedNodeShowsTheIoErrorAtThe61stFailedPoll) {
  FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(BootToTitle(h, OnTheSimulator()));
  ASSERT_EQ(h.SimCommand("drop 1"), "ok");
  int failed = 0;
  for (int frame = 0; frame < 400 && g_GamePhase != kPhaseErrorScreen; ++frame) {
    h.RunFrames(1);
    failed = GetCabinetIo().LastUpdateFailed() ? failed + 1 : 0;
    if (g_GamePhase != kPhaseErrorScreen) {
      ASSERT_LT(failed, 61);
    }
  }
  EXPECT_EQ(failed, 61);
  EXPECT_EQ(g_GamePhase, kPhaseErrorScreen);
  EXPECT_EQ(g_CabinetErrorKind, 1);
  EXPECT_NE(h.FindText(h.Frame() - 1, u"I/O ERROR", 18), nullptr);
}

// Coins become credits only once the board has taken them off its counter: in every
// frame the credits, at their price, are no more than the coins gone from the
// simulator's counter, and in the end they are exactly those coins. The line may
// garble the board's answers meanwhile; no decrement is lost or made twice.
TEST(ErrorScreenOnTheSimulator, CoinsBecomeCreditsOnceTheBoardTookThem) {
  for (const bool garbled : {false, true}) {
    SCOPED_TRACE(garbled ? "bad checksums" : "clean line");
    FrameHarness h;
    ASSERT_NO_FATAL_FAILURE(BootToTitle(h, OnTheSimulator()));
    g_OperatorSettings.words[kSetCoin] = 2;
    const GAME_CCreditTask* credit = GetGameLinks().creditTask;
    const int f = NextCoinScriptable(h);
    h.InsertCoins(0, 7, f);
    h.RunFrames(f - h.Frame());
    for (int frame = 0; frame < 200; ++frame) {
      if (garbled && frame % 3 == 0) {
        ASSERT_EQ(h.SimCommand("bad-checksum 1 1"), "ok");
      }
      h.RunFrames(1);
      const long onCounter = h.SimQuery("coins 1 1");
      ASSERT_GE(onCounter, 0);
      ASSERT_LE(2 * credit->GetCredits(0), 7 - onCounter) << "frame " << frame;
      if (frame > 20 && credit->GetCredits(0) == 3 && GetCoinCreditState().step[0] == kStepNone) break;
    }
    EXPECT_EQ(credit->GetCredits(0), 3);
    EXPECT_EQ(h.SimQuery("coins 1 1"), 1) << "inserted - coins per credit x credits";
    EXPECT_EQ(credit->GetCoins(0), 1);
    EXPECT_EQ(g_OperatorSettings.Row(0)[kRowCoins], 7u);
  }
}

// ---------------------------------------------------------------------------------
// The break checker and the counts
// ---------------------------------------------------------------------------------

// An error raised while the test menu is open does not take its place.
TEST(ErrorScreen, TheTestMenuIsLeftAlone) {
  FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(BootToTitle(h));
  const int f = NextScriptable(h);
  h.Tap(0, harness::Switch::Test, f);
  h.RunFrames(f + 1 - h.Frame());
  ASSERT_EQ(g_GamePhase, kPhaseTestMenu);
  g_JvsSystemManager->errorCode = 1;
  h.RunFrames(3);
  EXPECT_EQ(g_GamePhase, kPhaseTestMenu);
  EXPECT_EQ(g_TestModeBreakDone, 0);
  EXPECT_EQ(g_CabinetErrorKind, 0);
}

// The screen shows the counts of the coin setting: per player under INDIVIDUAL, of the
// shared pool otherwise; coins inserted meanwhile change them and nothing else.
TEST(ErrorScreen, CountsByCoinSettingAndCoinsKeepCounting) {
  harness::Options options;
  options.device = harness::DeviceKind::Recording;
  struct Line {
    const char16_t* text;
    float x, y;
  };
  struct Case {
    uint32_t setting;
    std::vector<Line> lines;  // after a coin in player 1's slot
  } cases[] = {
      {kCoinCommon, {{u"CREDIT(S) 1", 640, 480}, {u"COIN(S) 1", 640, 520}}},
      {kCoinIndividual,
       {{u"1P CREDIT(S) 1", 200, 480},
        {u"1P COIN(S) 1", 200, 520},
        {u"2P CREDIT(S) 0", 1080, 480},
        {u"2P COIN(S) 0", 1080, 520}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    FrameHarness h;
    ASSERT_NO_FATAL_FAILURE(BootToTitle(h, options));
    gametest::DropNetworkRequests();
    gametest::SetCoinSetting(c.setting);
    g_OperatorSettings.words[kSetCoin] = 2;
    g_JvsSystemManager->errorCode = 2;
    h.RunFrames(1);
    ASSERT_EQ(g_GamePhase, kPhaseErrorScreen);
    SetMoney(0, 0, 1);
    const int f = NextCoinScriptable(h);
    h.InsertCoins(0, 1, f);
    h.RunFrames(f + 1 - h.Frame());
    EXPECT_EQ(g_GamePhase, kPhaseErrorScreen);
    for (const Line& line : c.lines) {
      const harness::DrawEntry* e = h.FindText(f, line.text, 18, 4, 0xFFFFFFFFu);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->position.x, line.x);
      EXPECT_EQ(e->position.y, line.y);
      EXPECT_EQ(e->scale.x, 0.7f);
    }
  }
}

// ---------------------------------------------------------------------------------
// The screen as a picture
// ---------------------------------------------------------------------------------

// Run with QUILLON_UPDATE_GOLDEN=1 to write the references anew, and look at them.
TEST(ErrorScreenGolden, CoinErrorSharedAndIoErrorPerPlayer) {
  struct Case {
    const char* file;
    uint32_t error, setting, coinsPerCredit;
    int coins[2], credits[2];
  } cases[] = {
      {"coin_error_common.png", 2, kCoinCommon, 2, {1, 0}, {1, 0}},
      {"io_error_individual.png", 1, kCoinIndividual, 3, {1, 2}, {2, 0}},
  };
  harness::Options options;
  options.device = harness::DeviceKind::Headless;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    FrameHarness h;
    ASSERT_NO_FATAL_FAILURE(BootToTitle(h, options));
    gametest::DropNetworkRequests();
    gametest::SetCoinSetting(c.setting);
    g_OperatorSettings.words[kSetCoin] = c.coinsPerCredit;
    SetMoney(0, c.coins[0], c.credits[0]);
    SetMoney(1, c.coins[1], c.credits[1]);
    g_JvsSystemManager->errorCode = c.error;
    h.RunFrames(2);
    ASSERT_EQ(g_GamePhase, kPhaseErrorScreen);
    testsupport::TempDir dir;
    const auto shot = dir.path() / c.file;
    std::string error;
    ASSERT_TRUE(h.Device().SavePng(g_OffscreenTarget.target.get(), shot, &error)) << error;
    std::string failure;
    EXPECT_TRUE(testsupport::MatchesGolden(shot, std::filesystem::path(QUILLON_GOLDEN_DIR) / c.file, &failure))
        << failure;
  }
}

}  // namespace
