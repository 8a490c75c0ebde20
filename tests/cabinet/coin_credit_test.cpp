// The coin and credit state over an in-process board (fake_board.h) through the real
// facade: the cases of the coin rules at a board that carries out decrements at once,
// the faults a board shows (refusals, no reading, a restart, a counter refusing half a
// payment), the answers of the start and continue requests, the flush of the test
// menu, and long random runs over boards with lag, refusals, failed updates, busy and
// disconnected counters in every coin mode, checked after every frame.
#include "cabinet/coin_credit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "cabinet/cabinet_io.h"
#include "cabinet/cabinet_links.h"
#include "cabinet/credit_task.h"
#include "cabinet/operator_settings.h"
#include "engine/game_data.h"
#include "platform/win/time.h"
#include "tests/cabinet/coin_fixture.h"
#include "tests/cabinet/fake_board.h"
#include "tests/support/temp_dir.h"

namespace {

using cabtest::FakeBoard;

class CoinRules : public ::testing::Test {
 public:
  void SetUp() override { cabtest::StartCoinBookkeeping(&errorCode_, &coinCredit_); }
  void TearDown() override {
    GetCabinetIo().Close();
    GetCoinCreditState().Clear();
    SetCabinetLinks(CabinetLinks{});
    plat::SetCalendarClock(nullptr);
  }

  // A board of one unit (a counter per player on slots 0 and 1) or of two units (slot 0
  // of each), ready, assigned as the cabinet manager assigns them.
  FakeBoard& Open(int units = 1) {
    board_ = new FakeBoard(units);
    EXPECT_TRUE(GetCabinetIo().Open(KtoIoPtr(board_), kBoardKindJvs));
    GetCabinetIo().Poll();
    CoinCreditState& s = State();
    s.AssignCoinSlot(0, 0, 0);
    if (units == 2) {
      s.AssignCoinSlot(1, 1, 0);
    } else {
      s.AssignCoinSlot(1, 0, 1);
    }
    return *board_;
  }
  // Coin setting (the game data's copy, which the rules read), COIN and FEE.
  static void Rules(uint32_t mode, uint32_t coinsPerCredit, uint32_t fee = 1) {
    GetGameData().settings.coinMode = static_cast<int32_t>(mode);
    g_OperatorSettings.words[kSetCoin] = coinsPerCredit;
    g_OperatorSettings.words[kSetContinueFee] = fee;
  }
  static CoinCreditState& State() { return GetCoinCreditState(); }
  // One frame as the task list runs it: the credit task's update, then the board watch.
  static void Frame() {
    State().Update();
    GetCabinetIo().Poll();
  }
  // Coins into a counter where the board's next answer shows them (the next update).
  void Insert(int player, int coins) {
    const CoinCreditState& s = State();
    board_->Insert(s.unit[player], s.slot[player], coins);
    GetCabinetIo().Poll();
  }
  static uint32_t DailyCoins() { return g_OperatorSettings.Row(0)[kRowCoins]; }
  static uint32_t DailyService() { return g_OperatorSettings.Row(0)[kRowService]; }

