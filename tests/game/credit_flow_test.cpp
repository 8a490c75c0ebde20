// The credit task in whole frames of the frame harness (1/60 s, scripted switches on
// the in-process board): the continue countdown, the coin sound and its hold, the
// start, join-in and continue handshakes, the end of a game with its notices and the
// release of the player, the coin and credit totals told to the launcher, the prompts
// the task composes (none of which reach the picture), and the attract's silence.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cabinet/cabinet_links.h"
#include "cabinet/credit_task.h"
#include "cabinet/operator_settings.h"
#include "engine/game_data.h"
#include "engine/sound.h"
#include "game/game_links.h"
#include "game/play_state.h"
#include "game/scene_queries.h"
#include "netclient/live_task.h"
#include "tests/game/title_fixture.h"

namespace {

using gametest::BootToTitle;
using gametest::HasCue;
using gametest::NextCoinScriptable;
using gametest::NextScriptable;
using gametest::SetMoney;
using harness::FrameHarness;
using harness::Switch;

// What the credit task hands to the live task and the launcher, in order, as text.
// The totals told every frame (notice 4) are kept apart.
std::vector<std::string> g_Log;
std::vector<std::pair<int, int>> g_Totals;
CabinetLinks g_Passed;

void LogNotice(int kind, int a, int b) {
  if (kind == 4) {
    g_Totals.emplace_back(a, b);
  } else {
    g_Log.push_back("notice " + std::to_string(kind) + " " + std::to_string(a) + " " + std::to_string(b));
  }
  g_Passed.notifyShell(kind, a, b);
}
int LogRequest(int32_t command, int32_t argument, int32_t value, int32_t player, const char* text) {
  g_Log.push_back("request " + std::to_string(command) + " " + std::to_string(argument) + " " + std::to_string(value) +
                  " " + std::to_string(player) + (text ? std::string(" ") + text : ""));
  return g_Passed.pushRequest(command, argument, value, player, text);
}
int LogTextRequest(int32_t command, int32_t argument, int32_t value, const char* extra, const char* text,
                   const void* payload) {
  g_Log.push_back("text " + std::to_string(command) + " " + std::to_string(argument) + " " + std::to_string(value) +
                  " [" + (extra ? extra : "") + "] " + (text ? text : ""));
  return g_Passed.pushTextRequest(command, argument, value, extra, text, payload);
}

const char* CardOfPlayer(int player) { return player == 0 ? "0123456789ABCDEF" : "FEDCBA9876543210"; }

class CreditFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(BootToTitle(h_, Options()));
    gametest::ParkTitle();
    credit_ = GetGameLinks().creditTask;
    ASSERT_NE(credit_, nullptr);
    g_Passed = GetCabinetLinks();
    CabinetLinks links = g_Passed;
    links.notifyShell = LogNotice;
    links.pushRequest = LogRequest;
    links.pushTextRequest = LogTextRequest;
    SetCabinetLinks(links);
    SetCardIdSource(CardOfPlayer);
    g_Log.clear();
    g_Totals.clear();
  }
  void TearDown() override { SetCardIdSource(nullptr); }
  virtual harness::Options Options() const { return {}; }

  // Runs up to and including frame f.
  void RunThrough(int f) { h_.RunFrames(f + 1 - h_.Frame()); }
  static PlayerSlot& Slot(int player) { return GetGameData().players[player]; }
  static void Playing() { GetGameData().flags |= kGameFlagRunning; }

  FrameHarness h_;
  GAME_CCreditTask* credit_ = nullptr;
};

// ---------------------------------------------------------------------------------
// Continue countdown and the coin sound
// ---------------------------------------------------------------------------------

