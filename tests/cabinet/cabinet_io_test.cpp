// The JVS board and the cabinet I/O facade against the board simulator: switch rows
// and words, coin counters and decrements, the configuration value, the board value,
// the watch task, and feature reports larger than the records.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cabinet/cabinet_io.h"
#include "cabinet/jvs_host.h"
#include "cabinet/kto_io_jvs.h"
#include "platform/log.h"
#include "tests/cabinet/sim_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using cabtest::WaitUntil;

class CabinetIoTest : public cabtest::BoardSimTest {};

TEST_F(CabinetIoTest, OneUnit) {
  ASSERT_NO_FATAL_FAILURE(Open({"--node", "players=2,switches=13,coins=2"}));
  EXPECT_EQ(io_.GetBoardCount(), 1u);
  EXPECT_EQ(io_.GetSwitchCount(1), 16);
  EXPECT_EQ(io_.GetSwitchCount(2), 0);
  EXPECT_EQ(io_.GetCoinSlotCount(1), 2);
  EXPECT_EQ(io_.GetCoinSlotCount(2), 0);
  // Two players of 13 switches are asked for with two bytes each.
  EXPECT_TRUE(std::ranges::any_of(NodeOneFrames(),
                                  [](const std::string& f) { return f.find(" 20 02 02 ") != std::string::npos; }));

  Command("press 1 0 test");
  Command("press 1 1 start");
  Command("press 1 2 push1");
  Command("press 1 2 push3");
  ASSERT_NO_FATAL_FAILURE(Sync());
  const uint8_t* system = io_.GetSwitchBytes(0, 0);
  const uint8_t* p1 = io_.GetSwitchBytes(0, 1);
  const uint8_t* p2 = io_.GetSwitchBytes(0, 2);
  ASSERT_TRUE(system && p1 && p2);
  EXPECT_EQ(p2 - system, 3);  // player 2's first byte
  EXPECT_EQ(system[0], 0x80);
  EXPECT_EQ(p1[0], 0x80);
  EXPECT_EQ(p2[0], 0x02);
  EXPECT_EQ(p2[1], 0x80);
  EXPECT_EQ(io_.GetSwitchBytes(2, 0), nullptr);
  // A group whose two bytes would reach past the 16-byte row is refused.
  EXPECT_EQ(io_.GetSwitchBytes(0, 8), nullptr);
  EXPECT_EQ(io_.GetSwitchBytes(0, 7) - system, 13);
  // The switch words, one per player, first byte high.
  EXPECT_EQ(io_.GetBoard()->GetAnalog(0), 0x8000);
  EXPECT_EQ(io_.GetBoard()->GetAnalog(1), 0x0280);
  EXPECT_EQ(io_.GetBoard()->GetAnalog(4), 0);

  Command("release 1 1 start");
  ASSERT_NO_FATAL_FAILURE(Sync());
  EXPECT_EQ(io_.GetSwitchBytes(0, 1)[0], 0x00);
}

TEST_F(CabinetIoTest, TwoUnits) {
  ASSERT_NO_FATAL_FAILURE(Open({"--node", "players=1,switches=16,coins=1", "--node", "players=1,switches=16,coins=1"}));
  EXPECT_EQ(io_.GetBoardCount(), 2u);
  EXPECT_EQ(io_.GetSwitchCount(2), 16);
  EXPECT_EQ(io_.GetSwitchCount(3), 0);
  Command("press 2 1 up");
  Command("press 1 1 push8");
  ASSERT_NO_FATAL_FAILURE(Sync());
  EXPECT_EQ(io_.GetSwitchBytes(1, 1)[0], 0x20);
  EXPECT_EQ(io_.GetSwitchBytes(0, 1)[1], 0x04);  // push8: the 14th switch
  // Words count the players from the highest node down.
  EXPECT_EQ(io_.GetBoard()->GetAnalog(0), 0x2000);
  EXPECT_EQ(io_.GetBoard()->GetAnalog(1), 0x0004);
}

