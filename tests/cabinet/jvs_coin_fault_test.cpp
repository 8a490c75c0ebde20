// The coin path under line faults: the JVS board on the real bus thread against the
// simulator process, the coin and credit state booking every coin it counts and
// buying credits (one coin each) or dropping coins at the cap, so that every coin
// leaves the counter again by a decrement. Whatever the line does (replies held back
// until after the next frame, repeated, lost, too long; frames lost; noise; coins
// counted while a decrement's fate is unknown), in the end every coin inserted is
// booked once and taken off the counter once.
//
// QUILLON_SOAK=1 runs more seeds and longer runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cabinet/cabinet_io.h"
#include "cabinet/cabinet_links.h"
#include "cabinet/coin_credit.h"
#include "cabinet/kto_io_jvs.h"
#include "cabinet/operator_settings.h"
#include "engine/game_data.h"
#include "platform/log.h"
#include "platform/win/time.h"
#include "tests/cabinet/coin_fixture.h"
#include "tests/cabinet/sim_fixture.h"
#include "tests/support/soak.h"
#include "tests/support/temp_dir.h"

namespace {

int Occurrences(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

class CoinPathOnTheBus : public cabtest::SimTest {
 protected:
  void SetUp() override { cabtest::StartCoinBookkeeping(&errorCode_, &coinCredit_); }
  void TearDown() override {
    GetCabinetIo().Close();
    cabtest::SimTest::TearDown();
    GetCoinCreditState().Clear();
    SetCabinetLinks(CabinetLinks{});
    plat::SetCalendarClock(nullptr);
  }

  // The board on a fresh simulator with one node of two coin slots, and the coin state
  // on it: COMMON, one coin a credit, a counter per player.
  // With two nodes, player 2's counter is the second node's first slot.
  // `layout` is the simulator's node spec.
  void OpenCoinPath(int nodes = 1, int seed = 1, const std::string& layout = "players=2,switches=13,coins=2",
                    const JvsWaits& waits = cabtest::FastWaits()) {
    GetCabinetIo().Close();
    sim_.Stop();
    JvsStop();
    std::vector<std::string> args = {"--seed", std::to_string(seed)};
    for (int node = 0; node < nodes; ++node) {
      args.push_back("--node");
      args.push_back(layout);
    }
    ASSERT_NO_FATAL_FAILURE(StartSim(args));
    JvsSetWaits(waits);
    ASSERT_TRUE(GetCabinetIo().Open(sim_.Setting().c_str(), kBoardKindJvs));
    ASSERT_TRUE(cabtest::WaitUntil([] {
      if (GetCabinetIo().IsReady()) return true;
      GetCabinetIo().Poll();
      return false;
    }));
    GetGameData().settings.coinMode = static_cast<int32_t>(kCoinCommon);
    g_OperatorSettings.words[kSetCoin] = 1;
    GetCoinCreditState().Clear();
    GetCoinCreditState().AssignCoinSlot(0, 0, 0);
    GetCoinCreditState().AssignCoinSlot(1, nodes == 2 ? 1 : 0, nodes == 2 ? 0 : 1);
    bookedBefore_ += Booked();
    // Coins go in once the game reads the counters: those on a counter before its first
    // reading are not booked. (A node without coin slots has no reading to wait for.)
    CoinCreditState& state = GetCoinCreditState();
    for (int frame = 0; frame < 20 && (state.baselineTaken == 0 || state.boardCoins[0] < 0); ++frame) {
      ASSERT_NO_FATAL_FAILURE(GameFrame());
    }
  }
  // One game frame: the credit task's update, then the board takes the cycle's answers
  // and runs the next cycle. beforeCycle runs between the two.
  void GameFrame(const std::function<void()>& beforeCycle = {}) {
    GetCoinCreditState().Update();
    if (beforeCycle) beforeCycle();
    GetCabinetIo().Poll();
    ASSERT_TRUE(
        cabtest::WaitUntil([] { return JvsGetState() != kJvsSendRequested && JvsGetState() != kJvsExchanging; }));
    ASSERT_EQ(JvsGetState(), kJvsIdle);
  }
  void Command(const std::string& line) { ASSERT_EQ(sim_.Command(line), "ok") << line; }
  // Coins booked in the bookkeeping's daily rows since OpenCoinPath.
  uint32_t Booked() const {
    uint32_t sum = 0;
    for (int row = 0; row < kDailyRows; ++row) sum += g_OperatorSettings.Row(row)[kRowCoins];
    return sum - bookedBefore_;
  }
  // Over every counter of the nodes.
  long SumOf(const std::string& what, int nodes) {
    long sum = 0;
    for (int node = 1; node <= nodes; ++node) {
      for (int slot = 1; slot <= 2; ++slot)
        sum += sim_.Query(what + " " + std::to_string(node) + " " + std::to_string(slot));
    }
    return sum;
  }
  long Inserted(int nodes = 1) { return SumOf("inserted", nodes); }
  long Taken(int nodes = 1) { return SumOf("taken", nodes); }
  long Left(int nodes = 1) { return SumOf("coins", nodes); }
  // A coin into the player's counter, and the count on it.
  static std::string CoinInto(int player, int nodes) {
    return nodes == 2 ? "coin " + std::to_string(player + 1) + " 1 1" : "coin 1 " + std::to_string(player + 1) + " 1";
  }
  long CountOf(int player, int nodes) {
    return nodes == 2 ? sim_.Query("coins " + std::to_string(player + 1) + " 1")
                      : sim_.Query("coins 1 " + std::to_string(player + 1));
  }
  // Quiet frames until every coin has left the counters and nothing is pending.
  void Settle() {
    for (int frame = 0; frame < 400; ++frame) {
      CoinCreditState& state = GetCoinCreditState();
      if (frame > 4 && Left() == 0 && GetCabinetIo().IsSubtractPending(0, 0) == 0 &&
          GetCabinetIo().IsSubtractPending(0, 1) == 0 && state.subtracting[0] == 0 && state.subtracting[1] == 0) {
        return;
      }
      if (state.credits[0] > 0) state.TakeCredit(0);
      ASSERT_NO_FATAL_FAILURE(GameFrame());
    }
  }
  // Every coin booked once, but for the coins of settlements the counts could not tell
  // (logged "undecidable"; one coin a credit here: a coin counted right after a decrement
  // of one was taken, which the wrong guess takes off again unbooked), and every coin
  // taken off the counter.
  void ExpectSquare(long inserted, int undecidable = 0) {
    EXPECT_EQ(Inserted(), inserted);
    EXPECT_LE(static_cast<long>(Booked()), inserted) << "a coin created";
    EXPECT_LE(inserted - static_cast<long>(Booked()), undecidable) << "coins booked";
    EXPECT_EQ(Taken(), inserted) << "coins taken off by decrements";
    EXPECT_EQ(Left(), 0);
  }

  testsupport::TempRoot root_{testsupport::TempRoot::InMemory{}};
  uint32_t errorCode_ = 0;
  uint32_t coinCredit_ = 1;
  uint32_t bookedBefore_ = 0;
};

// Random faults on node 1's line, coins at random into both slots, credits taken at
// random, on several seeds: coins inserted = coins booked = coins the board took off.
TEST_F(CoinPathOnTheBus, EveryCoinIsBookedOnceAndTakenOffOnceWhateverTheLineDoes) {
  const int seeds = testsupport::TrialCount(3, 12);
  const int frames = testsupport::TrialCount(120, 600);
  const std::vector<std::string> faults = {
      "hold-reply 1",
      "duplicate-reply 1 20",
      "duplicate-reply 1 40",
      "lose-request 1",
      "lose-reply 1",
      "noise 1 30",
      "long-retransmit 1",
      "bad-checksum 1 1",
      "coin-on-decrement 1 1 1",
      "coin-on-decrement 1 2 1",
      "late-reply 1 300",
      "hold-reply 1 1 1",
  };
  for (int seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ASSERT_NO_FATAL_FAILURE(OpenCoinPath());
    std::string log;
    plat::CaptureDebugLog(&log);
    std::mt19937 random(static_cast<uint32_t>(seed));
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    for (int frame = 0; frame < frames; ++frame) {
      if (chance(12)) {
        const int slot = 1 + static_cast<int>(random() % 2);
        Command("coin 1 " + std::to_string(slot) + " 1");
      }
      if (chance(25)) {
        const std::string& fault = faults[random() % faults.size()];
        Command(fault);
      }
      if (chance(10)) GetCoinCreditState().TakeCredit(0);
      ASSERT_NO_FATAL_FAILURE(GameFrame()) << "frame " << frame;
    }
    ASSERT_NO_FATAL_FAILURE(Settle());
    plat::CaptureDebugLog(nullptr);
    const long inserted = Inserted();
    EXPECT_GT(inserted, 5);
    ExpectSquare(inserted, Occurrences(log, "undecidable"));
  }
}

// Three decrements whose replies are held back until just after the next frame (the
// node took each): 15 coins in, 15 booked, 15 taken off.
TEST_F(CoinPathOnTheBus, HeldBackDecrementRepliesBookNoCoin) {
  ASSERT_NO_FATAL_FAILURE(OpenCoinPath());
  Command("hold-reply 1 3 1");
  for (int coin = 0; coin < 15; ++coin) {
    Command("coin 1 1 1");
    for (int frame = 0; frame < 4; ++frame) ASSERT_NO_FATAL_FAILURE(GameFrame());
    if (GetCoinCreditState().credits[0] >= 5) GetCoinCreditState().TakeCredit(0);
  }
  ASSERT_NO_FATAL_FAILURE(Settle());
  ExpectSquare(15);
}

// Frames sent to node 1 since the last call that carry a decrement of slot 1.
int DecrementFramesOfSlotOne(JvsSimProcess& sim) {
  int count = 0;
  for (const std::string& frame : sim.TakeFrames()) {
    if (frame.rfind("E0 01 ", 0) == 0 && frame.find(" 30 01 ") != std::string::npos) ++count;
  }
  return count;
}

// The reply to a decrement of two coins lost, the node's repeats of it never fitting,
// and a coin counted right after the decrement: the counts settle the doubt as taken
// (one below the base), the decrement is not sent again, and all three coins are
// booked.
TEST_F(CoinPathOnTheBus, ACoinCountedWhileADecrementIsInDoubtIsNotEaten) {
  ASSERT_NO_FATAL_FAILURE(OpenCoinPath());
  g_OperatorSettings.words[kSetCoin] = 2;
  std::string log;
  plat::CaptureDebugLog(&log);
  Command("coin 1 1 2");
  bool armed = false;
  for (int frame = 0; frame < 40 && !armed; ++frame) {
    ASSERT_NO_FATAL_FAILURE(GameFrame([&] {
      if (GetCabinetIo().IsSubtractPending(0, 0) == 0) return;
      Command("lose-decrement-reply 1 1");
      Command("growing-retransmit 1");
      Command("coin-on-decrement 1 1 1");
      armed = true;
    }));
  }
  ASSERT_TRUE(armed) << "the coins were never subtracted";
  sim_.TakeFrames();
  for (int frame = 0; frame < 8; ++frame) ASSERT_NO_FATAL_FAILURE(GameFrame());
  plat::CaptureDebugLog(nullptr);
  EXPECT_EQ(Occurrences(log, "in doubt"), 1) << log;
  EXPECT_NE(log.find("count 2 before, 1 after"), std::string::npos) << log;
  EXPECT_EQ(sim_.Query("taken 1 1"), 2) << "the decrement was sent again";
  EXPECT_EQ(DecrementFramesOfSlotOne(sim_), 0);
  EXPECT_EQ(Booked(), 3u);
  EXPECT_EQ(GetCoinCreditState().credits[0], 1);
  EXPECT_FALSE(JvsGetNodeIo(1)->coins[0].InDoubt());
  Command("growing-retransmit 1 0");
}

// A money frame the node never hears, and its repeat answers never fit: the count
// stays at its base, so the doubt settles as not taken within a few cycles, the
// decrement goes out once more, and the credit is given.
TEST_F(CoinPathOnTheBus, ANeverHeardMoneyFrameIsSentAgainOnce) {
  ASSERT_NO_FATAL_FAILURE(OpenCoinPath());
  std::string log;
  plat::CaptureDebugLog(&log);
  Command("coin 1 1 1");
  bool armed = false;
  for (int frame = 0; frame < 40 && !armed; ++frame) {
    ASSERT_NO_FATAL_FAILURE(GameFrame([&] {
      if (GetCabinetIo().IsSubtractPending(0, 0) == 0) return;
      Command("lose-decrement-request 1 1");
      Command("growing-retransmit 1");
      armed = true;
    }));
  }
  ASSERT_TRUE(armed) << "the coin was never subtracted";
  int frames = 0;
  while (GetCoinCreditState().credits[0] == 0 && frames < 60) {
    ASSERT_NO_FATAL_FAILURE(GameFrame());
    ++frames;
  }
  plat::CaptureDebugLog(nullptr);
  Command("growing-retransmit 1 0");
  EXPECT_EQ(GetCoinCreditState().credits[0], 1);
  // The doubt, its settling count and the one that bears it out, the frame sent again,
  // its answer taken, the step closed: well under a second of cycles.
  EXPECT_LE(frames, 10);
  EXPECT_EQ(Occurrences(log, "in doubt"), 1) << log;
  EXPECT_NE(log.find("count 1 before, 1 after"), std::string::npos) << log;
  EXPECT_EQ(DecrementFramesOfSlotOne(sim_), 2) << "the lost one and its resend";
  EXPECT_EQ(sim_.Query("taken 1 1"), 1);
  EXPECT_EQ(Booked(), 1u);
}

// A count reply from before a decrement, held back on the line and arriving as the
// answer to a later frame of exactly its frame's shape, after the decrement's frame:
// it is lower than the count then, and no coin is booked for it. When the decrement
// was acknowledged it reads as a rise; when its frame was never heard (and the
// repeats never fit), it would be the first count after the frame, below the base,
// and settle the doubt as taken.
TEST_F(CoinPathOnTheBus, ALateCountReplyAfterADecrementBooksNoCoin) {
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "the decrement's frame never heard" : "the decrement acknowledged");
    ASSERT_NO_FATAL_FAILURE(OpenCoinPath());
    g_OperatorSettings.words[kSetCoin] = 2;  // one coin waits on the counter
    Command("coin 1 1 1");
    for (int frame = 0; frame < 20 && Booked() < 1; ++frame) ASSERT_NO_FATAL_FAILURE(GameFrame());
    ASSERT_EQ(Booked(), 1u);
    Command("hold-reply 1 1 2");  // this count (1) comes back after the decrement's frame
    for (int frame = 0; frame < 3; ++frame) ASSERT_NO_FATAL_FAILURE(GameFrame());
    Command("coin 1 1 1");
    bool armed = !lost;
    for (int frame = 0; frame < 30; ++frame) {
      ASSERT_NO_FATAL_FAILURE(GameFrame([&] {
        if (armed || GetCabinetIo().IsSubtractPending(0, 0) == 0) return;
        Command("lose-decrement-request 1 1");
        Command("growing-retransmit 1");
        armed = true;
      }));
    }
    Command("growing-retransmit 1 0");
    EXPECT_TRUE(armed);
    EXPECT_EQ(sim_.Query("taken 1 1"), 2);
    EXPECT_EQ(sim_.Query("coins 1 1"), 0);
    EXPECT_EQ(Booked(), 2u) << "the late count was booked as a coin";
    EXPECT_EQ(GetCoinCreditState().credits[0], 1);
    EXPECT_EQ(GetCoinCreditState().boardCoins[0], 0);
  }
}