// The key controllers run after the credit task, so a press in frame f reaches the
// countdown in frame f + 1; a coin counts in its own frame.
TEST_F(CreditFlow, ContinueCountdown) {
  struct Case {
    const char* what;
    int32_t before;
    bool press, coin;
    int32_t after;
    int32_t state;
  } cases[] = {
      {"a frame passes", 839, false, false, 838, kSlotContinue},
      {"a coin puts it back to 1199, and the frame counts", 500, false, true, 1198, kSlotContinue},
      {"a press above six seconds does nothing", 900, true, false, 899, kSlotContinue},
      {"a press cuts the running second", 839, true, false, 719, kSlotContinue},
      {"a press in the last second ends it", 100, true, false, -1, kSlotGameOver},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int f = NextScriptable(h_) + 1;
    if (c.press) h_.Tap(0, Switch::Push1, f - 1);
    if (c.coin) h_.InsertCoins(0, 1, f);
    RunThrough(f - 1);
    Slot(0).state = kSlotContinue;
    Slot(0).continueCountdown = c.before;
    Playing();
    RunThrough(f);
    EXPECT_EQ(Slot(0).continueCountdown, c.after);
    EXPECT_EQ(Slot(0).state, c.state);
    int sounds = 0;
    for (const harness::Cue& cue : h_.At(f).cues) sounds += cue == harness::Cue{CueEvent::Effect, 9};
    EXPECT_EQ(sounds, c.coin ? 1 : 0);
    credit_->ReleasePlayer(0);
    RunThrough(f + 31);  // past the coin sound's hold
  }
}

// A side without a key controller has no press to cut its countdown.
TEST_F(CreditFlow, ContinueOnASideWithoutKeyControllerSeesNoPress) {
  CabinetLinks links = GetCabinetLinks();
  links.battleKeyControler = [](int side) -> GAME_KeyControler* {
    return side == 1 ? nullptr : g_Passed.battleKeyControler(side);
  };
  SetCabinetLinks(links);
  const int f = NextScriptable(h_) + 1;
  h_.Tap(1, Switch::Push1, f - 1);
  RunThrough(f - 1);
  Slot(1).state = kSlotContinue;
  Slot(1).continueCountdown = 839;
  Playing();
  RunThrough(f);
  EXPECT_EQ(Slot(1).continueCountdown, 838);
}

// A second coin within the 30 frames after a coin sound is counted, and sounds once the
// hold has run out.
TEST_F(CreditFlow, ACoinDuringTheSoundsHoldSoundsAfterIt) {
  const int f = NextCoinScriptable(h_);
  h_.InsertCoins(0, 1, f);
  h_.InsertCoins(0, 1, f + 10);
  RunThrough(f + 40);
  std::vector<int> frames;
  for (int i = f; i <= f + 40; ++i) {
    if (HasCue(h_.At(i), CueEvent::Effect, 9)) frames.push_back(i);
  }
  EXPECT_EQ(frames, (std::vector<int>{f, f + 31}));
  EXPECT_EQ(credit_->GetCredits(0), 2);
}

// ---------------------------------------------------------------------------------
// Starts, join-ins and continues
// ---------------------------------------------------------------------------------

// The title's start: the press asks for a start in its frame (the credit is taken),
// the next frame applies the credit and the player enters.
TEST_F(CreditFlow, StartFromTheTitleTakesTwoFrames) {
  GameData& data = GetGameData();
  int f = NextScriptable(h_);
  h_.Tap(0, Switch::Start, f);
  RunThrough(f);
  EXPECT_EQ(TryStartFromTitle(), 0) << "no credit";
  EXPECT_EQ(data.flags & kGameFlagRequest, 0);

  SetMoney(0, 0, 1);
  f = NextScriptable(h_);
  h_.Tap(1, Switch::Start, f);
  RunThrough(f);
  EXPECT_EQ(TryStartFromTitle(), 0);
  EXPECT_NE(data.flags & kGameFlagRequest, 0);
  EXPECT_EQ(credit_->ConfirmStart(1), 0) << "the credit is not yet applied";
  EXPECT_EQ(g_Log, (std::vector<std::string>{"notice 0 1 0"}));
  RunThrough(f + 1);
  EXPECT_EQ(TryStartFromTitle(), 1);
  EXPECT_EQ(Slot(1).state, kSlotEntering);
  EXPECT_EQ(Slot(0).state, kSlotNone);
  EXPECT_EQ(data.leadPlayer, 1);
  EXPECT_EQ(data.flags & kGameFlagRequest, 0);
  EXPECT_EQ(credit_->GetCredits(0), 0);
  EXPECT_NE(data.playStartTime, 0);
}

// The join window (a one-player mode's character select) is open only for the test's
// own calls, so that the frame's own join-in (phase.cpp) makes none; the test makes
// them with and without hold.
void OpenJoinWindow() {
  g_GameMode = kModeFiveStage;
  g_TitleState = kTitleSelect;
}
void CloseJoinWindow() {
  g_GameMode = kModeNone;
  gametest::ParkTitle();
}

