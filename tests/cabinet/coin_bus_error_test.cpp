// The coin path across a JVS bus error and the next boot: the JVS board on the real bus
// thread against the simulator process, the coin and credit state booking and buying
// credits, the node made deaf until the bus gives up (the error is final until the
// next start), coins inserted while the cabinet shows the I/O error, then the program
// started again on the same files and the same simulator (its counters kept, as a
// cabinet's board keeps them). Every coin is booked once, and a decrement in doubt at
// the error is neither lost nor taken twice; the coin log tells the operator so.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "cabinet/cabinet_io.h"
#include "cabinet/cabinet_links.h"
#include "cabinet/coin_credit.h"
#include "cabinet/jvs_host.h"
#include "cabinet/operator_settings.h"
#include "engine/game_data.h"
#include "platform/log.h"
#include "platform/win/paths.h"
#include "platform/win/time.h"
#include "tests/cabinet/coin_fixture.h"
#include "tests/cabinet/sim_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

class CoinBusError : public cabtest::SimTest {
 protected:
  void SetUp() override { cabtest::StartSavedCoinBookkeeping(&errorCode_, &coinCredit_, &log_); }
  void TearDown() override {
    cabtest::EndCoinBookkeeping();
    cabtest::SimTest::TearDown();
  }

  // The simulator with one node of two coin slots, and the first run on it: COMMON, two
  // coins a credit, a counter per player.
  void StartFirstRun() {
    sim_.Stop();
    ASSERT_NO_FATAL_FAILURE(StartSim({"--seed", "1", "--node", "players=2,switches=13,coins=2"}));
    ASSERT_NO_FATAL_FAILURE(OpenCoinPath());
  }
  // The program starts again on the same files and the same simulator.
  void Boot() {
    GetCabinetIo().Close();
    JvsStop();
    GetCoinCreditState().Clear();
    LoadCheckedSettings();
    LoadCoinCounterRecord();
    ASSERT_NO_FATAL_FAILURE(OpenCoinPath());
  }
  void OpenCoinPath() {
    JvsSetWaits(cabtest::FastWaits());
    ASSERT_TRUE(GetCabinetIo().Open(sim_.Setting().c_str(), kBoardKindJvs));
    // The cabinet manager's start-up: ready, then the board controller's configuration,
    // which comes with the first answers the board takes (its counts among them).
    ASSERT_TRUE(cabtest::WaitUntil([] {
      if (GetCabinetIo().IsReady() && GetCabinetIo().GetBoardConfig() != -1) return true;
      GetCabinetIo().Poll();
      return false;
    }));
    GetGameData().settings.coinMode = static_cast<int32_t>(kCoinCommon);
    g_OperatorSettings.words[kSetCoin] = 2;
    GetCoinCreditState().AssignCoinSlot(0, 0, 0);
    GetCoinCreditState().AssignCoinSlot(1, 0, 1);
  }
  // One game frame: the credit task's update, then the board takes the cycle's answers
  // and runs the next cycle; beforeCycle runs between the two. Any credit is taken, as
  // players would, and counted.
  void GameFrame(const std::function<void()>& beforeCycle = {}) {
    CoinCreditState& state = GetCoinCreditState();
    credited_ += state.TakeCredit(0);
    state.Update();
    if (beforeCycle) beforeCycle();
    GetCabinetIo().Poll();
    ASSERT_TRUE(
        cabtest::WaitUntil([] { return JvsGetState() != kJvsSendRequested && JvsGetState() != kJvsExchanging; }));
  }
  // Frames until the bus is in its error (bounded), and a few more: the game runs on
  // with no reading, as it does behind the I/O error screen.
  void RunIntoTheBusError() {
    for (int frame = 0; frame < 100 && JvsGetState() != kJvsBusError; ++frame) ASSERT_NO_FATAL_FAILURE(GameFrame());
    ASSERT_EQ(JvsGetState(), kJvsBusError);
    for (int frame = 0; frame < 5; ++frame) ASSERT_NO_FATAL_FAILURE(GameFrame());
  }
  // Frames until the counters are empty and nothing is being subtracted (bounded).
  void Settle() {
    const CoinCreditState& state = GetCoinCreditState();
    for (int frame = 0; frame < 200; ++frame) {
      ASSERT_NO_FATAL_FAILURE(GameFrame());
      ASSERT_EQ(JvsGetState(), kJvsIdle);
      if (frame > 4 && Left() == 0 && state.step[0] == kStepNone && state.step[1] == kStepNone && state.credits[0] == 0) {
        return;
      }
    }
  }
  void Command(const std::string& line) { ASSERT_EQ(sim_.Command(line), "ok") << line; }
  static uint32_t Booked() {
    uint32_t sum = 0;
    for (int row = 0; row < kDailyRows; ++row) sum += g_OperatorSettings.Row(row)[kRowCoins];
    return sum;
  }
  static std::string CoinLogText() {
    std::ifstream in(plat::MapWindowsPath("D:coin.log"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  long Sum(const std::string& what) { return sim_.Query(what + " 1 1") + sim_.Query(what + " 1 2"); }
  long Inserted() { return Sum("inserted"); }
  long Taken() { return Sum("taken"); }
  long Left() { return Sum("coins"); }
  // Every coin booked once, credited once and taken off the board once.
  void ExpectSquare() {
    EXPECT_EQ(static_cast<long>(Booked()), Inserted()) << log_;
    EXPECT_EQ(2 * credited_, Inserted()) << log_;
    EXPECT_EQ(Taken(), Inserted()) << "coins taken off the counters";
    EXPECT_EQ(Left(), 0);
  }

  testsupport::TempRoot root_;
  uint32_t errorCode_ = 0;
  uint32_t coinCredit_ = 1;
  long credited_ = 0;
  std::string log_;
};

// Coins before the error (some still on the counters, one being made a credit) and
// coins into both slots while the node does not answer, also when the error comes
// before the first coin: the next boot books every one of them, once, and they buy
// their credits.
TEST_F(CoinBusError, CoinsInsertedDuringTheErrorAreBookedAtTheNextBoot) {
  for (const int before : {3, 0}) {
    SCOPED_TRACE(std::to_string(before) + " coins before the error");
    TearDown();
    SetUp();
    credited_ = 0;
    ASSERT_NO_FATAL_FAILURE(StartFirstRun());
    if (before > 0) Command("coin 1 1 " + std::to_string(before));
    // Until both counters are read and the coins booked, with no decrement on its way
    // (one would be in doubt at the error: the next test).
    const CoinCreditState& state = GetCoinCreditState();
    for (int frame = 0; frame < 60; ++frame) {
      ASSERT_NO_FATAL_FAILURE(GameFrame());
      if (state.boardCoins[0] >= 0 && state.boardCoins[1] >= 0 && Booked() == static_cast<uint32_t>(before) &&
          state.step[0] == kStepNone && state.subtracting[0] == 0 && Left() == before % 2) {
        break;
      }
    }
    ASSERT_EQ(Booked(), static_cast<uint32_t>(before));
    ASSERT_EQ(state.step[0], kStepNone);
    Command("drop 1");
    ASSERT_NO_FATAL_FAILURE(RunIntoTheBusError());
    Command("coin 1 1 4");
    Command("coin 1 2 3");
    for (int frame = 0; frame < 5; ++frame) ASSERT_NO_FATAL_FAILURE(GameFrame());
    EXPECT_EQ(Booked(), static_cast<uint32_t>(before)) << "booked while the node did not answer";
    Command("rejoin 1");
    ASSERT_NO_FATAL_FAILURE(Boot());
    if (Inserted() % 2 != 0) Command("coin 1 1 1");  // an odd coin would wait for its pair
    ASSERT_NO_FATAL_FAILURE(Settle());
    ExpectSquare();
    EXPECT_EQ(log_.find("undecidable"), std::string::npos) << log_;
    // The operator's coin log has the error's cause and the booking at the boot.
    const std::string coinLog = CoinLogText();
    EXPECT_NE(coinLog.find(" jvs: bus error "), std::string::npos) << coinLog;
    EXPECT_NE(coinLog.find(" coins counted while nothing read it are booked"), std::string::npos) << coinLog;
  }
}

// A decrement of two coins (a credit) whose money frame goes out as the node falls
// silent for good: the node took it and its answer was lost, or it never heard it. One
// coin goes in during the error. At the next boot the counts settle it: taken, the
// credit is given and the coins are not taken again; not taken (which the counts
// cannot tell from a decrement taken while two coins arrived, so it is logged as
// undecidable), the coins are still on the counter and buy the credit.
TEST_F(CoinBusError, ADecrementInDoubtAtTheErrorIsNeitherLostNorTakenTwice) {
  for (const bool taken : {true, false}) {
    SCOPED_TRACE(taken ? "the node took it" : "the node never heard it");
    TearDown();
    SetUp();
    credited_ = 0;
    ASSERT_NO_FATAL_FAILURE(StartFirstRun());
    Command("coin 1 1 2");
    bool armed = false;
    for (int frame = 0; frame < 40 && !armed; ++frame) {
      ASSERT_NO_FATAL_FAILURE(GameFrame([&] {
        if (GetCabinetIo().IsSubtractPending(0, 0) == 0) return;
        // This cycle's read frame is heard, and the money frame after it is carried out
        // with its answer lost, or never heard; nothing after them is heard.
        if (taken) {
          Command("lose-decrement-reply 1 1");
          Command("lose-request 1 60000 2");
        } else {
          Command("lose-decrement-request 1 1");
          Command("lose-request 1 60000 1");
        }
        armed = true;
      }));
    }
    ASSERT_TRUE(armed) << "the coins were never subtracted";
    ASSERT_NO_FATAL_FAILURE(RunIntoTheBusError());
    ASSERT_EQ(sim_.Query("taken 1 1"), taken ? 2 : 0) << "the money frame did not go as planned";
    ASSERT_EQ(GetCoinCreditState().step[0], kStepCredit) << "the decrement was settled before the error";
    EXPECT_EQ(credited_, 0);
    Command("coin 1 1 1");
    Command("lose-request 1 0");
    ASSERT_NO_FATAL_FAILURE(Boot());
    Command("coin 1 1 1");
    ASSERT_NO_FATAL_FAILURE(Settle());
    ExpectSquare();
    EXPECT_EQ(log_.find("undecidable") != std::string::npos, !taken) << log_;
    EXPECT_NE(log_.find(taken ? "count 2 before, 1 now: taken" : "count 2 before, 3 now: undecidable"), std::string::npos)
        << log_;
  }
}

}  // namespace