  testsupport::TempRoot root_{testsupport::TempRoot::InMemory{}};  // a save per booking
  uint32_t errorCode_ = 0;
  uint32_t coinCredit_ = 1;
  FakeBoard* board_ = nullptr;
};

// ---------------------------------------------------------------------------------
// The cases of the coin rules, on a board that carries out a decrement at once
// ---------------------------------------------------------------------------------

struct RulesCase {
  const char* name;
  uint32_t mode;
  uint32_t coinsPerCredit, fee;
  int units;
  std::function<void(CoinRules&, FakeBoard&, CoinCreditState&)> run;
};

TEST_F(CoinRules, CasesAtABoardWithoutLag) {
  const RulesCase cases[] = {
      {"two coins per credit: one coin, then a second", kCoinCommon, 2, 1, 1,
       [](CoinRules& t, FakeBoard& board, CoinCreditState& s) {
         Frame();  // the baseline
         t.Insert(0, 1);
         Frame();
         EXPECT_EQ(s.GetCredits(0), 0);
         EXPECT_EQ(s.GetCoins(0), 1);
         EXPECT_TRUE(board.accepted.empty());
         t.Insert(0, 1);
         Frame();
         ASSERT_EQ(board.accepted.size(), 1u);
         EXPECT_EQ(board.accepted[0].coins, 2);
         EXPECT_EQ(s.GetCredits(0), 0);
         Frame();
         EXPECT_EQ(s.GetCredits(0), 1);
         EXPECT_EQ(s.GetCoins(0), 0);
       }},
      {"nine credits and a coin: booked, no coin event, taken off", kCoinCommon, 1, 1, 1,
       [](CoinRules& t, FakeBoard& board, CoinCreditState& s) {
         Frame();
         s.credits[0] = 9;
         t.Insert(0, 1);
         Frame();
         EXPECT_EQ(DailyCoins(), 1u);
         EXPECT_EQ(GetGameData().ranking.dailyHistory[0].coinCredits, 1u);
         EXPECT_EQ(s.GetPendingCoinEvents(), 0);
         Frame();
         EXPECT_EQ(board.At(0, 0).coins, 0);
         EXPECT_EQ(s.GetCredits(0), 9);
       }},
      {"free play: a start without a credit, confirmed at once", kCoinFreePlay, 1, 1, 1,
       [](CoinRules&, FakeBoard&, CoinCreditState& s) {
         Frame();
         EXPECT_EQ(s.RequestStart(0), 1);
         EXPECT_EQ(s.ConfirmStart(0), 2);
         EXPECT_EQ(s.creditsTaken[0], 0);
       }},
      {"a start asked twice", kCoinCommon, 1, 1, 1,
       [](CoinRules&, FakeBoard&, CoinCreditState& s) {
         Frame();
         s.credits[0] = 2;
         EXPECT_EQ(s.RequestStart(0), 1);
         EXPECT_EQ(s.RequestStart(0), kCreditStartAlreadyRequested);
       }},
      {"a continue fee of 3 at 2 coins per credit with one credit", kCoinCommon, 2, 3, 1,
       [](CoinRules&, FakeBoard&, CoinCreditState& s) {
         Frame();
         s.credits[0] = 1;
         EXPECT_EQ(s.RequestContinue(0), kCreditFeeNotCovered);
         EXPECT_FALSE(s.CanContinue(0));
       }},
      {"separate pools: a fee of 3 from a service coin, a board coin and a credit", kCoinIndividual, 2, 3, 2,
       [](CoinRules& t, FakeBoard& board, CoinCreditState& s) {
         Frame();
         s.credits[0] = 1;
         s.serviceCoins[0] = s.servicePrevious[0] = 1;
         t.Insert(0, 1);
         ASSERT_EQ(s.RequestContinue(0), 3);  // 1 credit (2 coins) and 1 service coin
         Frame();
         EXPECT_EQ(s.serviceCoins[0], 1) << "what is left of the broken credit";
         EXPECT_EQ(s.credits[0], 0);
         ASSERT_EQ(board.accepted.size(), 1u);
         EXPECT_EQ(board.accepted[0].coins, 1);
         Frame();
         EXPECT_EQ(board.At(0, 0).coins, 0);
         EXPECT_EQ(s.ConfirmContinue(0), 2);
       }},
      // A service coin sounds while its pool's credits and the credits this frame's coins
      // make stay below the cap of 9.
      {"separate pools at eight credits: a service coin sounds", kCoinIndividual, 1, 1, 2,
       [](CoinRules&, FakeBoard&, CoinCreditState& s) {
         Frame();
         s.credits[0] = 8;
         s.AddServiceCoin(0);
         Frame();
         EXPECT_EQ(s.GetPendingCoinEvents(), 1);
         EXPECT_EQ(s.GetCoinInserted(0), 1);
       }},
      {"separate pools at eight credits: a coin and a service coin in one frame sound once", kCoinIndividual, 1, 1, 2,
       [](CoinRules& t, FakeBoard&, CoinCreditState& s) {
         Frame();
         s.credits[0] = 8;
         t.Insert(0, 1);
         s.AddServiceCoin(0);
         Frame();
         EXPECT_EQ(s.GetPendingCoinEvents(), 1) << "the coin makes the ninth credit";
       }},
      {"two service coins at 2 coins per credit, shared", kCoinCommon, 2, 1, 1,
       [](CoinRules&, FakeBoard&, CoinCreditState& s) {
         Frame();
         s.AddServiceCoin(0);
         s.AddServiceCoin(1);
         Frame();
         EXPECT_EQ(s.serviceCoins[0], 0);
         EXPECT_EQ(s.step[0], kStepCredit);
         EXPECT_EQ(s.credits[0], 0);
         EXPECT_EQ(DailyService(), 2u);
         Frame();
         EXPECT_EQ(s.credits[0], 1);
       }},
  };
  for (const RulesCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Rules(c.mode, c.coinsPerCredit, c.fee);
    FakeBoard& board = Open(c.units);
    c.run(*this, board, State());
    EXPECT_EQ(board.askedTooMany, 0);
  }
}

// ---------------------------------------------------------------------------------
// Faults of a board
// ---------------------------------------------------------------------------------

// The board refuses the decrement that would complete a credit with a service coin:
// the service coin stays for the next try, which makes the credit.
// Every frame the launcher shell is told the coins of both pools (board and service
// coins) and the credits: here player 2's pool holds two coins, player 1's one.
TEST_F(CoinRules, TheShellIsToldTheCoinsOfBothPoolsAndTheCredits) {
  Open(2);
  Rules(kCoinIndividual, 3);
  Frame();
  Insert(0, 1);
  Insert(1, 2);
  Frame();
  Frame();
  static int kind, coins, credits;
  kind = coins = credits = -1;
  CabinetLinks links = GetCabinetLinks();
  links.notifyShell = [](int k, int a, int b) {
    if (k != 4) return;
    kind = k;
    coins = a;
    credits = b;
  };
  SetCabinetLinks(links);
  GAMEJVS_CCreditTask task;
  task.Execute();
  EXPECT_EQ(kind, 4);
  EXPECT_EQ(coins, 3);
  EXPECT_EQ(credits, 0);
}

TEST_F(CoinRules, ARefusedSubtractionKeepsTheServiceCoins) {
  Rules(kCoinCommon, 2);
  FakeBoard& board = Open();
  Frame();
  State().AddServiceCoin(0);
  Insert(0, 1);
  board.refuse = [] { return true; };
  Frame();
  EXPECT_EQ(State().serviceCoins[0], 1);
  EXPECT_EQ(State().GetCoins(0), 2);
  board.refuse = nullptr;
  Frame();
  Frame();
  EXPECT_EQ(State().GetCredits(0), 1);
  EXPECT_EQ(State().GetCoins(0), 0);
}

// Coins left on either counter when the program starts were booked by the run that saw
// them arrive: the first update takes both counters as they are, in every coin mode;
// and a counter that cannot be read then takes its first good reading.
TEST_F(CoinRules, TheFirstUpdateBooksNothingOnEitherCounter) {
  for (const uint32_t mode : {kCoinCommon, kCoinIndividual, kCoinFreePlay, kCoinEventMode}) {
    for (const bool secondBusy : {false, true}) {
      SCOPED_TRACE(std::to_string(mode) + (secondBusy ? ", second counter busy" : ""));
      TearDown();
      SetUp();
      Rules(mode, 4);
      FakeBoard& board = Open();
      board.Insert(0, 0, 1);
      board.Insert(0, 1, 2);  // three coins: below the price of a credit in every pool
      if (secondBusy) board.At(0, 1).status = 3;
      GetCabinetIo().Poll();
      Frame();
      board.At(0, 1).status = 0;
      for (int i = 0; i < 4; ++i) Frame();
      EXPECT_EQ(DailyCoins(), 0u);
      EXPECT_EQ(State().GetCoinCount(1), 2);
      Insert(1, 1);
      Frame();
      EXPECT_EQ(DailyCoins(), 1u) << "a coin after the start counts";
    }
  }
}

// A counter that reports itself disconnected, or busy, gives no reading: the coins it
// held stay counted, and when it comes back nothing is booked again.
TEST_F(CoinRules, ACounterWithoutAReadingKeepsItsCoins) {
  for (const int status : {2, 3}) {
    SCOPED_TRACE(status);
    TearDown();
    SetUp();
    Rules(kCoinCommon, 4);
    FakeBoard& board = Open();
    Frame();
    Insert(0, 3);
    Frame();
    ASSERT_EQ(DailyCoins(), 3u);
    board.At(0, 0).status = status;
    for (int i = 0; i < 3; ++i) {
      Frame();
      EXPECT_EQ(State().GetCoins(0), 3);
    }
    board.At(0, 0).status = 0;
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(DailyCoins(), 3u);
    EXPECT_EQ(State().GetCoins(0), 3);
    EXPECT_EQ(errorCode_, 0u) << "no coin error";
  }
}

// A count word stops at its cap (16383) while the board may hold more coins. A
// decrement taken from a counter that reads the cap before and after cannot show, so
// the unchanged reading is never booked as those coins arriving again; the credits
// the decrements paid for are still made. A counter that reaches the cap from below
// books what its reading shows.
TEST_F(CoinRules, ACounterAtTheCapNeverBooksItsDecrementsAgain) {
  struct Case {
    const char* what;
    int onTheBoard;   // at the first update, taken as already booked
    int arriving;     // while the first decrement is carried out
    uint32_t booked;  // after five updates
    int32_t credits;  // a credit takes two updates: its coins asked for, then gone
  };
  const Case cases[] = {
      {"above the cap: the reading stays at the cap", 20000, 0, 0, 2},
      {"above the cap, and coins arrive unseen", 20000, 6, 0, 2},
      {"exactly at the cap: the reading falls", 16383, 0, 0, 2},
      // 7 seen at the cap, 3 more once the next decrement brings the reading below it.
      {"reaching the cap from below as a decrement ends", 16380, 10, 10, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Rules(kCoinCommon, 4);
    FakeBoard& board = Open();
    board.Insert(0, 0, c.onTheBoard);
    GetCabinetIo().Poll();
    Frame();  // the baseline
    ASSERT_EQ(DailyCoins(), 0u);
    // The credit task asks for a credit's coins; the board carries them out, with the
    // coins that arrive meanwhile.
    State().Update();
    board.Insert(0, 0, c.arriving);
    GetCabinetIo().Poll();
    for (int i = 0; i < 4; ++i) Frame();
    EXPECT_EQ(DailyCoins(), c.booked);
    EXPECT_EQ(State().GetCredits(0), c.credits);
  }
}

// A jammed counter is a coin error; its reading is not used.
TEST_F(CoinRules, AJamIsACoinError) {
  Rules(kCoinCommon, 4);
  FakeBoard& board = Open();
  Frame();
  Insert(0, 2);
  Frame();
  board.At(0, 0).status = 1;
  Insert(0, 1);
  Frame();
  EXPECT_EQ(errorCode_, 2u);
  EXPECT_EQ(State().GetCoins(0), 2);
  // The operator reads the cause once in the coin log, though the counter stays jammed.
  Frame();
  std::ifstream in(root_.path() / "D" / "coin.log", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string line = "cabinet: COIN ERROR: coin counter 1/1 reads as jammed or in error";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find("COIN ERROR", log.find(line) + line.size()), std::string::npos) << log;
}

// The shared pool needs coins of both counters for a credit and counter 1 refuses its
// part: counter 0's coins are off the board, no credit is whole, and they are kept as
// service coins; once counter 1 gives its part the credit is made from all three.
TEST_F(CoinRules, HalfAPaymentRefusedKeepsTheCoinsItTook) {
  Rules(kCoinCommon, 3);
  FakeBoard& board = Open();
  Frame();
  board.Insert(0, 0, 1);
  Insert(1, 2);
  board.refuse = [&board] { return board.accepted.size() == 1; };  // the second decrement
  Frame();
  Frame();
  board.refuse = nullptr;
  EXPECT_EQ(State().GetCredits(0), 0);
  EXPECT_EQ(State().GetCoins(0), 3) << "one coin held, two on counter 1";
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_EQ(State().GetCredits(0), 1);
  EXPECT_EQ(State().GetCoins(0), 0);
  EXPECT_EQ(board.At(0, 0).coins + board.At(0, 1).coins, 0);
}

// A continue fee asked while a credit's coins are still leaving the counter is paid
// on its own: the credit arrives, and the fee takes coins of its own.
TEST_F(CoinRules, AFeeAskedWhileACreditIsBeingPaidIsOwedWhole) {
  Rules(kCoinIndividual, 2, 3);
  FakeBoard& board = Open(2);
  board.lag = 2;
  Frame();
  State().credits[0] = 1;
  Insert(0, 5);
  Frame();  // two coins leave for a credit
  ASSERT_EQ(State().step[0], kStepCredit);
  ASSERT_EQ(State().RequestContinue(0), 3);
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(State().GetCredits(0), 2);
  EXPECT_EQ(State().GetCoins(0), 0);
  EXPECT_EQ(board.At(0, 0).coins, 0);
  EXPECT_EQ(State().ConfirmContinue(0), 2);
}

// ---------------------------------------------------------------------------------
// Start and continue answers
// ---------------------------------------------------------------------------------

TEST_F(CoinRules, StartAndContinueAnswers) {
  Rules(kCoinCommon, 1);
  Open();
  Frame();
  CoinCreditState& s = State();
  s.credits[0] = 1;
  // Start: request, confirm before and after the update applies the taken credit.
  EXPECT_EQ(s.ConfirmStart(0), kCreditConfirmWithoutStart);
  EXPECT_EQ(s.RequestStart(0), 1);
  EXPECT_EQ(s.ConfirmStart(0), kCreditTakenNotApplied);
  EXPECT_EQ(s.RequestStart(1), kCreditNoCredit) << "the shared pool's credit is taken";
  Frame();
  EXPECT_EQ(s.ConfirmStart(0), 2);
  EXPECT_EQ(s.ConfirmStart(0), kCreditAlreadyPlaying);
  EXPECT_EQ(s.RequestStart(0), kCreditAlreadyPlaying);
  EXPECT_EQ(s.RequestContinue(0), kCreditContinueWhilePlaying);
  EXPECT_EQ(s.ClearStart(0), 0);
  // Continue at one coin per continue and credit: by a credit.
  EXPECT_EQ(s.RequestContinue(0), kCreditNoCredit);
  EXPECT_EQ(s.ConfirmContinue(0), kCreditConfirmWithoutContinue);
  s.credits[0] = 1;
  EXPECT_EQ(s.RequestContinue(0), 3);
  EXPECT_EQ(s.RequestContinue(0), kCreditContinueAlreadyRequested);
  EXPECT_EQ(s.ConfirmContinue(0), kCreditTakenNotApplied);
  Frame();
  EXPECT_EQ(s.ConfirmContinue(0), 2);
  EXPECT_EQ(s.GetCredits(0), 0);
  // A fee of 2 at 1 coin per credit: paid in coins, waited for until paid.
  s.ClearStart(0);
  Rules(kCoinCommon, 1, 2);
  s.serviceCoins[0] = s.servicePrevious[0] = 2;
  EXPECT_TRUE(s.CanContinue(0));
  EXPECT_EQ(s.RequestContinue(0), 3);
  EXPECT_EQ(s.ConfirmContinue(0), kCreditFeeNotConsumed);
  Frame();
  EXPECT_EQ(s.ConfirmContinue(0), 2);
  EXPECT_EQ(s.GetCoins(0), 0);
}

// A player who lost is asked to pay for a continue only on the continue screen (scene
// 13); anywhere else his prompt says he lost, whatever the pool holds.
TEST_F(CoinRules, TheLosersPromptAsksForAContinueOnlyOnTheContinueScreen) {
  Open();
  Frame();
  struct Case {
    int32_t scene;
    int credits;
    uint32_t fee;
    const char* prompt;
  } cases[] = {
      {9, 1, 1, "YOU LOSE"},
      {9, 0, 2, "YOU LOSE"},
      {13, 1, 1, "1P PRESS START BUTTON"},
      {13, 0, 2, "1P INSERT 2 COIN(S)"},
  };
  GameData& data = GetGameData();
  GAMEJVS_CCreditTask task;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scene " << c.scene << ", credits " << c.credits);
    Rules(kCoinCommon, 1, c.fee);
    State().credits[0] = c.credits;
    data.scene = c.scene;
    data.flags = kGameFlagRunning;
    data.players[0].state = kSlotPlaying;
    task.DrawCredits();
    EXPECT_STREQ(task.Caption(0), c.prompt);
  }
}

// The continue doors of the credit task: a continue refused (none asked for, or the
// other player's request waiting) lets nobody in and leaves the request flag to the
// one who still waits; a paid one lets the player in.
TEST_F(CoinRules, AContinueRefusedLetsNobodyIn) {
  Rules(kCoinCommon, 1);
  Open();
  Frame();
  GAMEJVS_CCreditTask task;
  GAME_CCreditTask* taskField = &task;
  CabinetLinks links = GetCabinetLinks();
  links.creditTask = &taskField;
  SetCabinetLinks(links);
  GameData& data = GetGameData();
  CoinCreditState& s = State();
  struct Case {
    const char* what;
    bool paid;          // player 1 asked for his continue with a credit
    bool otherWaits;    // player 2's start request waits
    int answer;         // of TryContinue
    int32_t slotAfter;  // player 1's
    bool flagAfter;
  };
  const Case cases[] = {
      {"refused, nobody else waits", false, false, 0, kSlotPlaying, false},
      {"refused, the other player's start waits", false, true, 0, kSlotPlaying, true},
      {"paid", true, false, 1, kSlotEntering, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.ClearStart(0);
    s.ClearStart(1);
    data.players[0].state = kSlotPlaying;
    data.flags = kGameFlagRunning | kGameFlagRequest;
    s.credits[0] = c.paid ? 1 : 0;
    if (c.paid) {
      ASSERT_EQ(s.RequestContinue(0), 3);
    }
    if (c.otherWaits) s.startState[1] = kStartRequested;
    Frame();  // the credit taken is applied
    EXPECT_EQ(TryContinue(0), c.answer);
    EXPECT_EQ(data.players[0].state, c.slotAfter);
    EXPECT_EQ((data.flags & kGameFlagRequest) != 0, c.flagAfter);
  }
  links.creditTask = nullptr;
  SetCabinetLinks(links);
}

// The test menu's coin view follows the counters and changes nothing else of either
// pool: credits, service coins, steps and the coins being subtracted stay as they
// were, in every coin setting. Counter 0 holds one coin, which is also a slot number:
// a view that read a pool past the second would take it for one.
TEST_F(CoinRules, TheTestMenusCoinViewChangesNothingButTheReadings) {
  struct Case {
    const char* what;
    uint32_t mode;
    int units;
  };
  const Case cases[] = {
      {"COMMON", kCoinCommon, 1},
      {"INDIVIDUAL, one unit", kCoinIndividual, 1},
      {"INDIVIDUAL, two units", kCoinIndividual, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Rules(c.mode, 4);
    FakeBoard& board = Open(c.units);
    Frame();
    Insert(0, 1);
    Insert(1, 2);
    Frame();
    Frame();
    CoinCreditState& s = State();
    ASSERT_EQ(s.boardCoins[0], 1);
    ASSERT_EQ(s.boardCoins[1], 2);
    for (int pool = 0; pool < 2; ++pool) {
      s.credits[pool] = 2 + pool;
      s.serviceCoins[pool] = s.servicePrevious[pool] = 1 + pool;
    }
    GetGameData().scene = kSceneTestMenu;
    for (const int more : {0, 2}) {
      SCOPED_TRACE(testing::Message() << more << " more coins on each counter");
      Insert(0, more);
      Insert(1, more);
      CoinCreditState expected = s;
      expected.boardCoins[0] = board.At(0, 0).coins;
      expected.boardCoins[1] = c.units == 2 ? board.At(1, 0).coins : board.At(0, 1).coins;
      for (int i = 0; i < 3; ++i) Frame();
      const auto* want = reinterpret_cast<const int32_t*>(&expected);
      const auto* got = reinterpret_cast<const int32_t*>(&s);
      for (size_t w = 0; w < sizeof(CoinCreditState) / 4; ++w) EXPECT_EQ(got[w], want[w]) << "word " << w;
    }
    GetGameData().scene = 0;
  }
}

// ---------------------------------------------------------------------------------
// The test menu's flush
// ---------------------------------------------------------------------------------

TEST_F(CoinRules, FlushTakesEveryCoinOffAndSaysWhenBothCountersAreEmpty) {
  Rules(kCoinCommon, 4);
  FakeBoard& board = Open();
  board.lag = 1;
  board.Insert(0, 0, 3);
  board.Insert(0, 1, 1);
  GetCabinetIo().Poll();
  int flushes = 0;
  while (FlushCoinCounters() == 0 && flushes < 10) {
    GetCabinetIo().Poll();
    ++flushes;
  }
  EXPECT_LT(flushes, 10);
  EXPECT_EQ(board.At(0, 0).coins, 0);
  EXPECT_EQ(board.At(0, 1).coins, 0);
  EXPECT_EQ(board.askedTooMany, 0);
}

// ---------------------------------------------------------------------------------
// Long random runs
// ---------------------------------------------------------------------------------

// What the test knows of the value in the cabinet since the last (re)start: each coin
// or service coin put in is on a counter unclaimed, held as a service coin, in a
// credit (or in one being paid for), used by a start or a continue, paid as a fee, or
// dropped at the cap. The last is what is left over, and may only grow while a pool
// is at the cap.
struct Ledger {
  int64_t in = 0;        // coins and accepted service coins since the (re)start
  int64_t consumed = 0;  // credits used, applied by the updates
  int64_t feesAsked = 0;
  int64_t dropped = 0;
};

class RandomRun {
 public:
  RandomRun(CoinRules& fixture, uint32_t seed, uint32_t mode, int units, int c, int f)
      : t_(fixture), random_(seed), mode_(mode), c_(c) {
    CoinRules::Rules(mode, static_cast<uint32_t>(c), static_cast<uint32_t>(f));
    board_ = &t_.Open(units);
    board_->oneAtATime = Chance(50);
    board_->refuse = [this] { return refusing_ && Chance(30); };
  }

  void Run(int frames) {
    CoinRules::Frame();  // the baseline
    for (int frame = 0; frame < frames; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      if (Chance(1)) {
        ASSERT_NO_FATAL_FAILURE(SettleAndRestart());
      }
      ArmFaults();
      ASSERT_NO_FATAL_FAILURE(Step());
    }
    ASSERT_NO_FATAL_FAILURE(Settle());
  }

 private:
  bool Chance(int percent) { return static_cast<int>(random_() % 100) < percent; }
  CoinCreditState& S() { return GetCoinCreditState(); }

  void ArmFaults() {
    board_->lag = static_cast<int>(random_() % 4);
    if (Chance(5)) refusing_ = !refusing_;
    if (Chance(3)) board_->failUpdates = !board_->failUpdates;
    if (board_->failUpdates && Chance(20)) board_->failUpdates = false;
    if (Chance(2)) board_->notReady = !board_->notReady;
    if (board_->notReady && Chance(20)) board_->notReady = false;
    for (int player = 0; player < 2; ++player) {
      FakeBoard::Counter& counter = board_->At(S().unit[player], S().slot[player]);
      if (Chance(2)) counter.status = Chance(50) ? 2 : 3;
      if (counter.status != 0 && Chance(25)) counter.status = 0;
    }
  }

  void Quiet() {
    refusing_ = false;
    board_->failUpdates = false;
    board_->notReady = false;
    for (auto& unit : board_->counters) {
      for (FakeBoard::Counter& counter : unit) counter.status = 0;
    }
  }

  // Coins, service coins and the players' requests as the screens would make them.
  void Act(bool quiet) {
    CoinCreditState& s = S();
    for (int player = 0; player < 2 && !quiet; ++player) {
      if (Chance(6)) {
        const int coins = 1 + static_cast<int>(random_() % 3);
        board_->Insert(s.unit[player], s.slot[player], coins);
        inserted_ += coins;
        ledger_.in += coins;
      }
      if (Chance(3)) {
        const int before = s.serviceCoins[0] + s.serviceCoins[1];
        s.AddServiceCoin(player);
        const int added = s.serviceCoins[0] + s.serviceCoins[1] - before;
        serviceIn_ += added;
        ledger_.in += added;
      }
    }
    for (int player = 0; player < 2; ++player) {
      const int32_t fees = s.feeToPay[0] + s.feeToPay[1];
      // A player asks for a start or a continue, is confirmed, plays and leaves.
      switch (random_() % 8) {
        case 0: s.RequestStart(player); break;
        case 1: s.RequestContinue(player); break;
        case 2: s.ClearStart(player); break;
        default: break;
      }
      ledger_.feesAsked += s.feeToPay[0] + s.feeToPay[1] - fees;
      s.ConfirmStart(player);
      s.ConfirmContinue(player);
    }
  }

  int64_t Transit() {
    const CoinCreditState& s = S();
    if (s.IsSeparate()) return (s.step[0] == kStepCredit) + (s.step[1] == kStepCredit);
    return s.step[0] == kStepCredit || s.step[1] == kStepCredit ? 1 : 0;
  }

  int64_t Unclaimed() {
    const CoinCreditState& s = S();
    int64_t coins = 0;
    for (int player = 0; player < 2; ++player) coins += board_->At(s.unit[player], s.slot[player]).Unclaimed();
    return coins;
  }

  int64_t Explained() {
    const CoinCreditState& s = S();
    return Unclaimed() + s.serviceCoins[0] + s.serviceCoins[1] +
           c_ * (s.credits[0] + s.credits[1] + Transit() + ledger_.consumed) + ledger_.feesAsked - s.feeToPay[0] -
           s.feeToPay[1];
  }

  bool AtCap() { return S().credits[0] >= kMaxCredits || S().credits[1] >= kMaxCredits; }

  static uint32_t SumRows(int word) {
    uint32_t sum = 0;
    for (int row = 0; row < kDailyRows; ++row) sum += g_OperatorSettings.Row(row)[word];
    return sum;
  }
  static uint32_t SumHistory(bool service) {
    uint32_t sum = 0;
    for (const DailyHistoryEntry& day : GetGameData().ranking.dailyHistory) {
      sum += service ? day.serviceCredits : day.coinCredits;
    }
    return sum;
  }

  void Step(bool quiet = false) {
    CoinCreditState& s = S();
    Act(quiet);
    const bool capBefore = AtCap();
    const int64_t taken = s.creditsTaken[0] + s.creditsTaken[1];
    const int32_t eventsBefore = s.coinEvents;
    const uint32_t bookedBefore = SumRows(kRowCoins) + SumRows(kRowService);
    CoinRules::Frame();
    ledger_.consumed += taken;

    ASSERT_LE(s.credits[0], kMaxCredits);
    ASSERT_LE(s.credits[1], kMaxCredits);
    ASSERT_GE(s.credits[0], 0);
    ASSERT_EQ(board_->askedTooMany, 0) << "a counter asked for more coins than it has";
    const int64_t dropped = ledger_.in - Explained();
    ASSERT_GE(dropped, ledger_.dropped) << "value appeared from nowhere";
    if (dropped > ledger_.dropped) {
      ASSERT_TRUE(capBefore || AtCap()) << "value lost below the cap: " << dropped - ledger_.dropped;
    }
    ledger_.dropped = dropped;
    // Bookkeeping: never more than went in, the two books agree, one event at most per
    // booking (two pools, coins and service coins), none without one.
    ASSERT_LE(SumRows(kRowCoins), inserted_);
    ASSERT_LE(SumRows(kRowService), serviceIn_);
    ASSERT_EQ(SumRows(kRowCoins), SumHistory(false));
    ASSERT_EQ(SumRows(kRowService), SumHistory(true));
    const uint32_t booked = SumRows(kRowCoins) + SumRows(kRowService) - bookedBefore;
    const int32_t events = s.coinEvents - eventsBefore;
    ASSERT_GE(events, 0);
    ASSERT_LE(events, 4);
    if (booked == 0) {
      ASSERT_EQ(events, 0);
    }
    if (booked > 0 && !s.IsSeparate() && mode_ != kCoinFreePlay && mode_ != kCoinEventMode &&
        s.credits[0] + 2 < kMaxCredits) {
      ASSERT_GT(events, 0) << "a booked coin below the cap sounds";
    }
  }

  // Without faults or new money every coin reaches the books and every step closes
  // (a step takes at most five frames at a lag of 3; nine credits' worth of coins can
  // wait on a counter).
  void Settle() {
    Quiet();
    for (int i = 0; i < 100; ++i) {
      ASSERT_NO_FATAL_FAILURE(Step(true));
      const bool closed = S().step[0] == kStepNone && S().step[1] == kStepNone;
      if (i >= 2 && closed && SumRows(kRowCoins) == inserted_ && SumRows(kRowService) == serviceIn_) break;
    }
    ASSERT_EQ(SumRows(kRowCoins), inserted_) << "a coin never reached the books";
    ASSERT_EQ(SumRows(kRowService), serviceIn_);
    ASSERT_EQ(S().step[0], kStepNone);
    ASSERT_EQ(S().step[1], kStepNone);
  }

  // A restart: the state starts cleared, as in a new run of the program. The coins on
  // the counters were booked already and must not be booked again.
  void SettleAndRestart() {
    ASSERT_NO_FATAL_FAILURE(Settle());
    CoinCreditState& s = S();
    const int32_t units[2] = {s.unit[0], s.unit[1]};
    const int32_t slots[2] = {s.slot[0], s.slot[1]};
    s.Clear();
    s.AssignCoinSlot(0, units[0], slots[0]);
    s.AssignCoinSlot(1, units[1], slots[1]);
    ledger_ = Ledger{};
    ledger_.in = Unclaimed();
    CoinRules::Frame();
    ++restarts_;
  }

 private:
  CoinRules& t_;
  std::mt19937 random_;
  uint32_t mode_;
  int64_t c_;
  FakeBoard* board_ = nullptr;
  bool refusing_ = false;
  Ledger ledger_;
  uint32_t inserted_ = 0;
  uint32_t serviceIn_ = 0;
  int restarts_ = 0;
};

TEST_F(CoinRules, LongRandomRunsConserveEveryCoin) {
  struct Run {
    uint32_t mode;
    int units, c, f;
  } runs[] = {
      {kCoinCommon, 1, 1, 1},     {kCoinCommon, 1, 2, 3},     {kCoinCommon, 1, 3, 2},     {kCoinCommon, 1, 4, 4},
      {kCoinIndividual, 2, 1, 2}, {kCoinIndividual, 2, 2, 3}, {kCoinIndividual, 2, 3, 1}, {kCoinIndividual, 2, 4, 2},
      {kCoinIndividual, 1, 2, 1}, {kCoinFreePlay, 1, 2, 2},   {kCoinEventMode, 1, 1, 3},  {kCoinCommon, 2, 3, 4},
  };
  uint32_t seed = 1;
  for (const Run& r : runs) {
    SCOPED_TRACE("mode " + std::to_string(r.mode) + " units " + std::to_string(r.units) + " C " + std::to_string(r.c) +
                 " F " + std::to_string(r.f) + " seed " + std::to_string(seed));
    TearDown();
    SetUp();
    RandomRun run(*this, seed++, r.mode, r.units, r.c, r.f);
    ASSERT_NO_FATAL_FAILURE(run.Run(6000));
  }
}

}  // namespace