TEST_F(CreditFlow, JoinInWithAndWithoutHold) {
  GameData& data = GetGameData();
  for (const int hold : {0, 1}) {
    SCOPED_TRACE(hold);
    credit_->ReleasePlayer(1);
    data.flags = 0;
    SetMoney(0, 0, 1);
    const int f = NextScriptable(h_);
    h_.Tap(1, Switch::Start, f);
    RunThrough(f);
    OpenJoinWindow();
    EXPECT_EQ(TryJoinIn(1, hold), 0);
    CloseJoinWindow();
    EXPECT_NE(data.flags & kGameFlagRunning, 0);
    EXPECT_NE(data.flags & kGameFlagRequest, 0);
    RunThrough(f + 1);
    OpenJoinWindow();
    EXPECT_EQ(TryJoinIn(1, hold), hold != 0 ? 0 : 1);
    EXPECT_EQ(Slot(1).state, kSlotEntering);
    EXPECT_EQ(data.flags & kGameFlagRequest, hold != 0 ? kGameFlagRequest : 0);
    EXPECT_EQ(data.flags & kGameFlagJoinHeld, hold != 0 ? kGameFlagJoinHeld : 0);
    EXPECT_EQ(TryJoinIn(1, hold), 0) << "held, or nothing asked";
    CloseJoinWindow();
  }
}

