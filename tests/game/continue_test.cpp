// The continue screen in the whole program: its count-down without input (the digit
// and its tick, the game over), the presses that cut a second short, the coin that puts
// the count-down back, the settings that switch continues off, the bookkeeping of a
// paid continue and its save, and a property over random coins, Start presses and
// waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "cabinet/credit_task.h"
#include "cabinet/operator_settings.h"
#include "engine/game_data.h"
#include "game/battle_result.h"
#include "game/end_screens.h"
#include "game/play_state.h"
#include "game/ready_intro.h"
#include "platform/win/paths.h"
#include "tests/game/play_fixture.h"

namespace {

using gametest::HasCue;

int32_t Countdown() { return g_PlayBlock.continueBlock.continueCountdown; }

// Boots, starts a ten-stage run with the human on side 0 and opens the continue offer
// (as the round end does); the next frame is the screen's first.
void OpenContinue(harness::FrameHarness& h, uint32_t coinSetting = kCoinCommon, uint32_t continuePlay = 0,
                  const harness::Options& options = {}) {
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h, options));
  uint32_t* w = g_OperatorSettings.words;
  w[kSetCoinSetting] = coinSetting;
  w[kSetCoin] = 1;
  w[kSetContinueFee] = 1;
  w[kSetContinuePlay] = continuePlay;
  gametest::StartGame(kModeTenStage, 0, 2);
  g_PlayStateFrames = 0;
  StartContinue();
}

const harness::DrawEntry* DigitShown(const harness::FrameHarness& h, int frame) {
  for (const harness::DrawEntry& e : h.Draws(frame)) {
    if (e.kind == harness::DrawEntry::Kind::Text && e.font == 12) return &e;
  }
  return nullptr;
}

TEST(ContinueScreen, WithoutInputTheGameIsOverOnItsTwelveHundredthFrameAfterATickPerDigit) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(OpenContinue(h));
  const int first = h.Frame();
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState != kPlayStateContinue; }, 1300));
  EXPECT_EQ(g_PlayState, kPlayStateGameOver);
  EXPECT_EQ(h.Frame() - first, 1200);
  int ticks = 0;
  for (int f = first; f < h.Frame(); ++f) ticks += HasCue(h.At(f), CueEvent::Effect, 22) ? 1 : 0;
  EXPECT_EQ(ticks, 10) << "digits 9 down to 0";
  // 10 until the count-down leaves 1000 on the screen's 200th frame, then a digit
  // every 100 frames.
  ASSERT_NE(DigitShown(h, first), nullptr);
  EXPECT_EQ(DigitShown(h, first)->text, u"10");
  EXPECT_EQ(DigitShown(h, first + 198)->text, u"10");
  EXPECT_EQ(DigitShown(h, first + 199)->text, u"9");
  EXPECT_TRUE(HasCue(h.At(first + 199), CueEvent::Effect, 22));
  EXPECT_EQ(DigitShown(h, first + 299)->text, u"8");
  EXPECT_EQ(DigitShown(h, first + 1198)->text, u"0");
  EXPECT_NE(h.FindText(first, u"1P CONTINUE?", 19), nullptr);
  EXPECT_NE(h.FindText(first, u"INSERT 1 COINS TO CONTINUE", 18), nullptr);
  // The background's quarters carry no size in the image table: each is centred by the
  // size of its quarter of the picture.
  struct Quarter {
    int image;
    float x, y, w, h;
  };
  for (const Quarter q : {Quarter{1606, 512, 256, 1024, 512}, Quarter{1607, 1152, 256, 256, 512},
                          Quarter{1608, 512, 640, 1024, 256}, Quarter{1609, 1152, 640, 256, 256}}) {
    const harness::DrawEntry* e = h.FindImage(first + 300, q.image);
    ASSERT_NE(e, nullptr) << q.image;
    EXPECT_EQ(e->position.x, q.x);
    EXPECT_EQ(e->position.y, q.y);
    EXPECT_EQ(e->size.x, q.w) << q.image;
    EXPECT_EQ(e->size.y, q.h) << q.image;
  }
}

TEST(ContinueScreen, APlayButtonCutsTheRunningSecondShortBelowOneThousand) {
  struct Case {
    int32_t at;  // the count-down when the press is seen
    int32_t expected;
  };
  for (const Case c : {Case{950, 900}, Case{999, 900}, Case{1050, 1050}}) {
    harness::FrameHarness h;
    ASSERT_NO_FATAL_FAILURE(OpenContinue(h));
    // Screen frame n (from 1) leaves the count-down at 1100 − (n − 99).
    const int press = h.Frame() + (1100 - c.at + 99) - 1;
    h.Tap(0, harness::Switch::Push1, press);
    h.RunFrames(press - h.Frame() + 1);
    EXPECT_EQ(Countdown(), c.expected) << "press at " << c.at;
  }
}

