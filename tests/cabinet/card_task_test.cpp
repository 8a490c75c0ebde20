// The card-reader task over whole frames (the board watch's poll, then the card
// tasks, as the root task list orders them): a card read to its 16 bytes through the
// card peer on the JVS board and through reader nodes on the driver board, a start
// while reading, the restart after 600 frames without a card, a stop asked while the
// reader is busy, and a one-unit cabinet whose two tasks share reader 0.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cabinet/cabinet_io.h"
#include "cabinet/card_task.h"
#include "cabinet/jvs_host.h"
#include "cabinet/kto_io_fastio.h"
#include "cabinet/rfid_reader.h"
#include "tests/cabinet/sim_fixture.h"
#include "tests/support/cabinet_peers.h"

namespace {

uint32_t ZeroTick() { return 0; }  // every software start waits 10 polls
uint32_t g_timer = 0;
uint32_t TestTimer() { return g_timer; }

const char kIdHex[] = "0102030405060708";
const char kCardNumber[] = "CARD000000000042";

std::string Text(const uint8_t* bytes, size_t count) {
  return std::string(reinterpret_cast<const char*>(bytes), count);
}

class CardTaskTest : public cabtest::SimTest {
 protected:
  void SetUp() override {
    for (int player = 0; player < 2; ++player) {
      tasks_[player].player = player;
      tasks_[player].unit = player;
    }
  }
  void TearDown() override {
    GetCabinetIo().Close();
    SimTest::TearDown();
  }

  void StartPeer() { ASSERT_TRUE(peer_.Start(CARD_PEER_BINARY, dir_.path() / "run")); }
  void Command(const std::string& line) { ASSERT_EQ(sim_.Command(line), "ok") << line; }
  // The facade on a board, through the start-up's ready wait.
  void OpenFacade(const std::string& port, KtoIoPtr board, int kind) {
    CabinetIo& io = GetCabinetIo();
    ASSERT_TRUE(board ? io.Open(std::move(board), kind) : io.Open(port.c_str(), kind)) << FastIoLastError();
    ASSERT_TRUE(cabtest::WaitUntil([&] {
      if (io.IsReady()) return true;
      io.Poll();
      return false;
    }));
  }
  // The JVS board on the simulator; its software reader reaches the peer.
  void OpenJvsBoard() {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    JvsSetWaits(cabtest::FastWaits());
    ASSERT_NO_FATAL_FAILURE(OpenFacade(sim_.Setting(), nullptr, kBoardKindJvs));
  }
  // The driver board with reader nodes on the simulator.
  void OpenDriverBoard(int readers) {
    std::vector<std::string> args;
    for (int i = 0; i < readers; ++i) args.insert(args.end(), {"--node", "kind=reader"});
    ASSERT_NO_FATAL_FAILURE(StartSim(args));
    JvsSetWaits(cabtest::FastWaits());
    ASSERT_TRUE(driver_.Install(dir_.path(), FAKE_CABIO_LIBRARY));
    ASSERT_NO_FATAL_FAILURE(OpenFacade(sim_.Setting(), nullptr, kBoardKindFastIo));
  }
  // The driver board without a chain and with the software reader: frames need no bus.
  void OpenDriverBoardOnThePeer() {
    ASSERT_TRUE(driver_.Install(dir_.path(), FAKE_CABIO_LIBRARY));
    ASSERT_NO_FATAL_FAILURE(
        OpenFacade("COM2", CreateFastIo("COM2", kFastIoNoChain | kFastIoSoftwareReader), kBoardKindFastIo));
  }

  // One frame: the board watch's poll (and the bus cycle it starts), then the tasks.
  void Frame() {
    GetCabinetIo().Poll();
    const int bus = JvsWaitCycleDone(15000);
    ASSERT_TRUE(bus != kJvsSendRequested && bus != kJvsExchanging);
    for (GAMEKtoIO_CCardTask& task : tasks_) task.Execute();
  }
  // Frames until the condition holds; the frames it took, or -1 past the bound.
  int FramesUntil(const std::function<bool()>& condition, int bound = 2000) {
    for (int frame = 1; frame <= bound; ++frame) {
      Frame();
      if (condition()) return frame;
    }
    return -1;
  }