// A confirmation refused to one player ends only that player's request. While the
// other player's request waits (paid, or free), the shared request bit stays, the
// asking player does not enter, and the other still enters at his own confirmation.
// A bit that no waiting request backs is cleared.
TEST_F(CreditFlow, ARefusedConfirmationEndsOnlyTheAskingPlayersRequest) {
  GameData& data = GetGameData();
  enum Waits { kNothing, kContinueOfPlayer0, kStartOfPlayer1 };
  struct Case {
    const char* what;
    Waits waits;
    bool joinInAsks;  // player 1's join-in asks; else player 0's continue screen
    bool bitStays;
  };
  const Case cases[] = {
      {"join-in asks while player 0's continue waits", kContinueOfPlayer0, true, true},
      {"continue screen asks while player 1's join-in start waits", kStartOfPlayer1, false, true},
      {"join-in asks, nothing waits", kNothing, true, false},
      {"continue screen asks, nothing waits", kNothing, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    credit_->ReleasePlayer(0);
    credit_->ReleasePlayer(1);
    data.flags = kGameFlagRunning | kGameFlagRequest;
    SetMoney(0, 0, 2);
    Slot(0).state = kSlotPlaying;
    if (c.waits == kContinueOfPlayer0) {
      // Player 0 on his continue screen has paid his continue.
      Slot(0).state = kSlotContinue;
      ASSERT_EQ(credit_->RequestContinue(0), 1);
    }
    if (c.waits == kStartOfPlayer1) {
      ASSERT_EQ(credit_->RequestStart(1), 1);
    }
    RunThrough(h_.Frame());  // the credit taken is applied

    if (c.joinInAsks) {
      Slot(1).state = kSlotNone;
      OpenJoinWindow();
      EXPECT_EQ(TryJoinIn(1, 0), 0);
      CloseJoinWindow();
      EXPECT_EQ(Slot(1).state, kSlotNone) << "he does not enter";
    } else {
      EXPECT_EQ(TryContinue(0), 0);
      EXPECT_EQ(Slot(0).state, kSlotPlaying) << "he does not enter";
    }
    EXPECT_EQ(data.flags & kGameFlagRequest, c.bitStays ? kGameFlagRequest : 0);

    // The waiting player enters at his own confirmation.
    if (c.waits == kContinueOfPlayer0) {
      EXPECT_EQ(TryContinue(0), 1);
      EXPECT_EQ(Slot(0).state, kSlotEntering);
    }
    if (c.waits == kStartOfPlayer1) {
      OpenJoinWindow();
      EXPECT_EQ(TryJoinIn(1, 0), 1);
      CloseJoinWindow();
      EXPECT_EQ(Slot(1).state, kSlotEntering);
    }
    EXPECT_EQ(data.flags & kGameFlagRequest, 0);
  }
}

// The continue screen: a credit for the continue, the income notice with the card,
// then the player enters again and his play is booked.
TEST_F(CreditFlow, ContinueTakesACreditAndBooksThePlay) {
  GameData& data = GetGameData();
  Slot(0).state = kSlotPlaying;
  Slot(0).hasCard = 1;
  SetMoney(0, 0, 1);
  const uint32_t plays = data.ranking.plays;
  const int f = NextScriptable(h_);
  h_.Tap(0, Switch::Start, f);
  RunThrough(f);
  EXPECT_EQ(TryContinue(0), 0);
  EXPECT_EQ(g_Log, (std::vector<std::string>{"text 8 0 0 [0123456789ABCDEF] INCOME_CONTINUE\n"}));
  RunThrough(f + 1);
  EXPECT_EQ(TryContinue(0), 1);
  EXPECT_EQ(Slot(0).state, kSlotEntering);
  EXPECT_EQ(Slot(0).playedBefore, 1);
  EXPECT_EQ(data.ranking.plays, plays + 1);
  EXPECT_EQ(credit_->GetCredits(0), 0);
  EXPECT_EQ(data.flags & kGameFlagRequest, 0);
}

// ---------------------------------------------------------------------------------
// Game over
// ---------------------------------------------------------------------------------

TEST_F(CreditFlow, GameOverBooksThePlayAndTellsTheNetworkInOrder) {
  struct Case {
    const char* what;
    bool card;
    bool incomeStarted;  // the entry sent the play's income start
    uint32_t coinSetting;
    std::vector<std::string> log;
  } cases[] = {
      {"with a card",
       true,
       true,
       kCoinCommon,
       {"request 23 1 0 1", "text 7 1 0 [FEDCBA9876543210] INCOME_END\n", "notice 1 1 0"}},
      {"without a card", false, true, kCoinCommon, {"text 7 1 0 [] INCOME_END\n", "notice 1 1 0"}},
      {"event mode", true, true, kCoinEventMode, {"request 23 1 0 1", "notice 1 1 0"}},
      {"no income start went out", false, false, kCoinCommon, {"notice 1 1 0"}},
  };
  GameData& data = GetGameData();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_OperatorSettings.words[kSetCoinSetting] = c.coinSetting;
    Slot(1).state = kSlotContinue;
    Slot(1).hasCard = c.card ? 1 : 0;
    Slot(1).modeKind = 1;
    Slot(1).modeVariant = 1;
    Slot(1).songIndex = 3;
    const uint32_t plays = data.ranking.plays, variant = data.ranking.kind1VariantPlays;
    const uint32_t song = data.ranking.playsByIndex[3];
    if (c.incomeStarted) credit_->NoteIncomeStarted(1);
    g_Log.clear();
    credit_->GameOver(1);
    EXPECT_EQ(g_Log, c.log);
    EXPECT_EQ(Slot(1).state, kSlotGameOver);
    EXPECT_EQ(credit_->gameOverWait[1], 180);
    EXPECT_EQ(data.ranking.plays, plays + 1);
    EXPECT_EQ(data.ranking.kind1VariantPlays, variant + 1);
    EXPECT_EQ(data.ranking.playsByIndex[3], song + 1);
    credit_->ReleasePlayer(1);
  }
}

// The player is released 180 frames after the game over while a game runs, at once in
// scene 4, and never in scenes 14 and 15 or while a request waits.
TEST_F(CreditFlow, ReleaseAfterTheGameOver) {
  struct Case {
    const char* what;
    int32_t scene;
    int32_t flags;
    int releasedAfter;  // frames; 0: not within 300
  } cases[] = {
      {"a game runs", 0, kGameFlagRunning, 180},
      {"scene 4", 4, 0, 1},
      {"scene 14", 14, kGameFlagRunning, 0},
      {"scene 15", 15, kGameFlagRunning, 0},
      {"a request waits", 0, kGameFlagRunning | kGameFlagRequest, 0},
      {"no game runs", 0, 0, 0},
  };
  GameData& data = GetGameData();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Slot(0).state = kSlotPlaying;
    credit_->GameOver(0);
    data.scene = c.scene;
    data.flags = c.flags;
    int frames = 0;
    while (Slot(0).state == kSlotGameOver && frames < 300) {
      h_.RunFrames(1);
      ++frames;
    }
    EXPECT_EQ(Slot(0).state == kSlotNone ? frames : 0, c.releasedAfter);
    credit_->ReleasePlayer(0);
    data.scene = 0;
    data.flags = 0;
  }
}