TEST(ContinueScreen, ACoinPutsTheCountdownBackToTen) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(OpenContinue(h));
  ASSERT_TRUE(h.RunUntil([] { return Countdown() / 100 == 3; }, 1300));
  const int coin = h.Frame() + 3;
  h.InsertCoins(0, 1, coin);
  h.RunFrames(coin - h.Frame() + 1);
  EXPECT_EQ(Countdown(), 1099);
  EXPECT_EQ(DigitShown(h, coin)->text, u"10");
  EXPECT_TRUE(HasCue(h.At(coin), CueEvent::Effect, 9));
  // The digits fall again from 9, each with its tick.
  ASSERT_TRUE(h.RunUntil([] { return Countdown() / 100 == 8; }, 400));
  int ticks = 0;
  for (int f = coin; f < h.Frame(); ++f) ticks += HasCue(h.At(f), CueEvent::Effect, 22) ? 1 : 0;
  EXPECT_EQ(ticks, 2);
}

TEST(ContinueScreen, ContinuesSwitchedOffEndTheGameOnTheFirstFrame) {
  struct Case {
    uint32_t coinSetting, continuePlay;
  };
  for (const Case c : {Case{kCoinEventMode, 0}, Case{kCoinCommon, 1}}) {
    harness::FrameHarness h;
    ASSERT_NO_FATAL_FAILURE(OpenContinue(h, c.coinSetting, c.continuePlay));
    const int first = h.Frame();
    h.RunFrames(1);
    EXPECT_EQ(g_PlayState, kPlayStateGameOver) << c.coinSetting << " " << c.continuePlay;
    EXPECT_TRUE(HasCue(h.At(first), CueEvent::MusicStop, -1));
  }
}

// The game over counts the play state's frames from its own start, whether the continue
// or EVENT MODE's battle result opens it.
TEST(ContinueScreen, TheGameOverCountsThePlayStateFramesFromItsStart) {
  for (const bool fromBattle : {false, true}) {
    SCOPED_TRACE(fromBattle ? "EVENT MODE battle result" : "continue");
    harness::FrameHarness h;
    ASSERT_NO_FATAL_FAILURE(OpenContinue(h, kCoinEventMode, 0));
    if (fromBattle) {
      gametest::StartGame(kModeVersus, 0, 2);
      g_BattleResult = BattleResult{};
      g_PlayState = kPlayStateBattleResult;
    }
    g_PlayStateFrames = 500;  // frames of whatever came before
    ASSERT_TRUE(h.RunUntil([] { return g_PlayState == kPlayStateGameOver; }, 800));
    h.RunFrames(1);
    EXPECT_EQ(g_GameOver.frames, 0);
    EXPECT_EQ(g_PlayStateFrames, 1);
  }
}

// A paid continue: one coin, one Start press.
void PayContinue(harness::FrameHarness& h) {
  const int coin = h.Frame() + 3;
  h.InsertCoins(0, 1, coin);
  h.Tap(0, harness::Switch::Start, coin + 3);
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState != kPlayStateContinue; }, 20));
  ASSERT_EQ(g_PlayState, kPlayStateSetup);
}

TEST(ContinueScreen, APaidContinueIsBookedAndSavedToTheSettingsFile) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(OpenContinue(h));
  const OperatorSettings before = g_OperatorSettings;
  ASSERT_NO_FATAL_FAILURE(PayContinue(h));
  EXPECT_EQ(g_OperatorSettings.words[kSetPlayCredits], before.words[kSetPlayCredits] + 1);
  EXPECT_EQ(g_OperatorSettings.words[kSetContinueNum], before.words[kSetContinueNum] + 1);
  EXPECT_EQ(std::memcmp(&g_OperatorSettingsSaved, &g_OperatorSettings, sizeof g_OperatorSettings), 0);
  OperatorSettings onDisk{};
  ASSERT_TRUE(LoadSettingsFile());
  std::memcpy(&onDisk, &g_OperatorSettings, sizeof onDisk);
  EXPECT_EQ(onDisk.words[kSetContinueNum], before.words[kSetContinueNum] + 1);
}