// Two boards of one layout answer in one shape, and their answers carry no address:
// board 1's answers repeated 10 ms later and board 2's held 40 ms, frame after frame,
// so that copies of one board's answers arrive in the other's exchanges. Only board
// 1's coins are booked, and board 2's counter never shows a coin.
TEST_F(CoinPathOnTheBus, TwoBoardsAnswersAreNeverTakenForEachOther) {
  ASSERT_NO_FATAL_FAILURE(OpenCoinPath(2));
  g_OperatorSettings.words[kSetCoin] = 9;  // no credit: the coins stay on the counter
  for (int coin = 0; coin < 5; ++coin) {
    Command("coin 1 1 1");
    for (int frame = 0; frame < 6; ++frame) {
      Command("duplicate-reply 1 10 1");
      Command("late-reply 2 40 1");
      ASSERT_NO_FATAL_FAILURE(GameFrame());
      EXPECT_LE(GetCabinetIo().GetCoinCount(1, 0), 0) << "board 2 showed a coin";
    }
  }
  for (int frame = 0; frame < 4; ++frame) ASSERT_NO_FATAL_FAILURE(GameFrame());
  EXPECT_EQ(Booked(), 5u);
  EXPECT_EQ(GetCabinetIo().GetCoinCount(0, 0), 5);
  EXPECT_EQ(GetCabinetIo().GetCoinCount(1, 0), 0);
}