// ---------------------------------------------------------------------------------
// The launcher's totals
// ---------------------------------------------------------------------------------

TEST_F(CreditFlow, TheLauncherIsToldTheCoinsAndCreditsOfBothPools) {
  g_OperatorSettings.words[kSetCoin] = 2;  // the service coin stays a coin
  SetMoney(0, 1, 2);
  h_.RunFrames(1);
  ASSERT_FALSE(g_Totals.empty());
  EXPECT_EQ(g_Totals.back(), std::make_pair(1, 2));
  gametest::SetCoinSetting(kCoinFreePlay);
  SetMoney(0, 0, 0);
  h_.RunFrames(1);
  EXPECT_EQ(g_Totals.back(), std::make_pair(0, 1)) << "free play counts as a credit";
  gametest::SetCoinSetting(kCoinEventMode);
  h_.RunFrames(1);
  EXPECT_EQ(g_Totals.back(), std::make_pair(0, 1));
}

// ---------------------------------------------------------------------------------
// Prompts and the credit line the task composes
// ---------------------------------------------------------------------------------

class CreditCaptions : public CreditFlow {
 protected:
  harness::Options Options() const override {
    harness::Options options;
    options.device = harness::DeviceKind::Recording;
    return options;
  }
};

// Each row sets the state the task reads and runs one frame with the blink phase and
// the flash held. The composed texts never reach the picture: nothing is drawn in the
// system font the task would print with.
TEST_F(CreditCaptions, TheTableOfPrompts) {
  struct Case {
    const char* what;
    int32_t state, otherState, scene, flags;
    int coins, credits;
    uint32_t coinSetting, coinsPerCredit, fee;
    int blink;
    int32_t modeKind, modeVariant, cpuLevel, winCount, stage, countdown;
    const char* prompt;  // player 1's
    const char* line;    // the credit line
  } cases[] = {
      {"a credit", 0, 0, 5, 0, 0, 1, kCoinCommon, 1, 1, 0, 0, 0, 0, 0, 0, 0, "1P PRESS START BUTTON", "CREDIT(S) 1"},
      {"a credit, blinked", 0, 0, 5, 0, 0, 1, kCoinCommon, 1, 1, 1, 0, 0, 0, 0, 0, 0, "TO START", "CREDIT(S) 1"},
      {"the other plays, no game", 0, 2, 5, 0, 0, 1, kCoinCommon, 1, 1, 0, 0, 0, 0, 0, 0, 0, "PLEASE WAIT",
       "CREDIT(S) 1"},
      {"free play", 0, 0, 5, 0, 0, 0, kCoinFreePlay, 1, 1, 0, 0, 0, 0, 0, 0, 0, "1P PRESS START BUTTON", "FREE PLAY"},
      {"a coin of two", 0, 0, 5, 0, 1, 0, kCoinCommon, 2, 1, 0, 0, 0, 0, 0, 0, 0, "1P ADD 1 COIN(S)", "CREDIT(S) 0 1/2"},
      {"no money", 0, 0, 5, 0, 0, 0, kCoinCommon, 3, 1, 0, 0, 0, 0, 0, 0, 0, "1P INSERT 3 COIN(S)", "CREDIT(S) 0"},
      {"lost, not on the continue", 2, 0, 9, 1, 0, 0, kCoinCommon, 1, 1, 0, 0, 0, 0, 0, 0, 0, "YOU LOSE", "CREDIT(S) 0"},
      {"continue by credit", 2, 0, 13, 1, 0, 1, kCoinCommon, 2, 2, 0, 0, 0, 0, 0, 0, 0, "1P PRESS START BUTTON",
       "CREDIT(S) 1"},
      {"continue fee of 3, one coin, counted in fees", 2, 0, 13, 1, 1, 1, kCoinCommon, 2, 3, 0, 0, 0, 0, 0, 0, 0,
       "1P PRESS START BUTTON", "CREDIT(S) 1"},
      {"continue fee of 3, one coin", 2, 0, 13, 1, 1, 0, kCoinCommon, 2, 3, 0, 0, 0, 0, 0, 0, 0, "1P ADD 2 COIN(S)",
       "CREDIT(S) 0 1/3"},
      {"continue, no game yet", 3, 0, 13, 0, 0, 0, kCoinCommon, 1, 1, 0, 0, 0, 0, 0, 0, 900, "CONTINUE ? WAIT",
       "CREDIT(S) 0"},
      {"continue, in the second's first half", 3, 0, 13, 1, 0, 0, kCoinCommon, 1, 1, 0, 0, 0, 0, 0, 0, 1021,
       "CONTINUE ?    9", "CREDIT(S) 0"},
      {"continue, in its second half", 3, 0, 13, 1, 0, 0, kCoinCommon, 1, 1, 0, 0, 0, 0, 0, 0, 1001,
       "1P INSERT 1 COIN(S)", "CREDIT(S) 0"},
      {"name entry", 4, 0, 9, 1, 0, 0, kCoinCommon, 1, 1, 0, 0, 0, 0, 0, 0, 0, "NAME ?  BC   1", "CREDIT(S) 0"},
      {"game over", 5, 0, 9, 1, 0, 0, kCoinCommon, 1, 1, 0, 0, 0, 0, 0, 0, 0, "GAME OVER", "CREDIT(S) 0"},
      {"both entering, two wins", 1, 1, 9, 1, 0, 0, kCoinCommon, 1, 1, 0, 0, 0, 0, 2, 0, 0, "WIN 2", "CREDIT(S) 0"},
      {"both entering", 1, 1, 9, 1, 0, 0, kCoinCommon, 1, 1, 0, 0, 0, 0, 0, 0, 0, "CHALLENGER", "CREDIT(S) 0"},
      {"sparring", 1, 0, 9, 1, 0, 0, kCoinCommon, 1, 1, 0, 5, 0, 75, 0, 0, 0, "SPARRING MODE", "CREDIT(S) 0"},
      {"sparring, blinked", 1, 0, 9, 1, 0, 0, kCoinCommon, 1, 1, 1, 5, 0, 75, 0, 0, 0, "CPU LV HARD", "CREDIT(S) 0"},
      {"sparring at an odd level, blinked", 1, 0, 9, 1, 0, 0, kCoinCommon, 1, 1, 1, 5, 0, 30, 0, 0, 0, "",
       "CREDIT(S) 0"},
      {"sparring at level 0, blinked", 1, 0, 9, 1, 0, 0, kCoinCommon, 1, 1, 1, 5, 0, 0, 0, 0, 0, "CPU LV BEGINER",
       "CREDIT(S) 0"},
      {"sparring at level 25, blinked", 1, 0, 9, 1, 0, 0, kCoinCommon, 1, 1, 1, 5, 0, 25, 0, 0, 0, "CPU LV EASY",
       "CREDIT(S) 0"},
      {"sparring at level 50, blinked", 1, 0, 9, 1, 0, 0, kCoinCommon, 1, 1, 1, 5, 0, 50, 0, 0, 0, "CPU LV NORMAL",
       "CREDIT(S) 0"},
      {"sparring at level 100, blinked", 1, 0, 9, 1, 0, 0, kCoinCommon, 1, 1, 1, 5, 0, 100, 0, 0, 0, "CPU LV HELL",
       "CREDIT(S) 0"},
      {"character select", 1, 0, 7, 1, 0, 0, kCoinCommon, 1, 1, 0, 0, 0, 0, 0, 0, 0, "PLEASE SELECT", "CREDIT(S) 0"},
      {"character select, blinked", 1, 0, 7, 1, 0, 0, kCoinCommon, 1, 1, 1, 0, 0, 0, 0, 0, 0, "1P CHARACTER",
       "CREDIT(S) 0"},
      {"a stage", 1, 0, 10, 1, 0, 0, kCoinCommon, 1, 1, 0, 1, 1, 0, 0, 3, 0, "UNLIMITED MARS MODE", "CREDIT(S) 0"},
      {"a stage, blinked", 1, 0, 16, 1, 0, 0, kCoinCommon, 1, 1, 1, 1, 0, 0, 0, 3, 0, "STAGE  3", "CREDIT(S) 0"},
      {"another scene", 1, 0, 5, 1, 0, 0, kCoinCommon, 1, 1, 0, 0, 0, 0, 0, 0, 0, "PLEASE WAIT", "CREDIT(S) 0"},
      {"no price", 0, 0, 5, 0, 0, 4, kCoinCommon, 0, 1, 0, 0, 0, 0, 0, 0, 0, "1P PRESS START BUTTON", "CREDIT(S) 4"},
  };
  GameData& data = GetGameData();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_OperatorSettings.words[kSetCoin] = c.coinsPerCredit;
    g_OperatorSettings.words[kSetContinueFee] = c.fee;
    if (c.coinsPerCredit == 0) *GetCabinetLinks().coinCredit = 0;  // "DEFAULT", a price of 0
    gametest::SetCoinSetting(c.coinSetting);
    SetMoney(0, c.coins, c.credits);
    SetMoney(1, 0, 0);
    data.scene = c.scene;
    data.flags = c.flags;
    PlayerSlot& slot = Slot(0);
    slot.state = c.state;
    Slot(1).state = c.otherState;
    slot.modeKind = c.modeKind;
    slot.modeVariant = c.modeVariant;
    slot.cpuLevel = c.cpuLevel;
    slot.winCount = c.winCount;
    slot.stage = c.stage;
    slot.continueCountdown = c.countdown + 1;  // the frame counts it down once
    std::memcpy(slot.initials, "ABC", 4);
    credit_->gameOverWait[0] = c.state == kSlotGameOver ? 100 : 0;  // name entry waits 0
    credit_->blinkCounter = 0;
    credit_->blinkPhase = c.blink;
    credit_->flashCounter = 0;
    credit_->flashOn = 1;
    h_.RunFrames(1);
    EXPECT_STREQ(credit_->Caption(0), c.prompt);
    EXPECT_STREQ(credit_->Caption(2), c.line);
    for (const harness::DrawEntry& e : h_.Draws(h_.Frame() - 1)) {
      EXPECT_FALSE(e.kind == harness::DrawEntry::Kind::Text && e.font == 19 && !gametest::IsNetworkOverlayText(e))
          << "the task drew a caption";
    }
    *GetCabinetLinks().coinCredit = 1;
  }
  // The flash: 150 frames on, 30 off; no line while it is off.
  credit_->flashOn = 1;
  credit_->flashCounter = 149;
  h_.RunFrames(1);
  EXPECT_EQ(credit_->flashOn, 0);
  EXPECT_STREQ(credit_->Caption(2), "");
  // Nothing on the boot screens and in the test menu.
  data.scene = kSceneTestMenu;
  h_.RunFrames(1);
  EXPECT_STREQ(credit_->Caption(0), "");
}