  cabtest::ScopedCardClocks clocks_{{ZeroTick, TestTimer}};
  testsupport::PatientCardExchange patient_;
  testsupport::CardPeer peer_;
  testsupport::FakeDriver driver_;
  GAMEKtoIO_CCardTask tasks_[2];
};

TEST_F(CardTaskTest, ReadsACardThroughThePeerOnTheJvsBoard) {
  ASSERT_NO_FATAL_FAILURE(StartPeer());
  ASSERT_TRUE(peer_.Command(std::string("card 0 ") + kIdHex + " " + kCardNumber));
  ASSERT_NO_FATAL_FAILURE(OpenJvsBoard());
  GAMEKtoIO_CCardTask& task = tasks_[0];
  ASSERT_TRUE(task.StartRead());
  EXPECT_FALSE(task.StartRead()) << "already started";
  EXPECT_GT(FramesUntil([&] { return task.state == GAMEKtoIO_CCardTask::kReading; }), 0);
  EXPECT_FALSE(task.StartRead()) << "reading";
  EXPECT_EQ(task.state, GAMEKtoIO_CCardTask::kReading);
  EXPECT_GT(FramesUntil([&] { return task.IsReadDone(); }), 0);
  EXPECT_EQ(Text(task.cardId, 8), std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  EXPECT_EQ(Text(task.cardData, 16), kCardNumber);
  EXPECT_EQ(tasks_[1].state, GAMEKtoIO_CCardTask::kIdle);
  // Done: it may start again; ClearCardData forgets the card.
  task.ClearCardData();
  EXPECT_EQ(Text(task.cardData, 16), std::string(16, '\0'));
  EXPECT_TRUE(task.StartRead());
}

TEST_F(CardTaskTest, ReadsACardOnReaderNodesOfTheDriverBoard) {
  ASSERT_NO_FATAL_FAILURE(OpenDriverBoard(2));
  Command("card 2 " + std::string(kCardNumber));  // player 1's reader (index 0)
  Command("card 1 PLAYER2CARD00000");             // player 2's (index 1)
  ASSERT_TRUE(tasks_[0].StartRead());
  ASSERT_TRUE(tasks_[1].StartRead());
  EXPECT_GT(FramesUntil([&] { return tasks_[0].IsReadDone() && tasks_[1].IsReadDone(); }), 0);
  EXPECT_EQ(Text(tasks_[0].cardId, 8), std::string(kCardNumber, 8));
  EXPECT_EQ(Text(tasks_[0].cardData, 16), kCardNumber);
  EXPECT_EQ(Text(tasks_[1].cardData, 16), "PLAYER2CARD00000");
}

// A one-unit cabinet gives both players' tasks reader index 0: both read the card there.
TEST_F(CardTaskTest, OneUnitBothTasksReadOnIndexZero) {
  ASSERT_NO_FATAL_FAILURE(OpenDriverBoard(1));
  Command("card 1 " + std::string(kCardNumber));
  tasks_[1].unit = 0;
  ASSERT_TRUE(tasks_[0].StartRead());
  ASSERT_TRUE(tasks_[1].StartRead());
  EXPECT_GT(FramesUntil([&] { return tasks_[0].IsReadDone() && tasks_[1].IsReadDone(); }), 0);
  EXPECT_EQ(Text(tasks_[0].cardData, 16), kCardNumber);
  EXPECT_EQ(Text(tasks_[1].cardData, 16), kCardNumber);
}

// Without a card the detect still succeeds (present 0); the read is then keyed with the
// identification of the reader's previous detect, which the peer serves no card for,
// and after more than 600 frames without progress the sequence starts over.
TEST_F(CardTaskTest, NoCardStartsOverAfter600Frames) {
  ASSERT_NO_FATAL_FAILURE(StartPeer());
  ASSERT_TRUE(peer_.Command(std::string("card 0 ") + kIdHex + " " + kCardNumber));
  ASSERT_NO_FATAL_FAILURE(OpenDriverBoardOnThePeer());
  GAMEKtoIO_CCardTask& task = tasks_[0];
  ASSERT_TRUE(task.StartRead());
  ASSERT_GT(FramesUntil([&] { return task.IsReadDone(); }), 0);

  ASSERT_TRUE(peer_.Command("none 0"));
  ASSERT_TRUE(task.StartRead());
  ASSERT_GT(FramesUntil([&] { return task.step == GAMEKtoIO_CCardTask::kTakeData; }), 0);
  const int waited = FramesUntil([&] { return task.state == GAMEKtoIO_CCardTask::kRetry; });
  EXPECT_EQ(waited, 601) << "more than 600 frames without progress";
  EXPECT_FALSE(task.IsReadDone());
  Frame();
  EXPECT_EQ(task.state, GAMEKtoIO_CCardTask::kStart);
  Frame();
  EXPECT_EQ(task.state, GAMEKtoIO_CCardTask::kReading);
  EXPECT_EQ(task.step, GAMEKtoIO_CCardTask::kStartDetect);
  EXPECT_EQ(peer_.Count(std::string("request read 0 ") + kIdHex), 2) << "the second keyed with the first card";
  EXPECT_EQ(peer_.Count("request detect 0"), 2);
}

// A stop while the reader is busy: the finish is refused (pending) and asked again each
// frame until the operation has ended.
TEST_F(CardTaskTest, AStopIsRetriedWhileTheReaderIsBusy) {
  ASSERT_NO_FATAL_FAILURE(StartPeer());
  ASSERT_TRUE(peer_.Command("none 0"));
  ASSERT_NO_FATAL_FAILURE(OpenDriverBoardOnThePeer());
  GAMEKtoIO_CCardTask& task = tasks_[0];
  ASSERT_TRUE(task.StartRead());
  ASSERT_GT(FramesUntil([&] { return task.step == GAMEKtoIO_CCardTask::kTakeId; }), 0);
  task.RequestStop();
  EXPECT_FALSE(task.StartRead()) << "stopping";
  ASSERT_NE(GetCabinetIo().GetBoard()->GetReaderBusy(0), 0);
  const int frames = FramesUntil([&] { return task.state == GAMEKtoIO_CCardTask::kIdle; });
  EXPECT_GT(frames, 5) << "the detect waits out its start delay first";
  EXPECT_EQ(GetCabinetIo().GetBoard()->GetReaderBusy(0), 0);
  EXPECT_EQ(task.step, GAMEKtoIO_CCardTask::kStartDetect);
  EXPECT_EQ(task.wait, 0);
}

TEST(CardTask, DisabledAndIdleTasksDoNothing) {
  GAMEKtoIO_CCardTask task;
  task.Disable();
  ASSERT_TRUE(task.StartRead());
  task.Execute();
  EXPECT_EQ(task.state, GAMEKtoIO_CCardTask::kStart) << "disabled: never runs";
  GAMEKtoIO_CCardTask idle;
  idle.Execute();
  EXPECT_EQ(idle.state, GAMEKtoIO_CCardTask::kIdle);
  // The wait counts one frame at a time; above 600 the sequence starts over.
  idle.state = GAMEKtoIO_CCardTask::kReading;
  for (int i = 0; i < 600; ++i) idle.CountWait();
  EXPECT_EQ(idle.state, GAMEKtoIO_CCardTask::kReading);
  idle.CountWait();
  EXPECT_EQ(idle.state, GAMEKtoIO_CCardTask::kRetry);
}

}  // namespace