// Every answer to a retransmission request grown by a byte more, 5% and 20% of frames
// or answers lost, coins at random, two coins a credit; one board, and a chain of two
// whose answers also come late or twice: no coin is created on any seed, every coin is
// booked and credited but for logged undecidable settlements, and every doubt settles.
TEST_F(CoinPathOnTheBus, NoCoinIsCreatedAndNoneLostTheCountsCanTellOnALossyChain) {
  const int seeds = testsupport::TrialCount(2, 10);
  const int frames = testsupport::TrialCount(150, 1000);
  int doubts = 0;
  for (const int nodes : {1, 2}) {
    for (const int percent : {5, 20}) {
      for (int seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE(std::to_string(nodes) + " nodes, lost " + std::to_string(percent) + "%, seed " +
                     std::to_string(seed));
        ASSERT_NO_FATAL_FAILURE(OpenCoinPath(nodes, seed));
        g_OperatorSettings.words[kSetCoin] = 2;
        std::string log;
        plat::CaptureDebugLog(&log);
        for (int node = 1; node <= nodes; ++node) {
          Command("growing-retransmit " + std::to_string(node));
          Command("lose-rate " + std::to_string(node) + " " + std::to_string(percent));
        }
        std::mt19937 random(static_cast<uint32_t>(seed));
        auto chance = [&](int in100) { return static_cast<int>(random() % 100) < in100; };
        CoinCreditState& state = GetCoinCreditState();
        long credited = 0;
        auto takeCredits = [&] {
          for (int player = 0; player < 2; ++player) credited += 2 * state.TakeCredit(player);
        };
        const std::vector<std::string> chainFaults = {"late-reply 1 40", "duplicate-reply 1 10", "late-reply 2 40",
                                                      "duplicate-reply 2 10"};
        for (int frame = 0; frame < frames; ++frame) {
          if (chance(12)) Command(CoinInto(static_cast<int>(random() % 2), nodes));
          if (nodes == 2 && chance(10)) Command(chainFaults[random() % chainFaults.size()]);
          if (chance(20)) takeCredits();
          ASSERT_NO_FATAL_FAILURE(GameFrame()) << "frame " << frame;
        }
        // An odd coin waits on its counter for the next: one more makes every credit whole.
        for (int player = 0; player < 2; ++player) {
          if (CountOf(player, nodes) % 2 != 0) Command(CoinInto(player, nodes));
        }
        for (int node = 1; node <= nodes; ++node) {
          Command("lose-rate " + std::to_string(node) + " 0");
          Command("growing-retransmit " + std::to_string(node) + " 0");
        }
        for (int frame = 0; frame < 400 && (Left(nodes) > 0 || state.step[0] != kStepNone ||
                                            state.step[1] != kStepNone || state.credits[0] + state.credits[1] > 0);
             ++frame) {
          takeCredits();
          ASSERT_NO_FATAL_FAILURE(GameFrame());
        }
        plat::CaptureDebugLog(nullptr);
        doubts += Occurrences(log, "in doubt");
        const int undecidable = Occurrences(log, "undecidable");
        const long inserted = Inserted(nodes);
        EXPECT_GT(inserted, 5);
        EXPECT_LE(static_cast<long>(Booked()), inserted) << "a coin created";
        EXPECT_LE(credited, inserted) << "a coin created";
        EXPECT_LE(inserted - static_cast<long>(Booked()), 2 * undecidable) << log;
        EXPECT_LE(inserted - credited, 2 * undecidable) << log;
        EXPECT_EQ(Taken(nodes), credited);
        EXPECT_EQ(Left(nodes), 0);
        for (int node = 1; node <= nodes; ++node) {
          for (int slot = 0; slot < 2; ++slot) EXPECT_FALSE(JvsGetNodeIo(node)->coins[slot].InDoubt());
        }
      }
    }
  }
  EXPECT_GT(doubts, 0) << "no decrement was ever in doubt";
  std::printf("doubts settled: %d\n", doubts);
}