// The credit line counts the coins the pool holds in units of what the player pays
// next: with a credit of three coins and a continue of two, one credit and no coin is
// one whole continue and one coin over.
TEST_F(CreditCaptions, TheCreditLineCountsThePoolInContinues) {
  g_OperatorSettings.words[kSetCoin] = 3;
  g_OperatorSettings.words[kSetContinueFee] = 2;
  SetMoney(0, 0, 1);
  Slot(0).state = kSlotPlaying;
  GetGameData().scene = 9;
  credit_->flashOn = 1;
  credit_->flashCounter = 0;
  h_.RunFrames(1);
  EXPECT_STREQ(credit_->Caption(2), "CREDIT(S) 1 1/2");
}

// ---------------------------------------------------------------------------------
// The attract's silence
// ---------------------------------------------------------------------------------

// With ATTRACT SOUND "WITH OUT" the idle title is silent; a coin makes the sound layer
// play again.
TEST_F(CreditFlow, TheSoundLayerAsksWhetherTheAttractIsSilent) {
  g_OperatorSettings.words[kSetAttractSound] = 1;
  h_.RunFrames(2);
  ASSERT_NE(GetSoundInputs().isAttractSoundOn, nullptr);
  EXPECT_FALSE(GetSoundInputs().isAttractSoundOn());
  EXPECT_EQ(ComputeEffectGains(9, 1.0f, 1.0f).left, 0.0f);
  const int f = NextCoinScriptable(h_);
  h_.InsertCoins(0, 1, f);
  RunThrough(f);
  EXPECT_TRUE(GetSoundInputs().isAttractSoundOn());
  EXPECT_GT(ComputeEffectGains(9, 1.0f, 1.0f).left, 0.0f);
}

}  // namespace