// Each cycle drives the general-purpose outputs of a node that has them: {32, bytes,
// the output bytes} after the switch read (a byte per eight outputs or part of eight:
// 20 take 3, one to eight take 1; all 0 on this board); a node without outputs gets no
// output command at all.
TEST_F(CabinetIoTest, TheCycleCarriesOutputsOnlyToANodeThatHasThem) {
  struct Case {
    const char* node;
    const char* write;  // after the switch read; nullptr: no output command
  };
  const Case cases[] = {
      {"players=2,switches=13,coins=2,outputs=20", " 20 02 02 32 03 00 00 00 "},
      {"players=2,switches=13,coins=2,outputs=1", " 20 02 02 32 01 00 "},
      {"players=2,switches=13,coins=2,outputs=8", " 20 02 02 32 01 00 "},
      {"players=2,switches=13,coins=2,outputs=9", " 20 02 02 32 02 00 00 "},
      {"players=2,switches=13,coins=2", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    ASSERT_NO_FATAL_FAILURE(Open({"--node", c.node}));
    NodeOneFrames();
    ASSERT_NO_FATAL_FAILURE(Frame());
    const std::vector<std::string> frames = NodeOneFrames();
    ASSERT_EQ(frames.size(), 1u);
    if (c.write != nullptr) {
      EXPECT_NE(frames[0].find(c.write), std::string::npos) << frames[0];
    } else {
      EXPECT_EQ(frames[0].find(" 20 02 02 32 "), std::string::npos) << frames[0];
    }
    EXPECT_EQ(frames[0].find(" 32 00 "), std::string::npos) << frames[0];
    io_.Close();
    JvsStop();
    sim_.Stop();
  }
}

TEST_F(CabinetIoTest, CoinCountersAndTheirStatus) {
  ASSERT_NO_FATAL_FAILURE(Open({}));
  struct Case {
    const char* command;
    int facade;  // CabinetIo::GetCoinCount
    int count;   // IKtoIO::GetCoinCount
    int status;  // IKtoIO::GetCoinStatus
  };
  const Case cases[] = {
      {"coin 1 1 5", 5, 5, 0},
      {"coin-status 1 1 jam", -2, -1, 1},
      {"coin-status 1 1 disconnected", -1, -1, 2},  // no reading: not an empty counter
      {"coin-status 1 1 busy", -1, -1, 3},
      {"coin-status 1 1 normal", 5, 5, 0},
      {"coin 1 1 20000", 16383, 16383, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Command(c.command);
    ASSERT_NO_FATAL_FAILURE(Sync());
    ASSERT_NO_FATAL_FAILURE(Frame());  // a jump is believed once the next count bears it out
    EXPECT_EQ(io_.GetCoinCount(0, 0), c.facade);
    EXPECT_EQ(io_.GetBoard()->GetCoinCount(0, 0), c.count);
    EXPECT_EQ(io_.GetBoard()->GetCoinStatus(0, 0), c.status);
  }
  EXPECT_EQ(io_.GetBoard()->GetCoinCount(2, 0), -1);
  EXPECT_EQ(io_.GetBoard()->GetCoinStatus(0, 4), 4);
  EXPECT_EQ(io_.GetCoinCount(0, 4), 0);
}

TEST_F(CabinetIoTest, CoinDecrementGoesOutOnceAndIsAcknowledged) {
  ASSERT_NO_FATAL_FAILURE(Open({}));
  Command("coin 1 2 5");
  ASSERT_NO_FATAL_FAILURE(Sync());
  NodeOneFrames();
  IKtoIO* board = io_.GetBoard();
  EXPECT_EQ(io_.SubtractCoins(0, 1, 2), 1);
  EXPECT_EQ(board->GetSubtractState(0, 1), 3);
  EXPECT_EQ(io_.IsSubtractPending(0, 1), 2);
  EXPECT_EQ(board->SubtractCoins(0, 1, 1), 3);  // the first is still pending
  EXPECT_EQ(board->SubtractCoins(2, 1, 1), 2);
  EXPECT_EQ(board->SubtractCoins(0, 4, 1), 1);
  ASSERT_NO_FATAL_FAILURE(Sync());
  EXPECT_EQ(io_.IsSubtractPending(0, 1), 0);
  EXPECT_EQ(sim_.Query("coins 1 2"), 3);
  EXPECT_EQ(io_.GetCoinCount(0, 1), 3);
  const std::vector<std::string> frames = NodeOneFrames();
  const long decrements =
      std::ranges::count_if(frames, [](const std::string& f) { return f.find(" 30 02 00 02 ") != std::string::npos; });
  EXPECT_EQ(decrements, 1);
  // And the board value that start-up sends does not repeat it.
  EXPECT_EQ(board->SendBoardValue(3000), 1);
  EXPECT_EQ(sim_.Query("coins 1 2"), 3);
  EXPECT_EQ(sim_.Query("board-value"), 3000);
}

// What the game reads of a counter while coins leave it: the count less the coins
// still being subtracted is the coins left in every frame, also after the cycle that
// carried the decrement ran but before its answers are taken, and while the counter
// gives no reading (the coins stay counted as leaving until a count shows them gone).
// The decrement itself waits for a readable count to be measured against.
TEST_F(CabinetIoTest, TheCountLessTheCoinsBeingSubtractedIsWhatIsLeft) {
  ASSERT_NO_FATAL_FAILURE(Open({}));
  Command("coin 1 1 5");
  ASSERT_NO_FATAL_FAILURE(Sync());
  ASSERT_EQ(io_.SubtractCoins(0, 0, 2), 1);
  Command("coin-status 1 1 busy");
  for (int frame = 0; frame < 6; ++frame) {
    SCOPED_TRACE(frame);
    if (frame == 3) Command("coin-status 1 1 normal");
    ASSERT_NO_FATAL_FAILURE(Frame());
    const int count = io_.GetCoinCount(0, 0);
    const int subtracting = io_.IsSubtractPending(0, 0);
    if (frame == 0) {
      EXPECT_EQ(sim_.Query("coins 1 1"), 5) << "a decrement went out while the counter gave no reading";
    }
    if (count < 0) {
      EXPECT_EQ(subtracting, 2);
    } else {
      EXPECT_EQ(count - subtracting, 3) << count << " - " << subtracting;
    }
  }
  EXPECT_EQ(io_.GetCoinCount(0, 0), 3);
  EXPECT_EQ(io_.IsSubtractPending(0, 0), 0);
  EXPECT_EQ(io_.SubtractCoins(0, 0, 1), 1) << "the next decrement is taken";
}

// The reply hooks hand each counter what the line brought: certain counts, the money
// frame's gate, its answer, its loss, or that it was never heard. Sizes alone store
// nothing.
TEST(JvsBoardRecords, TheReplyHookFeedsEachCounterItsEvents) {
  JvsIoClearRecords();
  JvsCoinSlot& slot = JvsGetNodeIo(1)->coins[0];
  const uint8_t subtract[] = {0x30, 0x01, 0x00, 0x02};
  const uint8_t subtractThree[] = {0x30, 0x01, 0x00, 0x03};
  const uint8_t coins[] = {0x21, 0x01};
  auto take = [](const uint8_t* command, int length, std::vector<uint8_t> reply) {
    return kJvsIoHooks.take(1, command, length, reply.data(), static_cast<int>(reply.size()));
  };
  auto mayGo = [](const uint8_t* command) { return kJvsIoHooks.mayGo(1, command, 4); };
  auto reading = [](uint16_t word) {
    return std::vector<uint8_t>{1, static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
  };
  auto count = [&](uint16_t word) { return take(coins, 2, reading(word)); };
  auto size = [&](uint16_t word) {
    const std::vector<uint8_t> reply = reading(word);
    return kJvsIoHooks.size(1, coins, 2, reply.data(), static_cast<int>(reply.size()));
  };
  EXPECT_EQ(count(10), 3);
  EXPECT_EQ(count(10), 3);
  ASSERT_EQ(slot.Word(), 10);
  EXPECT_EQ(size(50), 3);
  EXPECT_EQ(size(50), 3);
  EXPECT_EQ(slot.Word(), 10) << "sizes store nothing";

  EXPECT_FALSE(mayGo(subtract)) << "no decrement pending";
  ASSERT_EQ(slot.Request(2), 1);
  EXPECT_TRUE(mayGo(subtract));
  EXPECT_FALSE(mayGo(subtractThree)) << "not the decrement pending";
  kJvsIoHooks.lost(1, subtract, 4);
  EXPECT_TRUE(slot.InDoubt());
  EXPECT_FALSE(mayGo(subtract)) << "in doubt";
  count(8);
  EXPECT_EQ(slot.Pending(), 0);
  EXPECT_EQ(slot.Word(), 8);

  ASSERT_EQ(slot.Request(2), 1);
  EXPECT_EQ(take(subtract, 4, {2}), 1);
  EXPECT_EQ(slot.Pending(), 2) << "refused";
  EXPECT_EQ(take(subtract, 4, {1}), 1);
  EXPECT_EQ(slot.Pending(), 0);
  EXPECT_EQ(slot.Word(), 6);

  // The board keeps a decrement the game asks for until the bus is idle, and counts
  // its coins until it reads a count without them (the bus is not running here).
  KtoIoPtr board = CreateJvsIo("unused");
  // Before the first cycle's answers a counter has no reading: a count of 0 here would
  // be taken as the baseline, and the coins already on the counter booked again.
  EXPECT_EQ(board->GetCoinCount(0, 0), -1);
  EXPECT_NE(board->GetCoinStatus(0, 0), 0);
  EXPECT_EQ(board->SubtractCoins(0, 0, 2), 0);
  EXPECT_EQ(board->GetSubtractState(0, 0), 3);
  EXPECT_EQ(board->GetSubtractingCoins(0, 0), 2);
  EXPECT_EQ(board->SubtractCoins(0, 0, 1), 3) << "one decrement per counter at a time";
  EXPECT_EQ(slot.Pending(), 0);
  JvsIoClearRecords();
}

// Only an answer whose every report is 1 fits a frame. A command a node did not carry
// out answers its report byte alone, so such an answer is shorter and could be read into
// another frame's shape: a pad's report taken for a count. The money frame {30}{21 01}
// and a recount {21 01}{21 01} each refuse every answer with a report of 2, 3 or 4, and
// the recount refuses the money frame's answer (the case a line that held it back brings).
TEST(JvsBoardRecords, AnAnswerFitsOnlyWithEveryReportOne) {
  JvsIoClearRecords();
  JvsCommandQueue money{};
  money.Clear();
  const uint8_t subtract[] = {0x30, 0x01, 0x00, 0x01};
  const uint8_t coins[] = {0x21, 0x01};
  money.Append(subtract, sizeof subtract);
  money.Append(coins, sizeof coins);
  JvsCommandQueue recount{};
  recount.Clear();
  recount.Append(coins, sizeof coins);
  recount.AppendPad(coins, sizeof coins);
  struct Case {
    const char* what;
    const JvsCommandQueue* frame;
    std::vector<uint8_t> reply;  // reports first
    bool fits;
  };
  const Case cases[] = {
      {"the money frame's answer", &money, {1, 1, 0x00, 0x05}, true},
      {"the recount's answer", &recount, {1, 0x00, 0x05, 1, 0x00, 0x05}, true},
      {"the money frame's answer for the recount", &recount, {1, 1, 0x01, 0x00}, false},
      {"a decrement refused (2)", &money, {2, 1, 0x00, 0x05}, false},
      {"a decrement refused (3)", &money, {3, 1, 0x00, 0x05}, false},
      {"a decrement busy (4)", &money, {4, 1, 0x00, 0x05}, false},
      {"a count not read (2), the pad's report 1", &recount, {2, 1, 0x00, 0x05}, false},
      {"a pad busy (4) read as a count", &recount, {1, 0x00, 0x05, 4}, false},
      {"the money frame's answer held back, its count's high byte 1", &recount, {1, 1, 0x01, 0x04}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(JvsReplyFits(1, *c.frame, c.reply.data(), static_cast<int>(c.reply.size()), kJvsIoHooks), c.fits);
  }
}

// The frames of any chain are laid out so that no frame that goes out has an answer
// length that an answer of a frame of the same cycle or of the two before it (those
// whose answers may still be on the line) can have: its own, with one command cut to its
// report, or a repeat grown by one or two bytes; and so that no answer of a frame can
// have the length of a money frame of those cycles, whose lost answer may still come
// late. Only frames that went out are
// remembered: a recount that stayed home leaves its shapes free. A node that cannot be
// padded (no coin slot, no switch) and finds its length taken waits for a quiet line
// instead.
TEST(JvsBoardRecords, EveryFrameOfAChainHasAnAnswerLengthOfItsOwn) {
  const JvsNodeLayout full{2, 2, 2, 0};
  const JvsNodeLayout oneSlot{2, 2, 1, 0};
  const JvsNodeLayout coinsOnly{0, 0, 2, 0};
  const JvsNodeLayout switchesOnly{2, 2, 0, 0};
  const JvsNodeLayout withOutputs{2, 2, 2, 1};
  struct Chain {
    const char* what;
    std::vector<JvsNodeLayout> nodes;
  };
  const Chain chains[] = {
      {"one node", {full}},
      {"one node of one slot", {oneSlot}},
      {"two nodes", {full, full}},
      {"four nodes", {full, oneSlot, withOutputs, full}},
      {"four nodes of coins only", {coinsOnly, coinsOnly, coinsOnly, coinsOnly}},
      {"four nodes of switches only", {switchesOnly, switchesOnly, switchesOnly, switchesOnly}},
  };
  const uint8_t outputs[4] = {};
  using Shapes = std::vector<int>;
  auto shapesOf = [](const JvsCommandQueue& frame) {
    int out[kJvsMostShapes];
    const int n = JvsAnswerShapes(frame, out);
    return Shapes(out, out + n);
  };
  for (const Chain& chain : chains) {
    SCOPED_TRACE(chain.what);
    JvsAnswerLengths lengths;
    std::vector<Shapes> sentByCycle;   // the shapes of the answers that went out, cycle by cycle
    std::vector<Shapes> moneyByCycle;  // the lengths of the money frames among them
    int framesSent = 0;
    int waited = 0;
    for (int cycle = 0; cycle < 60; ++cycle) {
      Shapes sent;
      Shapes money;
      Shapes planned{4, 5, 6, 2};  // the board controller's query, its shapes
      for (int length : planned) lengths.Plan(length);
      for (size_t n = 0; n < chain.nodes.size(); ++n) {
        const JvsNodeLayout& layout = chain.nodes[n];
        // A decrement on every other cycle, lost (so the recount goes) on every third.
        const bool decrement = layout.coinSlots > 0 && (cycle + static_cast<int>(n)) % 2 == 0;
        const bool recount = decrement && (cycle + static_cast<int>(n)) % 3 == 0;
        JvsNodeFrames frames;
        JvsPlanNodeFrames(layout, outputs, decrement ? 0 : -1, decrement ? uint16_t{1} : uint16_t{0}, lengths, frames);
        std::vector<const JvsCommandQueue*> out{&frames.read};
        if (decrement) out.push_back(&frames.money);
        if (recount) out.push_back(&frames.recount);
        for (const JvsCommandQueue* frame : out) {
          EXPECT_LT(frame->TotalLength(), 255);
          const Shapes shapes = shapesOf(*frame);
          if (frame->quietFirst) {
            ++waited;  // it waits for a quiet line: nothing earlier is left on it
          } else {
            const int length = JvsAnswerLength(*frame);
            EXPECT_EQ(std::ranges::count(planned, length), 0) << "cycle " << cycle << ": a shape of this cycle";
            for (size_t back = 1; back <= 2 && back <= sentByCycle.size(); ++back) {
              EXPECT_EQ(std::ranges::count(sentByCycle[sentByCycle.size() - back], length), 0)
                  << "cycle " << cycle << ": length " << length << " a shape of " << back << " cycle(s) before";
            }
            for (int shape : shapes) {
              EXPECT_EQ(std::ranges::count(money, shape), 0) << "cycle " << cycle << ": a money length of this cycle";
              for (size_t back = 1; back <= 2 && back <= moneyByCycle.size(); ++back) {
                EXPECT_EQ(std::ranges::count(moneyByCycle[moneyByCycle.size() - back], shape), 0)
                    << "cycle " << cycle << ": shape " << shape << " a money length of " << back << " cycle(s) before";
              }
            }
          }
          if (frame == &frames.money) money.push_back(JvsAnswerLength(*frame));
          planned.insert(planned.end(), shapes.begin(), shapes.end());
          sent.insert(sent.end(), shapes.begin(), shapes.end());
          ++framesSent;
        }
      }
      sentByCycle.push_back(sent);
      moneyByCycle.push_back(money);
      for (int length : sent) lengths.Remember(length);
      for (int length : money) lengths.RememberMoney(length);
      for (int length : {4, 5, 6, 2}) lengths.Remember(length);
      lengths.StartCycle();
    }
    EXPECT_GT(framesSent, 60);
    EXPECT_EQ(waited, 0) << "a chain of four nodes has room for every frame";
  }

  // No pads and a taken length: the frame waits for a quiet line.
  JvsAnswerLengths lengths;
  JvsNodeFrames frames;
  const JvsNodeLayout bare{0, 0, 0, 0};
  JvsPlanNodeFrames(bare, outputs, -1, 0, lengths, frames);
  EXPECT_FALSE(frames.read.quietFirst);
  JvsPlanNodeFrames(bare, outputs, -1, 0, lengths, frames);
  EXPECT_TRUE(frames.read.quietFirst) << "its one length was planned already";
}

// A money frame the node never heard: in doubt, the recount at once shows the count at
// its base, so the decrement was not taken, and it goes out once more.
TEST_F(CabinetIoTest, ADecrementInDoubtWhoseCountStaysAtItsBaseGoesOutOnceMore) {
  ASSERT_NO_FATAL_FAILURE(Open({}));
  Command("coin 1 1 5");
  ASSERT_NO_FATAL_FAILURE(Sync());
  ASSERT_EQ(io_.GetCoinCount(0, 0), 5);
  Command("growing-retransmit 1");
  Command("lose-decrement-request 1");
  std::string log;
  plat::CaptureDebugLog(&log);
  ASSERT_EQ(io_.SubtractCoins(0, 0, 2), 1);
  NodeOneFrames();
  for (int frame = 0; frame < 4; ++frame) ASSERT_NO_FATAL_FAILURE(Frame());
  plat::CaptureDebugLog(nullptr);
  EXPECT_NE(log.find("decrement of 2 in doubt, count 5 before, 5 after"), std::string::npos) << log;
  int sent = 0;
  for (const std::string& frame : NodeOneFrames()) sent += frame.find(" 30 01 ") != std::string::npos;
  EXPECT_EQ(sent, 2);
  EXPECT_EQ(sim_.Query("coins 1 1"), 3);
  EXPECT_EQ(sim_.Query("taken 1 1"), 2);
  EXPECT_EQ(io_.IsSubtractPending(0, 0), 0);
  EXPECT_EQ(io_.GetCoinCount(0, 0), 3);
}

TEST_F(CabinetIoTest, ConfigurationValue) {
  ASSERT_NO_FATAL_FAILURE(Open({"--config", "0x01"}));
  EXPECT_EQ(io_.GetBoardConfig(), 0x01);
  Command("config 0x00");  // bit 0 clear: the 640x480 monitor
  ASSERT_NO_FATAL_FAILURE(Sync());
  EXPECT_EQ(io_.GetBoardConfig(), 0x00);
}

TEST_F(CabinetIoTest, WatchTaskRaisesTheIoErrorAfterMoreThanSixtyFailedPolls) {
  const testsupport::TempRoot root;  // the coin log, where the operator reads the cause
  ASSERT_NO_FATAL_FAILURE(Open({}));
  uint32_t errorCode = 0;
  GAME_JVSSystemCtrFactory factory(&errorCode);
  std::unique_ptr<QB_TaskNode> node(factory.Create());
  auto* task = static_cast<GAME_JVSSystemCtr*>(node.get());

  // The watch task polls the singleton: move this test's board into it.
  io_.Close();
  ASSERT_TRUE(GetCabinetIo().Open(sim_.Setting().c_str(), kBoardKindJvs));
  ASSERT_TRUE(WaitUntil([] {
    if (GetCabinetIo().IsReady()) return true;
    GetCabinetIo().Poll();
    return false;
  }));
  EXPECT_EQ(GetCabinetIo().GetBoardCount(), 1u);
  task->Execute();
  EXPECT_EQ(task->failedPolls, 0u);

  Command("drop 1");
  ASSERT_TRUE(WaitUntil([] {
    GetCabinetIo().Poll();
    return JvsGetState() == kJvsBusError;
  }));
  for (int i = 0; i < 60; ++i) task->Execute();
  EXPECT_EQ(errorCode, 0u);
  task->Execute();
  EXPECT_EQ(errorCode, 1u);
  EXPECT_EQ(task->failedPolls, 61u);
  EXPECT_EQ(task->longestRun, 61u);
  EXPECT_EQ(task->failureRuns, 1u);
  task->Execute();
  // The bus's own cause and the screen's, each once, though the watch goes on failing.
  std::ifstream in(root.path() / "D" / "coin.log", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("jvs: bus error"), std::string::npos) << log;
  const std::string screen = "cabinet: I/O ERROR: the I/O board answered no poll for 61 frames";
  const size_t at = log.find(screen);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find("cabinet: I/O ERROR", at + screen.size()), std::string::npos) << log;
  EXPECT_TRUE(GetCabinetIo().LastUpdateFailed());
  // The unit count once read stays, though the board has failed.
  EXPECT_FALSE(GetCabinetIo().IsReady());
  EXPECT_EQ(GetCabinetIo().GetBoardCount(), 1u);
  GetCabinetIo().Close();
}

TEST_F(CabinetIoTest, FeatureReportsLargerThanTheRecords) {
  // Everything here would write past a record if the sizes were taken as reported.
  const std::vector<std::string> specs = {
      "players=8,switches=16,coins=8,outputs=64",
      "players=8,switches=32,coins=255,outputs=255",
      "players=255,switches=255,coins=4,outputs=1",
  };
  for (const std::string& spec : specs) {
    SCOPED_TRACE(spec);
    io_.Close();
    JvsStop();
    sim_.Stop();
    ASSERT_NO_FATAL_FAILURE(Open({"--node", spec, "--node", spec, "--node", spec}));
    // Players beyond what the simulator's switch answer holds are refused there.
    for (int p = 1; p <= 8; ++p) sim_.Command("press 1 " + std::to_string(p) + " start");
    Command("coin 1 4 3");
    Command("coin 1 8 3");
    ASSERT_NO_FATAL_FAILURE(Sync());
    EXPECT_EQ(io_.GetBoardCount(), 3u);
    EXPECT_EQ(io_.GetCoinCount(0, 3), 3);
    EXPECT_EQ(io_.GetSwitchBytes(0, 1)[0] & 0x80, 0x80);
    uint32_t info[5];
    EXPECT_EQ(io_.GetBoard()->GetBoardInfo(2, info), 0);
    EXPECT_EQ(io_.GetBoard()->GetBoardInfo(3, info), 2);
    for (int i = 0; i < 4; ++i) io_.GetBoard()->GetAnalog(i);
    EXPECT_EQ(JvsGetState(), kJvsIdle);
  }
  const JvsNodeLayout layout = JvsLayoutOf(*JvsGetNodeInfo(1));
  EXPECT_LE(layout.players * layout.bytesPerPlayer, 16);
  EXPECT_LE(layout.coinSlots, 4);
  EXPECT_LE(layout.outputBytes, 4);
}

TEST_F(CabinetIoTest, ScriptDrivesTheSimulator) {
  const std::string script = (dir_.path() / "demo.txt").string();
  {
    std::FILE* file = std::fopen(script.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(
        "# insert a coin once the game reads the switches, then press start\n"
        "wait-cycles 3\ncoin 1 1 2\nsleep 10\npress 1 1 start\n",
        file);
    std::fclose(file);
  }
  ASSERT_NO_FATAL_FAILURE(Open({"--script", script}));
  EXPECT_TRUE(WaitUntil([&] {
    Frame();
    const uint8_t* p1 = io_.GetSwitchBytes(0, 1);
    return io_.GetCoinCount(0, 0) == 2 && p1 != nullptr && (p1[0] & 0x80) != 0;
  }));
}

// A second board is refused while the first runs the bus, and the first board's
// records and pending coin decrement stay as they were: the decrement is carried out
// once, and the readings go on.
TEST_F(CabinetIoTest, ASecondBoardLeavesTheRunningBoardAlone) {
  ASSERT_NO_FATAL_FAILURE(Open({}));
  Command("coin 1 1 5");
  Command("press 1 1 start");
  ASSERT_NO_FATAL_FAILURE(Sync());
  ASSERT_EQ(io_.SubtractCoins(0, 0, 2), 1);

  CabinetIo other;
  EXPECT_FALSE(other.Open(sim_.Setting().c_str(), kBoardKindJvs));            // one bus per program
  EXPECT_TRUE(io_.Open(CreateJvsIo(sim_.Setting().c_str()), kBoardKindJvs));  // already open
  EXPECT_EQ(io_.GetBoard()->GetSubtractState(0, 0), 3) << "the decrement is still pending";
  EXPECT_EQ(JvsIoCopiedNodeCount(), 1);
  EXPECT_TRUE(io_.IsReady());

  ASSERT_NO_FATAL_FAILURE(Sync());
  ASSERT_NO_FATAL_FAILURE(Sync());
  EXPECT_EQ(io_.IsSubtractPending(0, 0), 0);
  EXPECT_EQ(sim_.Query("coins 1 1"), 3);
  EXPECT_EQ(io_.GetCoinCount(0, 0), 3);
  EXPECT_EQ(io_.GetSwitchBytes(0, 1)[0], 0x80);
  EXPECT_EQ(JvsGetState(), kJvsIdle);
}

TEST_F(CabinetIoTest, ClosedFacadeAndRefusedOpens) {
  EXPECT_FALSE(io_.IsReady());
  EXPECT_EQ(io_.GetBoardCount(), 0u);
  EXPECT_EQ(io_.GetSwitchCount(1), 0);
  EXPECT_EQ(io_.GetCoinSlotCount(1), 0);
  EXPECT_EQ(io_.GetSwitchBytes(0, 0), nullptr);
  EXPECT_EQ(io_.GetBoardConfig(), -1);
  EXPECT_FALSE(io_.Poll());
  EXPECT_FALSE(io_.Open("pty:/nonexistent/jvs", kBoardKindJvs));
  EXPECT_FALSE(io_.Open("COM2", kBoardKindFastIo));
  EXPECT_FALSE(io_.Open("COM2", 7));
  EXPECT_FALSE(io_.IsOpen());
  EXPECT_TRUE(io_.Close());
}

// The JVS board's card reader with nobody serving its pipe: an operation ends with a
// communication failure once its start delay is over; indexes other than 0 and 1 are
// refused.
TEST_F(CabinetIoTest, CardOperationsWithoutTheCardPeer) {
  testsupport::ScopedEnv runDir("QUILLON_RUN_DIR", (dir_.path() / "run").string());
  ASSERT_NO_FATAL_FAILURE(Open({}));
  IKtoIO* board = io_.GetBoard();
  uint32_t out[4];
  EXPECT_EQ(board->CardCancel(0), 4);
  EXPECT_EQ(board->CardGetDetectResult(0, out), 4);
  EXPECT_TRUE(io_.CardStartDetect(0));
  EXPECT_EQ(board->GetReaderBusy(0), 1);
  EXPECT_TRUE(WaitUntil([&] {
    Frame();
    return board->GetReaderBusy(0) == 0;
  }));
  EXPECT_EQ(board->GetReaderResult(0), 1);
  EXPECT_FALSE(io_.CardOpSucceeded(0));
  EXPECT_FALSE(io_.CardGetDetectResult(0));
  EXPECT_EQ(board->CardStartDetect(2, 100), 4);
  EXPECT_EQ(board->GetReaderBusy(-1), 4);
  EXPECT_FALSE(io_.CardStartDetect(2));
  EXPECT_EQ(io_.CardIdBuffer(2), nullptr);
}

}  // namespace

namespace {

int DecrementFrames(const std::vector<std::string>& frames) {
  return static_cast<int>(
      std::ranges::count_if(frames, [](const std::string& f) { return f.find(" 30 01 ") != std::string::npos; }));
}

}  // namespace

// A money frame goes out once and gets one read window: a lost answer costs no second
// transmission, only a repeat request, whose answer, of the frame's shape, settles each
// decrement at once (taken, and exactly once).
TEST_F(CabinetIoTest, AMoneyFrameWhoseAnswerIsLostIsNeverSentAgainAndItsRepeatSettlesIt) {
  ASSERT_NO_FATAL_FAILURE(Open({}));
  Command("coin 1 1 6");
  ASSERT_NO_FATAL_FAILURE(Sync());
  ASSERT_EQ(io_.GetCoinCount(0, 0), 6);
  NodeOneFrames();
  for (int decrement = 0; decrement < 3; ++decrement) {
    SCOPED_TRACE(decrement);
    Command("lose-decrement-reply 1");
    ASSERT_EQ(io_.SubtractCoins(0, 0, 2), 1);
    for (int frame = 0; frame < 10 && io_.IsSubtractPending(0, 0) != 0; ++frame) ASSERT_NO_FATAL_FAILURE(Frame());
    ASSERT_NO_FATAL_FAILURE(Sync());
  }
  EXPECT_EQ(sim_.Query("retransmits"), 3);
  EXPECT_EQ(DecrementFrames(NodeOneFrames()), 3);
  EXPECT_EQ(sim_.Query("taken 1 1"), 6);
  EXPECT_EQ(io_.GetCoinCount(0, 0), 0);
  EXPECT_FALSE(JvsGetNodeIo(1)->coins[0].InDoubt());
}

// Nothing waits before a money frame but the bytes already on the line: a node that
// may take long to answer does not hold up the cycle that carries a decrement.
TEST_F(CabinetIoTest, AMoneyFrameDoesNotWaitForTheLongestAnswerTime) {
  JvsWaits waits = cabtest::FastWaits();
  waits.answerMs = 3000;
  ASSERT_NO_FATAL_FAILURE(Open({}, waits));
  Command("coin 1 1 2");
  ASSERT_NO_FATAL_FAILURE(Sync());
  ASSERT_EQ(io_.SubtractCoins(0, 0, 2), 1);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(Frame());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(sim_.Query("taken 1 1"), 2);
  EXPECT_LT(took, std::chrono::milliseconds(1500)) << "the money cycle waited for the answer time";
}

// A board whose answers stop fitting (a byte too long, for 8 s) is as good as silent:
// the bus goes into its error, saying it answered wrongly, within about a second.
TEST_F(CabinetIoTest, AnswersThatKeepNotFittingEndInTheBusError) {
  ASSERT_NO_FATAL_FAILURE(Open({}));
  std::string log;
  plat::CaptureDebugLog(&log);
  Command("long-answer 1 10000");
  const auto start = std::chrono::steady_clock::now();
  io_.Poll();
  ASSERT_TRUE(cabtest::WaitUntil([] { return JvsGetState() < 0; }));
  const auto took = std::chrono::steady_clock::now() - start;
  plat::CaptureDebugLog(nullptr);
  EXPECT_EQ(JvsGetState(), kJvsBusError);
  EXPECT_NE(log.find("answered wrongly: 6 answers that fit none of its commands"), std::string::npos) << log;
  EXPECT_LT(took, std::chrono::seconds(10));
}