// A money frame's answer held back on the line until after the node's next frame, and
// the reverse: a read frame's answer held into the money frame's window, its switch
// bytes 01..04 where the money answer has report bytes. Neither is taken for the other
// frame's answer: the decrement is settled exactly (here by the node's repeat of its
// answer), taken once, and every coin booked once. Four coins, two a credit: the first
// credit comes with two coins taken off, not four.
TEST_F(CoinPathOnTheBus, AHeldBackAnswerIsNeverTakenForAnotherFramesAnswer) {
  struct Case {
    const char* what;
    std::vector<std::string> arm;  // when the first decrement is about to go out
  };
  const Case cases[] = {
      {"the money frame's answer held past the recount", {"hold-reply 1 1 1"}},
      {"the read frame's answer held into the money window", {"switches 1 01020304010203", "hold-reply 1 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(OpenCoinPath(1, 1, "players=2,switches=13,coins=1"));
    g_OperatorSettings.words[kSetCoin] = 2;
    std::string log;
    plat::CaptureDebugLog(&log);
    Command("coin 1 1 4");
    bool armed = false;
    for (int frame = 0; frame < 40 && GetCoinCreditState().credits[0] == 0; ++frame) {
      ASSERT_NO_FATAL_FAILURE(GameFrame([&] {
        if (armed || GetCabinetIo().IsSubtractPending(0, 0) == 0) return;
        for (const std::string& line : c.arm) Command(line);
        armed = true;
      }));
    }
    ASSERT_TRUE(armed);
    EXPECT_EQ(GetCoinCreditState().credits[0], 1);
    EXPECT_EQ(sim_.Query("taken 1 1"), 2) << log;
    EXPECT_EQ(Booked(), 4u);
    ASSERT_NO_FATAL_FAILURE(Settle());
    plat::CaptureDebugLog(nullptr);
    EXPECT_EQ(Occurrences(log, "sent again"), 0) << log;
    EXPECT_EQ(Occurrences(log, "undecidable"), 0) << log;
    ExpectSquare(4);
  }
}

// Nodes of one coin slot, of coin slots only, and of switches only, at one coin a
// credit, with 5% and 20% of frames or answers lost and answers held back: no coin is
// created or taken off twice, and one lost only where a settlement was logged
// undecidable. The node's padding gives every layout's frames answers of their own
// lengths.
TEST_F(CoinPathOnTheBus, EveryLayoutKeepsItsCoinsOnALossyLine) {
  struct Layout {
    const char* spec;
    bool coins;
  };
  const Layout layouts[] = {{"players=2,switches=13,coins=1", true},
                            {"players=0,switches=0,coins=2", true},
                            {"players=2,switches=13,coins=0", false}};
  const int frames = testsupport::TrialCount(100, 1000);
  for (const Layout& layout : layouts) {
    for (const int percent : {5, 20}) {
      SCOPED_TRACE(std::string(layout.spec) + ", lost " + std::to_string(percent) + "%");
      ASSERT_NO_FATAL_FAILURE(OpenCoinPath(1, percent, layout.spec));
      std::string log;
      plat::CaptureDebugLog(&log);
      Command("lose-rate 1 " + std::to_string(percent));
      std::mt19937 random(static_cast<uint32_t>(percent));
      auto chance = [&](int in100) { return static_cast<int>(random() % 100) < in100; };
      for (int frame = 0; frame < frames; ++frame) {
        if (layout.coins && chance(12)) Command("coin 1 1 1");
        if (chance(8)) Command(chance(50) ? "hold-reply 1 1 1" : "hold-reply 1 1");
        if (chance(10)) GetCoinCreditState().TakeCredit(0);
        ASSERT_NO_FATAL_FAILURE(GameFrame()) << "frame " << frame;
      }
      Command("lose-rate 1 0");
      ASSERT_NO_FATAL_FAILURE(Settle());
      plat::CaptureDebugLog(nullptr);
      const long inserted = Inserted();
      if (layout.coins) {
        EXPECT_GT(inserted, 5);
      } else {
        EXPECT_LE(GetCabinetIo().GetCoinCount(0, 0), 0) << "a node without coin slots showed coins";
      }
      ExpectSquare(inserted, Occurrences(log, "undecidable"));
    }
  }
}

// A board whose repeat answers grow is asked for no repeat once it has shown that; a
// money frame's answer then held back past the recount's frame settles its own doubt
// when it arrives (taken), instead of being read away and leaving the counts to guess.
TEST_F(CoinPathOnTheBus, ALateMoneyAnswerSettlesItsOwnDoubt) {
  ASSERT_NO_FATAL_FAILURE(OpenCoinPath(1, 1, "players=2,switches=13,coins=1"));
  Command("growing-retransmit 1");
  std::string log;
  plat::CaptureDebugLog(&log);
  // Each time a decrement is about to go out, the next fault.
  const std::vector<std::string> faults = {"lose-decrement-reply 1 1", "hold-reply 1 1 1"};
  for (const std::string& fault : faults) {
    SCOPED_TRACE(fault);
    const int credits = GetCoinCreditState().credits[0];
    Command("coin 1 1 1");
    bool armed = false;
    for (int frame = 0; frame < 40 && GetCoinCreditState().credits[0] == credits; ++frame) {
      ASSERT_NO_FATAL_FAILURE(GameFrame([&] {
        if (armed || GetCabinetIo().IsSubtractPending(0, 0) == 0) return;
        Command(fault);
        armed = true;
      }));
    }
    ASSERT_TRUE(armed);
    EXPECT_EQ(GetCoinCreditState().credits[0], credits + 1);
    // Quiet frames: the repeats asked for the first doubt are off the line by the next.
    for (int frame = 0; frame < 4; ++frame) ASSERT_NO_FATAL_FAILURE(GameFrame());
  }
  plat::CaptureDebugLog(nullptr);
  Command("growing-retransmit 1 0");
  EXPECT_EQ(Occurrences(log, "no repeat is asked of it again"), 1) << log;
  EXPECT_EQ(Occurrences(log, "its own answer came late: taken"), 1) << log;
  EXPECT_EQ(Occurrences(log, "undecidable"), 0) << log;
  EXPECT_EQ(sim_.Query("taken 1 1"), 2);
  EXPECT_EQ(Booked(), 2u);
}

// A missed money answer is looked for from the moment its window ends: its own answer,
// come late into the read-until-quiet after the window or into a repeat's window, or
// repeated when the first repeat brought nothing, settles the doubt as taken. A coin
// counted right after each decrement leaves the counts unable to tell (the count stays
// at its base), so a doubt the counts settle would cost that coin.
TEST_F(CoinPathOnTheBus, AMissedMoneyAnswerIsTakenWhereverItIsRead) {
  // The cabinet's own read window (20 ms), so that 30 ms is past it.
  JvsWaits waits = cabtest::FastWaits();
  waits.readMs = 20;
  waits.answerMs = 20;
  struct Case {
    const char* name;
    std::vector<std::string> faults;  // armed as the decrement is about to go
    const char* settledBy;            // the bus's log line
  };
  const Case cases[] = {
      {"30 ms late, into the read-until-quiet, repeats growing",
       {"growing-retransmit 1", "late-decrement-reply 1 30 1"},
       "its missed money answer came late or repeated"},
      {"90 ms late, into the first repeat's window, repeats growing",
       {"growing-retransmit 1", "late-decrement-reply 1 90 1"},
       "its missed money answer came late or repeated"},
      {"lost, the first repeat's answer lost too, repeats conforming",
       {"lose-decrement-reply 1 1", "lose-retransmit-reply 1 1"},
       "a repeat answers its missed money answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(OpenCoinPath(1, 1, "players=2,switches=13,coins=1", waits));
    std::string log;
    plat::CaptureDebugLog(&log);
    Command("coin 1 1 1");
    Command("coin-on-decrement 1 1 1");
    bool armed = false;
    for (int frame = 0; frame < 60 && GetCoinCreditState().credits[0] == 0; ++frame) {
      ASSERT_NO_FATAL_FAILURE(GameFrame([&] {
        if (armed || GetCabinetIo().IsSubtractPending(0, 0) == 0) return;
        for (const std::string& fault : c.faults) Command(fault);
        armed = true;
      }));
    }
    ASSERT_TRUE(armed);
    EXPECT_EQ(GetCoinCreditState().credits[0], 1);
    // The coin counted after the decrement is booked and buys the next credit.
    for (int frame = 0; frame < 60 && GetCoinCreditState().credits[0] < 2; ++frame) {
      ASSERT_NO_FATAL_FAILURE(GameFrame());
    }
    EXPECT_EQ(GetCoinCreditState().credits[0], 2);
    plat::CaptureDebugLog(nullptr);
    Command("growing-retransmit 1 0");
    EXPECT_EQ(Occurrences(log, c.settledBy), 1) << log;
    EXPECT_EQ(Occurrences(log, "its own answer came late: taken"), 1) << log;
    EXPECT_EQ(Occurrences(log, "undecidable"), 0) << log;
    EXPECT_EQ(sim_.Query("inserted 1 1"), 2);
    EXPECT_EQ(sim_.Query("taken 1 1"), 2);
    EXPECT_EQ(Booked(), 2u);
  }
}

}  // namespace
