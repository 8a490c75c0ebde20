// The JVS board and the cabinet I/O facade against the board simulator: switch rows
// and words, coin counters and decrements, the configuration value, the board value,
// the watch task, and feature reports larger than the records.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cabinet/cabinet_io.h"
#include "cabinet/jvs_host.h"
#include "cabinet/kto_io_jvs.h"
#include "tests/cabinet/sim_fixture.h"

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
// the output bytes} after the switch read (20 outputs take 3 bytes, all 0 on this
// board); a node without outputs gets no output command at all.
TEST_F(CabinetIoTest, TheCycleCarriesOutputsOnlyToANodeThatHasThem) {
  struct Case {
    const char* node;
    bool outputs;
  };
  const Case cases[] = {{"players=2,switches=13,coins=2,outputs=20", true}, {"players=2,switches=13,coins=2", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    ASSERT_NO_FATAL_FAILURE(Open({"--node", c.node}));
    NodeOneFrames();
    ASSERT_NO_FATAL_FAILURE(Frame());
    const std::vector<std::string> frames = NodeOneFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].find(" 20 02 02 32 03 00 00 00 ") != std::string::npos, c.outputs) << frames[0];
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
      EXPECT_EQ(sim_.Query("coins 1 1"), 3) << "the node took the decrement";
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

// The board's coin decrement bookkeeping, fed by hand as the bus would feed it. An
// acknowledgement is taken only from an answer that certainly belongs to its frame;
// a decrement whose fate is unknown is in doubt, and the first certain count after its
// frame settles it once the next certain count repeats it: below the count
// of the last certain answer before the frame (the base) it was taken, else not taken
// and it goes out again.
TEST(JvsBoardRecords, DecrementsOfUnknownFateAreSettledByTheCount) {
  JvsIoClearRecords();
  KtoIoPtr board = CreateJvsIo("unused");
  JvsNodeIo& io = *JvsGetNodeIo(1);
  const uint8_t subtract[] = {0x30, 0x01, 0x00, 0x02};
  const uint8_t coins[] = {0x21, 0x01};
  auto hook = [](const uint8_t* command, int length, std::vector<uint8_t> reply, JvsReplyPass pass) {
    return JvsIoReplyHook(1, command, length, reply.empty() ? nullptr : reply.data(), static_cast<int>(reply.size()),
                          pass);
  };
  auto count = [&](uint16_t word, JvsReplyPass pass = kJvsReplyCertain) {
    hook(coins, 2, {1, static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)}, pass);
  };
  count(10);
  count(10);
  ASSERT_EQ(io.coins[0], 10);
  ASSERT_EQ(board->SubtractCoins(0, 0, 2), 0);
  struct Step {
    const char* name;
    const uint8_t* command;
    std::vector<uint8_t> reply;  // report byte first
    JvsReplyPass pass;
    int pending;  // afterwards
    bool inDoubt;
  };
  const Step steps[] = {
      {"the node never heard the frame: still pending, not in doubt", subtract, {}, kJvsReplyNotHeard, 2, false},
      {"an acknowledgement that may be the previous answer", subtract, {1}, kJvsReplyUnsure, 2, true},
      {"the first count after the frame waits for the next", coins, {1, 0x00, 0x0A}, kJvsReplyCertain, 2, true},
      {"another one shows it stale: this one waits instead", coins, {1, 0x00, 0x09}, kJvsReplyCertain, 2, true},
      {"a busy counter settles nothing", coins, {1, 0xC0, 0x08}, kJvsReplyCertain, 2, true},
      {"nor does a count that may be the previous answer", coins, {1, 0x00, 0x05}, kJvsReplyUnsure, 2, true},
      {"repeated, below the base: taken", coins, {1, 0x00, 0x09}, kJvsReplyCertain, 0, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    hook(step.command, step.command == subtract ? 4 : 2, step.reply, step.pass);
    EXPECT_EQ(io.pendingDecrement[0].load(), step.pending);
    EXPECT_EQ(io.inDoubt[0], step.inDoubt);
  }
  EXPECT_EQ(io.coins[0], 8) << "the base less the decrement; the coin counted meanwhile waits";
  count(9);
  EXPECT_EQ(io.coins[0], 9);

  // At or above the base: not taken, pending again, and the rise is a coin.
  ASSERT_EQ(io.pendingDecrement[0].exchange(1), 0);
  hook(subtract, 4, {}, kJvsReplyLost);
  EXPECT_TRUE(io.inDoubt[0]);
  count(10);
  count(10);
  EXPECT_FALSE(io.inDoubt[0]);
  EXPECT_EQ(io.pendingDecrement[0].load(), 1);
  EXPECT_EQ(io.coins[0], 10);
  io.pendingDecrement[0].store(0);

  // Counts: a change is believed only when the next certain count bears it out (a rise
  // by a count at least as high, a fall by a lower one), except a rise of what a node
  // counts in one cycle while no decrement went out for a second.
  struct Count {
    const char* name;
    uint16_t word;
    uint16_t believed;
  };
  const Count afterDecrement[] = {
      {"one coin", 11, 10},
      {"borne out", 11, 11},
      {"a jump of 0x100 (a misread answer)", 0x10B, 11},
      {"not borne out", 12, 11},
      {"a fall with no decrement, the rise not borne out", 3, 11},
      {"the fall not borne out", 12, 11},
      {"a real jump, the rise borne out", 40, 12},
      {"borne out", 41, 40},
      {"steady", 41, 41},
  };
  const Count noDecrement[] = {
      {"one coin", 42, 42},
      {"two more", 44, 44},
      {"a jump of 0x100 (a misread answer)", 0x12C, 44},
      {"not borne out", 45, 45},
      {"a fall with no decrement", 3, 45},
      {"not borne out", 45, 45},
      {"a real jump", 80, 45},
      {"borne out", 81, 81},
  };
  io.decrementAt[0] = std::chrono::steady_clock::now();  // a decrement just went out
  for (const Count& c : afterDecrement) {
    SCOPED_TRACE(std::string("after a decrement: ") + c.name);
    count(c.word);
    EXPECT_EQ(io.coins[0], c.believed);
  }
  io.decrementAt[0] = {};
  for (const Count& c : noDecrement) {
    SCOPED_TRACE(std::string("no decrement: ") + c.name);
    count(c.word);
    EXPECT_EQ(io.coins[0], c.believed);
  }

  // A certain answer: refused leaves it pending, acknowledged clears it. The board
  // still counts the coins until it takes the answers with the count that shows them
  // gone (the bus is not running here, so it never does).
  board = CreateJvsIo("unused");
  ASSERT_EQ(board->SubtractCoins(0, 0, 2), 0);
  EXPECT_EQ(hook(subtract, 4, {2}, kJvsReplyCertain), 1);
  EXPECT_EQ(io.pendingDecrement[0].load(), 2);
  EXPECT_EQ(hook(subtract, 4, {1}, kJvsReplyCertain), 1);
  EXPECT_EQ(io.pendingDecrement[0].load(), 0);
  EXPECT_EQ(board->GetSubtractState(0, 0), 3);
  EXPECT_EQ(board->GetSubtractingCoins(0, 0), 2);
  EXPECT_EQ(board->SubtractCoins(0, 0, 1), 3) << "one decrement per counter at a time";
  JvsIoClearRecords();
}

// A decrement in doubt goes out no more until the counts settle it. Here the node
// never got it: the count stays at its base, the doubt settles as not taken within
// three cycles, and the decrement goes out once more.
TEST_F(CabinetIoTest, ADecrementInDoubtWhoseCountStaysAtItsBaseGoesOutOnceMore) {
  ASSERT_NO_FATAL_FAILURE(Open({}));
  Command("coin 1 1 5");
  ASSERT_NO_FATAL_FAILURE(Sync());
  ASSERT_NO_FATAL_FAILURE(Frame());
  ASSERT_EQ(io_.GetCoinCount(0, 0), 5);
  ASSERT_EQ(io_.SubtractCoins(0, 0, 1), 1);
  // As the bus reports a frame whose answer was lost (the bus is idle: the test may).
  const uint8_t subtract[] = {0x30, 0x01, 0x00, 0x01};
  JvsIoReplyHook(1, subtract, 4, nullptr, 0, kJvsReplyLost);
  JvsGetNodeIo(1)->lastPass = kJvsReplyCertain;
  ASSERT_TRUE(JvsGetNodeIo(1)->inDoubt[0]);
  NodeOneFrames();
  // The cycles of the two counts go without the decrement, the third carries it.
  for (int frame = 0; frame < 2; ++frame) ASSERT_NO_FATAL_FAILURE(Frame());
  EXPECT_EQ(io_.IsSubtractPending(0, 0), 1);
  for (const std::string& frame : NodeOneFrames()) {
    EXPECT_EQ(frame.find(" 30 01 "), std::string::npos) << frame;
  }
  EXPECT_FALSE(JvsGetNodeIo(1)->inDoubt[0]);
  for (int frame = 0; frame < 4; ++frame) ASSERT_NO_FATAL_FAILURE(Frame());
  int sent = 0;
  for (const std::string& frame : NodeOneFrames()) sent += frame.find(" 30 01 ") != std::string::npos;
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(sim_.Query("coins 1 1"), 4);
  EXPECT_EQ(io_.IsSubtractPending(0, 0), 0);
  EXPECT_EQ(io_.GetCoinCount(0, 0), 4);
}

TEST_F(CabinetIoTest, ConfigurationValue) {
  ASSERT_NO_FATAL_FAILURE(Open({"--config", "0x01"}));
  EXPECT_EQ(io_.GetBoardConfig(), 0x01);
  Command("config 0x00");  // bit 0 clear: the 640x480 monitor
  ASSERT_NO_FATAL_FAILURE(Sync());
  EXPECT_EQ(io_.GetBoardConfig(), 0x00);
}

TEST_F(CabinetIoTest, WatchTaskRaisesTheIoErrorAfterMoreThanSixtyFailedPolls) {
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