TEST(ContinueScreen, ASettingsFileThatCannotBeWrittenLeavesTheCommittedCopyAndTheContinueGoesOn) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(OpenContinue(h));
  // A folder in the file's place: no one, root included, can open it for writing.
  const std::filesystem::path file = plat::MapWindowsPath("D:saved.dat");
  std::filesystem::remove(file);
  std::filesystem::create_directories(file);
  const OperatorSettings committed = g_OperatorSettingsSaved;
  const uint32_t continues = g_OperatorSettings.words[kSetContinueNum];
  ASSERT_NO_FATAL_FAILURE(PayContinue(h));
  EXPECT_EQ(g_OperatorSettings.words[kSetContinueNum], continues + 1) << "counted in memory";
  EXPECT_EQ(std::memcmp(&g_OperatorSettingsSaved, &committed, sizeof committed), 0);
  EXPECT_TRUE(std::filesystem::is_directory(file));
  EXPECT_EQ(g_StageContinues, 1);
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState == kPlayStateReady; }, 5));
}

// Random coins, Start presses and waits over many continue screens: each confirmed
// continue books one play credit and one continue, and the game is never over within
// 1100 frames of a coin.
TEST(ContinueScreen, PropertyEveryConfirmedContinueIsBookedOnceAndACoinKeepsTheScreen) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(OpenContinue(h));
  std::mt19937 random(20240517);
  const uint32_t credits = g_OperatorSettings.words[kSetPlayCredits];
  const uint32_t continues = g_OperatorSettings.words[kSetContinueNum];
  int confirmed = 0, gameOvers = 0;
  int lastCoin = -100000;
  while (confirmed + gameOvers < 12) {
    // The script of the next stretch.
    const int from = h.Frame() + 3;
    const int span = std::uniform_int_distribution<int>(50, 1400)(random);
    for (int f = from; f < from + span; ++f) {
      const int roll = std::uniform_int_distribution<int>(0, 999)(random);
      if (roll < 2) h.InsertCoins(0, 1, f);
      if (roll >= 990) h.Tap(0, harness::Switch::Start, f);
    }
    for (int f = h.Frame(); f < from + span && g_PlayState == kPlayStateContinue; ++f) {
      h.RunFrames(1);
      if (HasCue(h.At(h.Frame() - 1), CueEvent::Effect, 9)) lastCoin = h.Frame() - 1;
    }
    if (g_PlayState == kPlayStateContinue) continue;
    if (g_PlayState == kPlayStateSetup) {
      ++confirmed;
    } else {
      ASSERT_EQ(g_PlayState, kPlayStateGameOver);
      EXPECT_GE(h.Frame() - 1 - lastCoin, 1100) << "a game over " << h.Frame() - 1 - lastCoin << " frames after a coin";
      ++gameOvers;
    }
    // The next offer.
    GetGameData().players[0].state = kSlotPlaying;
    g_GamePhase = kPhasePlay;
    g_GameMode = kModeTenStage;
    StartContinue();
  }
  EXPECT_GT(confirmed, 0);
  EXPECT_EQ(g_OperatorSettings.words[kSetPlayCredits], credits + static_cast<uint32_t>(confirmed));
  EXPECT_EQ(g_OperatorSettings.words[kSetContinueNum], continues + static_cast<uint32_t>(confirmed));
}

// The cabinet of the demo: the jvs_sim program on a pseudo-terminal. The coin and the
// Start press travel the serial line and the board's timing; the continue is paid and
// booked, and the file on the data root says so.
TEST(ContinueScreen, PaidThroughTheBoardSimulatorProgram) {
  harness::Options options;
  options.board = harness::BoardKind::SimProcess;
  options.simBinary = JVS_SIM_BINARY;
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(OpenContinue(h, kCoinCommon, 0, options));
  const uint32_t credits = g_OperatorSettings.words[kSetPlayCredits];
  const uint32_t continues = g_OperatorSettings.words[kSetContinueNum];
  h.RunFrames(30);
  const int coin = h.Frame() + 3;
  h.InsertCoins(0, 1, coin);
  h.Tap(0, harness::Switch::Start, coin + 10);
  // The board books the coin and the press a few frames after the script; both well
  // within a second.
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState != kPlayStateContinue; }, 70)) << h.Error();
  EXPECT_EQ(g_PlayState, kPlayStateSetup);
  EXPECT_TRUE(h.Error().empty()) << h.Error();

  // The file itself, read back as the next boot would.
  std::ifstream file(plat::MapWindowsPath("D:saved.dat"), std::ios::binary);
  OperatorSettings saved{};
  file.read(reinterpret_cast<char*>(&saved), sizeof saved);
  ASSERT_EQ(file.gcount(), static_cast<std::streamsize>(sizeof saved));
  EXPECT_EQ(saved.words[kSetPlayCredits], credits + 1);
  EXPECT_EQ(saved.words[kSetContinueNum], continues + 1);
}

}  // namespace
