// The IC-card readers. The software reader against the card peer (a real process on
// the card reader's pipe): answers, reader faults, and a peer that is silent, closes,
// answers short or is not there. The hardware reader on card reader nodes of the
// board simulator, through the driver board: the four polls before a detect counts,
// card errors, the time-out on an injected clock, the key of a read, one node for two
// players, the light, a cancel and a failed bus. And the reply hooks on answers cut
// short or sent by a node that is no player's reader (AddressSanitizer checks every
// read against exact-size buffers).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cabinet/cabinet_io.h"
#include "cabinet/jvs_host.h"
#include "cabinet/kto_io_fastio.h"
#include "cabinet/rfid_reader.h"
#include "platform/log.h"
#include "platform/win/paths.h"
#include "platform/win/pipe/pipe.h"
#include "tests/cabinet/sim_fixture.h"
#include "tests/support/cabinet_peers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tied_spawn.h"

namespace {

uint32_t g_tick = 0;
uint32_t g_timer = 0;
uint32_t TestTick() { return g_tick; }
uint32_t TestTimer() { return g_timer; }

const uint8_t kId[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
const char kIdHex[] = "0102030405060708";
const char kCardNumber[] = "CARD000000000042";

std::string Text(const uint8_t* bytes, size_t count) {
  return std::string(reinterpret_cast<const char*>(bytes), count);
}

// ---------------------------------------------------------------------------------
// Software reader and the card peer
// ---------------------------------------------------------------------------------

class SoftwareReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { g_tick = 0; }  // a start waits 10 polls
  void StartPeer() { ASSERT_TRUE(peer_.Start(CARD_PEER_BINARY, dir_.path() / "run")); }

  // Runs the start delay (10 polls that only count down), then the poll that makes
  // the exchange; answers how long that poll took.
  std::chrono::milliseconds RunOperation(RFIDReaderSW& reader, int player, CardReaderState& state) {
    for (int i = 0; i < 10; ++i) {
      reader.Poll(player, state);
      EXPECT_NE(state.pending, kCardOpNone) << "poll " << i + 1;
    }
    const auto start = std::chrono::steady_clock::now();
    reader.Poll(player, state);
    EXPECT_EQ(state.pending, kCardOpNone);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }

  cabtest::ScopedCardClocks clocks_{{TestTick, TestTimer}};
  testsupport::PatientCardExchange patient_;
  testsupport::TempDir dir_;
  testsupport::CardPeer peer_;
};

// How long a busy machine may leave this process unscheduled: a poll that waits out
// its bound may end this much later, far short of a reader that waits without one.
constexpr long kStallMs = 5000;

TEST_F(SoftwareReaderTest, AnswersAndFaultsOfThePeer) {
  ASSERT_NO_FATAL_FAILURE(StartPeer());
  const std::string card = std::string("card 0 ") + kIdHex + " " + kCardNumber;
  const uint8_t otherKey[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  struct Case {
    const char* what;
    std::vector<std::string> commands;
    uint32_t operation;
    const uint8_t* key;  // of a read
    uint32_t result;
    bool present;   // the detect found a card: its id is stored
    bool data;      // the card number was read
    bool linkKept;  // the pipe stays connected
  };
  const Case cases[] = {
      {"no card", {"none 0"}, kCardOpDetect, nullptr, kCardOk, false, false, true},
      {"a card", {card}, kCardOpDetect, nullptr, kCardOk, true, false, true},
      {"detect-read fills id and data in one poll", {card}, kCardOpDetectRead, nullptr, kCardOk, true, true, true},
      {"the reader fails (255)", {"error 0"}, kCardOpDetect, nullptr, kCardError, false, false, true},
      {"a read of the card", {card}, kCardOpRead, kId, kCardOk, false, true, true},
      {"a read answered with status 3", {card, "read-status 0 3"}, kCardOpRead, kId, kCardError, false, false, true},
      {"a read keyed with another id", {card, "read-status 0 1"}, kCardOpRead, otherKey, kCardError, false, false, true},
      {"a silent peer", {card, "silence 0"}, kCardOpDetect, nullptr, kCardCommError, false, false, false},
      {"a peer that closes", {card, "close"}, kCardOpDetect, nullptr, kCardCommError, false, false, false},
      {"a short detect answer", {card, "short 0 5"}, kCardOpDetect, nullptr, kCardCommError, false, false, false},
      {"a short read answer", {card, "short 0 20"}, kCardOpRead, kId, kCardCommError, false, false, false},
      {"a detect answer one byte long", {card, "long 0 1"}, kCardOpDetect, nullptr, kCardCommError, false, false, false},
      {"a read answer three bytes long", {card, "long 0 3"}, kCardOpRead, kId, kCardCommError, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An answer is waited for patiently; a fault meets the cabinet's bound.
    SetCardExchangeMs(c.linkKept ? 30000 : RFIDReaderSW::kExchangeMs);
    for (const std::string& command : c.commands) ASSERT_TRUE(peer_.Command(command)) << command;
    RFIDReaderSW reader;
    ASSERT_TRUE(reader.Connect());
    CardReaderState state{};
    switch (c.operation) {
      case kCardOpDetect: ASSERT_EQ(reader.StartDetect(state, 10000), 0); break;
      case kCardOpRead: ASSERT_EQ(reader.StartRead(state, c.key, 10000), 0); break;
      default: ASSERT_EQ(reader.StartDetectRead(state, 10000), 0); break;
    }
    EXPECT_EQ(reader.StartDetect(state, 10000), 3) << "an operation is pending";
    const std::chrono::milliseconds took = RunOperation(reader, 0, state);
    if (!c.linkKept) {
      EXPECT_LT(took.count(), RFIDReaderSW::kExchangeMs + kStallMs) << "bounded";
    }
    EXPECT_EQ(state.result, c.result);
    if (c.operation != kCardOpRead) {
      EXPECT_EQ(state.detectDone, 1u);
      EXPECT_EQ(state.cardPresent, c.present ? 1u : 0u);
    }
    EXPECT_EQ(state.readDone, c.operation == kCardOpDetect ? 0u : 1u);
    EXPECT_EQ(Text(state.cardId, 8), c.present ? Text(kId, 8) : std::string(8, '\0'));
    EXPECT_EQ(Text(state.data, 16), c.data ? std::string(kCardNumber) : std::string(16, '\0'));
    EXPECT_EQ(reader.IsConnected(), c.linkKept);
    if (!c.linkKept) {
      // The link is gone for good: the next operation fails without a word on the pipe.
      const int requests = peer_.Count("request");
      ASSERT_EQ(reader.StartDetect(state, 10000), 0);
      RunOperation(reader, 0, state);
      EXPECT_EQ(state.result, kCardCommError);
      EXPECT_EQ(peer_.Count("request"), requests);
    }
  }
  // Each reader connected once.
  EXPECT_EQ(peer_.Count("connect"), static_cast<int>(std::size(cases)));
}

// Bytes on the link that no request asked for (the tail of an earlier answer that was
// too long) would be read as the start of the next answer: the link ends before the
// request goes out.
TEST_F(SoftwareReaderTest, BytesNobodyAskedForEndTheLink) {
  ASSERT_NO_FATAL_FAILURE(StartPeer());
  ASSERT_TRUE(peer_.Command(std::string("card 0 ") + kIdHex + " " + kCardNumber));
  SetCardExchangeMs(30000);
  RFIDReaderSW reader;
  ASSERT_TRUE(reader.Connect());
  CardReaderState state{};
  ASSERT_EQ(reader.StartDetect(state, 10000), 0);
  RunOperation(reader, 0, state);
  ASSERT_EQ(state.result, kCardOk);
  ASSERT_TRUE(peer_.Command("stray 4"));
  const int requests = peer_.Count("request");
  ASSERT_EQ(reader.StartRead(state, kId, 10000), 0);
  RunOperation(reader, 0, state);
  EXPECT_EQ(state.result, kCardCommError);
  EXPECT_EQ(Text(state.data, 16), std::string(16, '\0'));
  EXPECT_FALSE(reader.IsConnected());
  EXPECT_EQ(peer_.Count("request"), requests) << "the request never went out";
}

TEST_F(SoftwareReaderTest, EachPlayerHasItsReader) {
  ASSERT_NO_FATAL_FAILURE(StartPeer());
  ASSERT_TRUE(peer_.Command(std::string("card 1 ") + kIdHex + " " + kCardNumber));
  ASSERT_TRUE(peer_.Command("none 0"));
  RFIDReaderSW reader;
  ASSERT_TRUE(reader.Connect());
  CardReaderState states[2] = {};
  // The start delay follows the tick count: 10 to 69 polls.
  g_tick = 59 + 60;
  ASSERT_EQ(reader.StartDetectRead(states[1], 10000), 0);
  EXPECT_EQ(states[1].pollCounter, 69u);
  g_tick = 0;
  ASSERT_EQ(reader.StartDetect(states[0], 10000), 0);
  for (int i = 0; i < 69; ++i) reader.Poll(1, states[1]);
  EXPECT_EQ(states[1].pending, kCardOpDetectRead);
  reader.Poll(1, states[1]);
  RunOperation(reader, 0, states[0]);
  EXPECT_EQ(states[1].result, kCardOk);
  EXPECT_EQ(Text(states[1].data, 16), kCardNumber);
  EXPECT_EQ(states[0].result, kCardOk);
  EXPECT_EQ(states[0].cardPresent, 0u);
  EXPECT_EQ(peer_.Count("request detect 1"), 1);
  EXPECT_EQ(peer_.Count("request read 1 0102030405060708"), 1);
  EXPECT_EQ(peer_.Count("request detect 0"), 1);
}

// Without the peer at the board's Open every operation ends with result 1, and the
// reader never tries again, even once a peer serves the pipe.
TEST_F(SoftwareReaderTest, NoPeerAtOpenMeansNoLinkForGood) {
  testsupport::ScopedEnv runDir("QUILLON_RUN_DIR", (dir_.path() / "run").string());
  RFIDReaderSW reader;
  EXPECT_FALSE(reader.Connect());
  ASSERT_NO_FATAL_FAILURE(StartPeer());
  ASSERT_TRUE(peer_.Command(std::string("card 0 ") + kIdHex + " " + kCardNumber));
  CardReaderState state{};
  for (uint32_t operation : {kCardOpDetect, kCardOpDetectRead, kCardOpRead}) {
    SCOPED_TRACE(operation);
    if (operation == kCardOpDetect) reader.StartDetect(state, 10000);
    if (operation == kCardOpDetectRead) reader.StartDetectRead(state, 10000);
    if (operation == kCardOpRead) reader.StartRead(state, kId, 10000);
    RunOperation(reader, 0, state);
    EXPECT_EQ(state.result, kCardCommError);
  }
  EXPECT_EQ(peer_.Count("connect"), 0);
}

// A server that runs as another user is not the card reader: the link is refused.
TEST_F(SoftwareReaderTest, AServerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  testsupport::ScopedEnv runDir("QUILLON_RUN_DIR", (dir_.path() / "run").string());
  std::string reason;
  ASSERT_EQ(plat::EnsureRunDir(&reason), 0) << reason;
  std::filesystem::path path;
  ASSERT_EQ(plat::pipe::PipeSocketPath(RFIDReaderSW::kPipeName, &path), plat::pipe::kErrorSuccess);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    // Only what is safe after a fork: become another user, tie its life to the test's
    // (after the change of user, which would undo the tie), listen, say so, wait.
    const char one = 1;
    if (::setgid(65534) != 0 || ::setuid(65534) != 0 || !testsupport::DieWithParent(parent) || ::listen(fd, 4) != 0 ||
        ::write(ready[1], &one, 1) != 1) {
      ::_exit(1);
    }
    ::pause();
    ::_exit(0);
  }
  ::close(fd);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  RFIDReaderSW reader;
  EXPECT_FALSE(reader.Connect());
  EXPECT_FALSE(reader.IsConnected());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

// ---------------------------------------------------------------------------------
// Hardware reader on reader nodes, through the driver board
// ---------------------------------------------------------------------------------

class HardwareReaderTest : public cabtest::BoardSimTest {
 protected:
  void SetUp() override { g_timer = 5000; }
  void OpenReaders(int nodes) {
    std::vector<std::string> args;
    for (int i = 0; i < nodes; ++i) args.insert(args.end(), {"--node", "kind=reader"});
    ASSERT_NO_FATAL_FAILURE(Open(args, cabtest::FastWaits(), kBoardKindFastIo));
  }
  cabtest::ScopedCardClocks clocks_{{TestTick, TestTimer}};
  IKtoIO& Board() { return *io_.GetBoard(); }
  RFIDReaderHW& Reader() { return *static_cast<RFIDReaderHW*>(static_cast<KtoIO_FastIO&>(Board()).Reader()); }
  // Frames until the player's operation ends (at most `bound`); the frames it took.
  int FramesUntilDone(int player, int bound = 100) {
    for (int frame = 1; frame <= bound; ++frame) {
      Frame();
      if (Board().GetReaderBusy(player) == 0) return frame;
    }
    return -1;
  }
};

TEST_F(HardwareReaderTest, ACardIsSeenAfterFourPollsAndReadWithItsId) {
  ASSERT_NO_FATAL_FAILURE(OpenReaders(1));
  Command(std::string("card 1 ") + kCardNumber);
  ASSERT_TRUE(io_.CardStartDetect(0));
  EXPECT_EQ(FramesUntilDone(0), 5) << "decided at the fifth poll";
  ASSERT_TRUE(io_.CardGetDetectResult(0));
  EXPECT_EQ(Text(io_.CardIdBuffer(0), 8), std::string(kCardNumber, 8));
  EXPECT_EQ(io_.CardIdBuffer(0)[8], 1) << "present";
  // The read is keyed with the identification the detect gave, and done at the next poll.
  ASSERT_TRUE(io_.CardStartRead(0));
  EXPECT_EQ(FramesUntilDone(0), 1);
  ASSERT_TRUE(io_.CardGetReadResult(0));
  EXPECT_EQ(Text(io_.CardDataBuffer(0), 16), kCardNumber);
  // A read leaves the detect's result standing.
  ASSERT_TRUE(io_.CardGetDetectResult(0));
  EXPECT_EQ(Text(io_.CardIdBuffer(0), 8), std::string(kCardNumber, 8));
  // A detect-read gives both.
  ASSERT_EQ(Board().CardStartDetectRead(0, 10000), 0);
  EXPECT_EQ(FramesUntilDone(0), 5);
  EXPECT_EQ(Board().GetReaderResult(0), 0);
  uint32_t data[4];
  ASSERT_EQ(Board().CardGetReadResult(0, data), 0);
  EXPECT_EQ(Text(reinterpret_cast<uint8_t*>(data), 16), kCardNumber);
}

TEST_F(HardwareReaderTest, Outcomes) {
  ASSERT_NO_FATAL_FAILURE(OpenReaders(1));
  const uint8_t otherKey[8] = {'N', 'O', 'T', 'M', 'I', 'N', 'E', '!'};
  // No card: decided only when more than the time-out has passed since the start.
  Command("card-remove 1");
  ASSERT_EQ(Board().CardStartDetect(0, 10000), 0);
  for (int i = 0; i < 10; ++i) Frame();
  g_timer += 10000;
  Frame();
  EXPECT_EQ(Board().GetReaderBusy(0), 1) << "exactly the time-out: still waiting";
  g_timer += 1;
  Frame();
  EXPECT_EQ(Board().GetReaderBusy(0), 0);
  EXPECT_EQ(Board().GetReaderResult(0), 3) << "no card";
  EXPECT_FALSE(io_.CardOpSucceeded(0));

  // The reader cannot read the card: result 2.
  Command(std::string("card 1 ") + kCardNumber);
  Command("card-fail 1");
  ASSERT_EQ(Board().CardStartDetect(0, 10000), 0);
  EXPECT_EQ(FramesUntilDone(0), 5);
  EXPECT_EQ(Board().GetReaderResult(0), 2) << "the reader cannot read it";

  // A read keyed with another card's id: result 3, no data.
  Command(std::string("card 1 ") + kCardNumber);
  ASSERT_EQ(Board().CardStartDetect(0, 10000), 0);
  EXPECT_EQ(FramesUntilDone(0), 5);
  ASSERT_EQ(Board().CardStartRead(0, otherKey, 10000), 0);
  EXPECT_EQ(FramesUntilDone(0), 1);
  EXPECT_EQ(Board().GetReaderResult(0), 3) << "not the card the detect found";
  uint32_t data[4];
  EXPECT_EQ(Board().CardGetReadResult(0, data), 4) << "no read done";

  // A cancel ends what is pending with result 4; with nothing pending it answers 4.
  ASSERT_EQ(Board().CardStartDetect(0, 10000), 0);
  EXPECT_EQ(Board().CardFinish(0), 3) << "pending";
  EXPECT_EQ(Board().CardCancel(0), 0);
  EXPECT_EQ(Board().GetReaderBusy(0), 0);
  EXPECT_EQ(Board().GetReaderResult(0), 4) << "cancelled";
  EXPECT_EQ(Board().CardCancel(0), 4);
  EXPECT_EQ(Board().CardFinish(0), 0);
}

TEST_F(HardwareReaderTest, TheLightShowsAPendingOperation) {
  ASSERT_NO_FATAL_FAILURE(OpenReaders(1));
  Frame();
  EXPECT_EQ(sim_.Query("light 1"), 0x80);
  ASSERT_EQ(Board().CardStartDetect(0, 10000), 0);
  std::vector<long> lights;
  for (int i = 0; i < 6; ++i) {
    Frame();
    lights.push_back(sim_.Query("light 1"));
  }
  // Polls 1 to 4 ask before the detect can count: still idle; then busy.
  EXPECT_EQ(lights, (std::vector<long>{0x80, 0x80, 0x80, 0x80, 0xC0, 0xC0}));
  EXPECT_EQ(Reader().Record(0).light, 0xC0u);
  Board().CardCancel(0);
  Frame();
  EXPECT_EQ(sim_.Query("light 1"), 0x80);
}

TEST_F(HardwareReaderTest, TwoNodesServeTwoPlayersAndOneNodeOne) {
  ASSERT_NO_FATAL_FAILURE(OpenReaders(2));
  // Player p's reader is node (nodes - p): player 0 on node 2, player 1 on node 1.
  Command("card 2 PLAYER0CARD00000");
  Command("card 1 PLAYER1CARD00000");
  ASSERT_EQ(Board().CardStartDetectRead(0, 10000), 0);
  ASSERT_EQ(Board().CardStartDetectRead(1, 10000), 0);
  for (int i = 0; i < 5; ++i) Frame();
  uint32_t data[4];
  ASSERT_EQ(Board().CardGetReadResult(0, data), 0);
  EXPECT_EQ(Text(reinterpret_cast<uint8_t*>(data), 16), "PLAYER0CARD00000");
  ASSERT_EQ(Board().CardGetReadResult(1, data), 0);
  EXPECT_EQ(Text(reinterpret_cast<uint8_t*>(data), 16), "PLAYER1CARD00000");
}

TEST_F(HardwareReaderTest, OneNodeHasNoReaderForPlayerOne) {
  ASSERT_NO_FATAL_FAILURE(OpenReaders(1));
  EXPECT_EQ(Reader().NodeOf(0), 1);
  EXPECT_EQ(Reader().NodeOf(1), 0);
  Command(std::string("card 1 ") + kCardNumber);
  ASSERT_EQ(Board().CardStartDetect(1, 10000), 0);
  sim_.TakeFrames();
  for (int i = 0; i < 8; ++i) Frame();
  // Node 1 is asked for player 0 alone, once a frame; nothing is queued for player 1.
  const std::vector<std::string> frames = sim_.TakeFrames();
  EXPECT_EQ(std::ranges::count_if(frames, [](const std::string& f) { return f.rfind("E0 01 ", 0) == 0; }), 8);
  EXPECT_TRUE(std::ranges::all_of(
      frames, [](const std::string& f) { return f.rfind("E0 00 ", 0) == 0 || f.rfind("E0 01 ", 0) == 0; }));
  EXPECT_EQ(Board().GetReaderBusy(1), 1) << "no node to answer it";
  EXPECT_EQ(Board().CardCancel(1), 0);
}

// A bus that fails ends what is pending with result 1, and later starts fail at once
// with result 1 (detect done) instead of being refused as busy for good.
TEST_F(HardwareReaderTest, AFailedBusEndsPendingOperations) {
  ASSERT_NO_FATAL_FAILURE(OpenReaders(1));
  ASSERT_EQ(Board().CardStartDetectRead(0, 10000), 0);
  Frame();
  Command("drop 1");
  ASSERT_TRUE(cabtest::WaitUntil([&] {
    io_.Poll();
    return JvsGetState() == kJvsBusError;
  }));
  io_.Poll();
  EXPECT_EQ(Board().GetReaderBusy(0), 0);
  EXPECT_EQ(Board().GetReaderResult(0), kCardCommError);
  EXPECT_EQ(Board().CardFinish(0), 0);
  ASSERT_EQ(Board().CardStartDetect(0, 10000), 0);
  EXPECT_EQ(Board().GetReaderBusy(0), 0);
  EXPECT_EQ(Board().GetReaderResult(0), kCardCommError);
  uint32_t out[4];
  EXPECT_EQ(Board().CardGetDetectResult(0, out), 0) << "detect done";
  EXPECT_FALSE(io_.CardOpSucceeded(0));
}

// After one player's card was read, another card lies on the reader and its answers
// do not come through whole: the card answer cut, answers not carried out, frames or
// replies lost, replies late. The old card's answer is still in the record from the
// earlier exchange; the reader never hands it out as the new card's, and never takes a
// card answer that did not arrive whole beside the status that reports the card. (An
// answer cut by exactly the bytes that follow it cannot be told from a whole one: JVS
// answers carry no lengths of their own.)
TEST_F(HardwareReaderTest, AnAnswerThatDidNotComeWholeNeverGivesAnotherCard) {
  ASSERT_NO_FATAL_FAILURE(OpenReaders(1));
  const std::string first = kCardNumber;
  const std::string second = "NEXTCARD00000077";
  struct Case {
    const char* what;
    std::string fault;
    bool recovers;  // the bus brings the second card's answers in the end
  };
  const Case cases[] = {
      {"commands not carried out", "report-byte 1 2", false},
      {"frames the node never hears", "lose-request 1 3 2", true},
      {"replies lost on the way back", "lose-reply 1 3", true},
      {"replies late by a read's wait", "late-reply 1 250 3", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first card, read whole: its answer stays in the record.
    Command("cut-card 1 -1");
    Command("report-byte 1 1");
    Command("card 1 " + first);
    Sync();
    ASSERT_EQ(Board().CardStartDetect(0, 10000), 0);
    ASSERT_EQ(FramesUntilDone(0), 5);
    ASSERT_EQ(Board().GetReaderResult(0), kCardOk);
    uint8_t firstId[8];
    uint32_t detected[4];
    ASSERT_EQ(Board().CardGetDetectResult(0, detected), 0);
    std::memcpy(firstId, detected, sizeof firstId);

    // The second card, with the fault.
    Command("card 1 " + second);
    Command(c.fault);
    auto neverTheFirst = [&](const char* operation) {
      uint32_t data[4] = {};
      if (Board().GetReaderResult(0) == kCardOk && Board().CardGetReadResult(0, data) == 0) {
        EXPECT_NE(Text(reinterpret_cast<uint8_t*>(data), 16), first) << operation;
        if (!c.recovers) ADD_FAILURE() << operation << ": a success without a whole answer";
      }
    };
    // A read keyed with the first card's id, once the reader has been asked about the
    // second card: it holds another card.
    Frame();
    ASSERT_EQ(Board().CardStartRead(0, firstId, 10000), 0);
    EXPECT_EQ(FramesUntilDone(0), 1);
    neverTheFirst("read keyed with the first card");
    EXPECT_NE(Board().GetReaderResult(0), kCardOk);
    // A detect-read: it goes on while the answers are not whole, and ends at the time-out.
    const uint32_t started = g_timer;
    ASSERT_EQ(Board().CardStartDetectRead(0, 10000), 0);
    for (int frame = 0; frame < 12 && Board().GetReaderBusy(0) != 0; ++frame) Frame();
    if (!c.recovers) {
      EXPECT_EQ(Board().GetReaderBusy(0), static_cast<int>(kCardOpDetectRead)) << "still waiting for a whole answer";
      g_timer = started + 10001;
      Frame();
    }
    ASSERT_EQ(Board().GetReaderBusy(0), 0);
    neverTheFirst("detect-read");
    uint32_t data[4] = {};
    if (c.recovers) {
      EXPECT_EQ(Board().GetReaderResult(0), kCardOk);
      ASSERT_EQ(Board().CardGetReadResult(0, data), 0);
      EXPECT_EQ(Text(reinterpret_cast<uint8_t*>(data), 16), second);
    } else {
      EXPECT_EQ(Board().GetReaderResult(0), kCardNoCard);
      EXPECT_EQ(Board().CardGetReadResult(0, data), 4) << "no read done";
    }
    EXPECT_EQ(JvsGetState(), kJvsIdle);
  }
  // Whole answers again: the card is read.
  Command("cut-card 1 -1");
  Command("report-byte 1 1");
  Sync();
  ASSERT_EQ(Board().CardStartDetectRead(0, 10000), 0);
  EXPECT_EQ(FramesUntilDone(0), 5);
  uint32_t data[4];
  ASSERT_EQ(Board().CardGetReadResult(0, data), 0);
  EXPECT_EQ(Text(reinterpret_cast<uint8_t*>(data), 16), second);
}

// A reader whose card answers keep coming cut short answers wrongly: like a silent node,
// after six windows the bus goes into its error, and no card is ever read from a part.
TEST_F(HardwareReaderTest, AReaderWhoseAnswersKeepComingCutShortIsABusError) {
  ASSERT_NO_FATAL_FAILURE(OpenReaders(1));
  Command("card 1 " + std::string(kCardNumber));
  Command("cut-card 1 10");
  std::string log;
  plat::CaptureDebugLog(&log);
  ASSERT_EQ(Board().CardStartDetectRead(0, 10000), 0);
  for (int frame = 0; frame < 20 && JvsGetState() >= 0; ++frame) {
    io_.Poll();
    cabtest::WaitUntil([] { return JvsGetState() != kJvsSendRequested && JvsGetState() != kJvsExchanging; });
  }
  plat::CaptureDebugLog(nullptr);
  EXPECT_EQ(JvsGetState(), kJvsBusError);
  EXPECT_NE(log.find("answered wrongly"), std::string::npos) << log;
  uint32_t data[4] = {};
  EXPECT_NE(Board().CardGetReadResult(0, data), 0) << "a card read from a part of its answer";
}

// ---------------------------------------------------------------------------------
// Reply hooks on exact-size buffers
// ---------------------------------------------------------------------------------

int TwoNodes() { return 2; }

// Whether the reader is handed the answer to take, or only to size.
enum Use { kTake, kSize };

// Hands the reader a reply of exactly `bytes` bytes on the heap.
int Feed(RFIDReaderHW& reader, int node, std::vector<uint8_t> command, const std::vector<uint8_t>& bytes, Use use) {
  std::unique_ptr<uint8_t[]> reply(new uint8_t[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), reply.get());
  const int commandLength = static_cast<int>(command.size());
  const int remaining = static_cast<int>(bytes.size());
  return use == kTake ? reader.TakeJvsReply(node, command.data(), commandLength, reply.get(), remaining)
                      : reader.SizeJvsReply(node, command.data(), commandLength, reply.get(), remaining);
}

TEST(ReaderReplyHook, SizesAndWhatIsStored) {
  const std::vector<uint8_t> card(24, 0x5A);
  struct Case {
    const char* what;
    int node;
    std::vector<uint8_t> command;
    std::vector<uint8_t> reply;  // after the report byte
    Use use;
    int used;
    bool stored;
  };
  const Case cases[] = {
      {"status", 2, {0x26, 0x01}, {0x10}, kTake, 2, true},
      {"status cut off", 2, {0x26, 0x01}, {}, kTake, -1, false},
      {"card answer", 2, {0x61}, card, kTake, 25, true},
      {"card answer one byte short", 2, {0x61}, std::vector<uint8_t>(23, 0x5A), kTake, -1, false},
      {"only sized", 2, {0x61}, card, kSize, 25, false},
      {"a node that is no player's reader", 3, {0x61}, card, kTake, 25, false},
      {"node 0 is no reader either", 0, {0x26, 0x01}, {0x10}, kTake, 2, false},
      {"light", 2, {0x32, 0x01, 0x80}, {}, kTake, 1, false},
      {"0x62", 2, {0x62}, {}, kTake, 1, false},
      {"unknown", 2, {0x99}, {0x00}, kTake, -1, false},
      {"no command bytes", 2, {}, {0x00}, kTake, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RFIDReaderHW reader(TwoNodes);
    EXPECT_EQ(Feed(reader, c.node, c.command, c.reply, c.use), c.used);
    const bool stored = reader.Record(0).status != 0 || reader.Record(0).card[0] != 0 || reader.Record(1).status != 0 ||
                        reader.Record(1).card[0] != 0;
    EXPECT_EQ(stored, c.stored);
  }
  // Player p's record: node 2 is player 0's, node 1 player 1's.
  RFIDReaderHW reader(TwoNodes);
  Feed(reader, 1, {0x26, 0x01}, {0x20}, kTake);
  EXPECT_EQ(reader.Record(1).status, 0x20u);
  EXPECT_EQ(reader.Record(0).status, 0u);
}

// The driver board's hook: the board controller's answers sized by command (its
// query needs 3 bytes), node answers handed to the reader after their report byte.
TEST(DriverBoardReplyHook, BoardControllerAnswers) {
  KtoIoPtr board = CreateFastIo("unused", kFastIoNoChain);
  struct Case {
    std::vector<uint8_t> command;
    std::vector<uint8_t> reply;  // from the report byte
    int used;
  };
  const Case cases[] = {
      {{0x01, 0x02}, {0x01, 0x00, 0x00}, 3},
      {{0x01, 0x02}, {0x01, 0x00}, -1},
      {{0x01, 0x02}, {0x02}, 1},  // not done: its report byte alone
      {{0x05, 0x0B, 0xB8}, {0x01}, 1},
      {{0x02}, {0x01}, -1},
      {{0x02}, {0x01, 0x00}, 2},
      {{0x09}, {0x01}, -1},
      {{0x01, 0x02}, {}, -1},
  };
  for (const Case& c : cases) {
    std::unique_ptr<uint8_t[]> reply(new uint8_t[c.reply.size()]);
    std::copy(c.reply.begin(), c.reply.end(), reply.get());
    EXPECT_EQ(kFastIoJvsHooks.take(0, c.command.data(), static_cast<int>(c.command.size()), reply.get(),
                                   static_cast<int>(c.reply.size())),
              c.used);
  }
  // A reader node's answer, with no reader (the board is not open): its report byte.
  const uint8_t status[] = {0x26, 0x01};
  const uint8_t answer[] = {0x01, 0x10};
  EXPECT_EQ(kFastIoJvsHooks.take(1, status, 2, answer, 2), 1);
}

}  // namespace
