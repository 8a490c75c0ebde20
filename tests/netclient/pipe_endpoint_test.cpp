// PipeEndpoint over real sockets: against the pipe_peer helper process (an echoing
// service, and clients that misbehave on purpose) and between two endpoints of this
// process on their own threads.
#include "netclient/pipe/pipe_endpoint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "netclient/pipe/pipe_codes.h"
#include "platform/win/time.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace pipe = plat::pipe;
constexpr const char* kPipeName = "\\\\.\\pipe\\brimo_games";

int64_t NowMs() { return plat::QueryCounter() / 1000000; }

// Waits for what must happen: far beyond what it takes on a loaded machine, so that only
// a fault runs into them.
constexpr int kBoundMs = 30000;
// What must happen promptly (a stop, a producer's push): ten times the longest wait it
// may take, the server reader's 500 ms accept period.
constexpr int64_t kPromptMs = 5000;

std::vector<uint8_t> Message(uint32_t command, size_t payloadSize, uint8_t seed) {
  std::vector<uint8_t> payload(payloadSize);
  for (size_t i = 0; i < payloadSize; ++i) payload[i] = static_cast<uint8_t>(seed + i * 7);
  return BuildPipeMessage(command, payload);
}

int Send(PipeEndpoint& endpoint, const std::vector<uint8_t>& message) {
  endpoint.LockRing(kPipeSendRing);
  const int queued = endpoint.Push(kPipeSendRing, message.data(), static_cast<uint32_t>(message.size()));
  endpoint.UnlockRing(kPipeSendRing);
  return queued;
}

// Sends, retrying while the send ring is full, for at most timeoutMs.
bool SendWithin(PipeEndpoint& endpoint, const std::vector<uint8_t>& message, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  while (!Send(endpoint, message)) {
    if (NowMs() > deadline) return false;
    plat::SleepMs(1);
  }
  return true;
}

std::optional<std::vector<uint8_t>> Receive(PipeEndpoint& endpoint, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  while (NowMs() <= deadline) {
    if (!endpoint.WaitRing(kPipeReceiveRing, 20)) continue;
    endpoint.LockRing(kPipeReceiveRing);
    const std::span<const uint8_t> m = endpoint.Peek(kPipeReceiveRing);
    std::vector<uint8_t> copy(m.begin(), m.end());
    endpoint.Pop(kPipeReceiveRing);
    endpoint.UnlockRing(kPipeReceiveRing);
    return copy;
  }
  return std::nullopt;
}

// One message from the client to the server and one back.
void RoundTrip(PipeEndpoint& client, PipeEndpoint& server) {
  const std::vector<uint8_t> request = Message(LCOMMAND_CONNECT_REQUEST, 0, 0);
  const std::vector<uint8_t> reply = Message(SCOMMAND_CONNECT_REPLY, 0, 0);
  ASSERT_EQ(Send(client, request), 1);
  ASSERT_EQ(Receive(server, kBoundMs), request);
  ASSERT_EQ(Send(server, reply), 1);
  ASSERT_EQ(Receive(client, kBoundMs), reply);
}

// Records end-callback calls so that a test can wait for one.
struct EndLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<uint32_t, uint32_t>> calls;  // direction, last error

  static void Callback(uint32_t direction, uint32_t lastError, void* context) {
    auto* log = static_cast<EndLog*>(context);
    std::lock_guard<std::mutex> lock(log->mutex);
    log->calls.emplace_back(direction, lastError);
    log->changed.notify_all();
  }
  // The last error of the first call with this direction, or nothing within timeoutMs.
  std::optional<uint32_t> WaitFor(uint32_t direction, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex);
    std::optional<uint32_t> found;
    changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (const auto& [d, e] : calls) {
        if (d == direction) {
          found = e;
          return true;
        }
      }
      return false;
    });
    return found;
  }
};

class PipeEndpointTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(root_.path().empty()); }

  // An echoing service in its own process, listening when this returns.
  void StartEchoPeer() {
    ASSERT_TRUE(peer_.Start({PIPE_PEER_PATH, "echo", kPipeName}));
    ASSERT_TRUE(peer_.WaitForLine("ready", kBoundMs).has_value());
  }

  // Waits until a client endpoint can connect (the server may still be dropping the
  // previous client).
  bool OpenClientWithin(PipeEndpoint& client, int timeoutMs, EndLog* log = nullptr) {
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
      if (client.Open(kPipeModeClient, 1, kPipeName, log ? &EndLog::Callback : nullptr, log)) return true;
      client.Close();
      if (NowMs() > deadline) return false;
      plat::SleepMs(5);
    }
  }

  testsupport::TempRoot root_;
  testsupport::ScopedEnv runDir_{"QUILLON_RUN_DIR", (root_.path() / "run").string()};
  testsupport::ChildProcess peer_;
};

TEST_F(PipeEndpointTest, MessagesOfEverySizeTravelWholeBetweenTwoProcesses) {
  StartEchoPeer();
  PipeEndpoint client;
  ASSERT_EQ(client.Open(kPipeModeClient, 1, kPipeName, nullptr, nullptr), 1);
  EXPECT_EQ(client.IsConnected(0), 1);
  EXPECT_EQ(client.GetMode(), kPipeModeClient);

  // Header only, one byte, around the 4096-byte read, and a megabyte.
  const size_t payloads[] = {0, 1, 4087, 4088, 4089, 8192, 1u << 20};
  for (size_t size : payloads) {
    const std::vector<uint8_t> sent = Message(LCOMMAND_CARD_SELECT_REQUEST, size, static_cast<uint8_t>(size));
    ASSERT_TRUE(SendWithin(client, sent, kBoundMs)) << size;
    const auto echoed = Receive(client, kBoundMs);
    ASSERT_TRUE(echoed.has_value()) << "payload " << size;
    EXPECT_EQ(*echoed, sent) << "payload " << size;
  }

  // A burst arrives complete and in order.
  std::vector<std::vector<uint8_t>> burst;
  for (uint8_t i = 0; i < 20; ++i) burst.push_back(Message(LCOMMAND_INCOME_START_REQUEST, 100u * i, i));
  for (const auto& m : burst) ASSERT_TRUE(SendWithin(client, m, kBoundMs));
  for (const auto& m : burst) {
    const auto echoed = Receive(client, kBoundMs);
    ASSERT_TRUE(echoed.has_value());
    EXPECT_EQ(*echoed, m);
  }
  client.Close();
  peer_.CloseInput();
  EXPECT_EQ(peer_.Wait(kBoundMs), 0);
}

TEST_F(PipeEndpointTest, SendRingHoldsSevenAndRefusesTheEighth) {
  PipeEndpoint server;  // no client: the writer has nobody to write to
  ASSERT_EQ(server.Open(kPipeModeServer, 1, kPipeName, nullptr, nullptr), 1);
  for (uint8_t i = 0; i < 7; ++i) EXPECT_EQ(Send(server, Message(SCOMMAND_LINKUP_NOTICE, i, i)), 1);
  EXPECT_EQ(Send(server, Message(SCOMMAND_LINKUP_NOTICE, 8, 8)), 0);
  server.LockRing(kPipeSendRing);
  const std::span<const uint8_t> oldest = server.Peek(kPipeSendRing);
  EXPECT_EQ(std::vector<uint8_t>(oldest.begin(), oldest.end()), Message(SCOMMAND_LINKUP_NOTICE, 0, 0));
  server.UnlockRing(kPipeSendRing);

  // Nothing larger than the receiver would take is queued at all.
  const uint8_t byte = 0;
  EXPECT_EQ(server.Push(kPipeReceiveRing, &byte, kMaxPipeMessage + 1), 0);
  EXPECT_EQ(server.Push(2, &byte, 1), 0);  // no such ring
}

TEST_F(PipeEndpointTest, FullReceiveRingHoldsTheReaderInsteadOfDropping) {
  PipeEndpoint server;
  ASSERT_EQ(server.Open(kPipeModeServer, 1, kPipeName, nullptr, nullptr), 1);
  PipeEndpoint client;
  ASSERT_TRUE(OpenClientWithin(client, kBoundMs));

  // Twelve messages go out while nobody takes any off the server's receive ring.
  for (uint8_t i = 0; i < 12; ++i)
    ASSERT_TRUE(SendWithin(client, Message(LCOMMAND_CARD_SELECT_REQUEST, 64, i), kBoundMs));
  for (uint8_t i = 0; i < 12; ++i) {
    const auto received = Receive(server, kBoundMs);
    ASSERT_TRUE(received.has_value()) << "message " << int{i} << " was lost";
    EXPECT_EQ(*received, Message(LCOMMAND_CARD_SELECT_REQUEST, 64, i));
  }
}

TEST_F(PipeEndpointTest, PeerGoneMidMessageEndsItsConnectionAndTheNextClientIsServed) {
  EndLog ends;
  PipeEndpoint server;
  ASSERT_EQ(server.Open(kPipeModeServer, 1, kPipeName, &EndLog::Callback, &ends), 1);
  ASSERT_TRUE(peer_.Start({PIPE_PEER_PATH, "partial", kPipeName}));
  ASSERT_EQ(peer_.Wait(kBoundMs), 0);

  EXPECT_EQ(ends.WaitFor(kPipeThreadReader, kBoundMs), pipe::kErrorBrokenPipe);
  EXPECT_FALSE(server.WaitRing(kPipeReceiveRing, 0)) << "half a message was delivered";

  PipeEndpoint client;
  ASSERT_TRUE(OpenClientWithin(client, kBoundMs));
  const std::vector<uint8_t> m = Message(LCOMMAND_CONNECT_REQUEST, 0, 0);
  ASSERT_EQ(Send(client, m), 1);
  EXPECT_EQ(Receive(server, kBoundMs), m);
}

TEST_F(PipeEndpointTest, HeaderAnnouncingFourGigabytesEndsTheConnection) {
  EndLog ends;
  PipeEndpoint server;
  ASSERT_EQ(server.Open(kPipeModeServer, 1, kPipeName, &EndLog::Callback, &ends), 1);
  ASSERT_TRUE(peer_.Start({PIPE_PEER_PATH, "huge", kPipeName}));
  EXPECT_EQ(peer_.Wait(kBoundMs), 0) << "the server kept the connection";
  EXPECT_EQ(ends.WaitFor(kPipeThreadReader, kBoundMs), pipe::kErrorInvalidData);
  EXPECT_FALSE(server.WaitRing(kPipeReceiveRing, 0));
  EXPECT_EQ(server.IsConnected(0), 0);
}

TEST_F(PipeEndpointTest, MessagesThatDisagreeWithTheirHeaderAreDroppedAndTheRestArrive) {
  EndLog ends;
  PipeEndpoint server;
  ASSERT_EQ(server.Open(kPipeModeServer, 1, kPipeName, &EndLog::Callback, &ends), 1);
  pipe::PipeConnection raw;  // writes whatever messages the test likes
  const int64_t deadline = NowMs() + kBoundMs;
  while (raw.Connect(kPipeName, 500) != pipe::kErrorSuccess) ASSERT_LT(NowMs(), deadline);

  const std::vector<uint8_t> good = Message(LCOMMAND_GAME_START_REQUEST, 12, 4);
  std::vector<uint8_t> shortOfItsHeader = Message(LCOMMAND_GAME_START_REQUEST, 12, 5);
  shortOfItsHeader.resize(shortOfItsHeader.size() - 1);
  std::vector<uint8_t> longShortOfItsHeader = Message(LCOMMAND_UPLOAD_CONFIG_REQUEST, 9000, 6);
  longShortOfItsHeader.resize(6000);
  ASSERT_EQ(raw.Write(good.data(), 7), pipe::kErrorSuccess);  // not even a header
  ASSERT_EQ(raw.Write(shortOfItsHeader.data(), static_cast<uint32_t>(shortOfItsHeader.size())), 0u);
  ASSERT_EQ(raw.Write(longShortOfItsHeader.data(), static_cast<uint32_t>(longShortOfItsHeader.size())), 0u);
  ASSERT_EQ(raw.Write(good.data(), static_cast<uint32_t>(good.size())), pipe::kErrorSuccess);

  EXPECT_EQ(Receive(server, kBoundMs), good);
  EXPECT_FALSE(server.WaitRing(kPipeReceiveRing, 0));
  EXPECT_EQ(server.IsConnected(0), 1);
  EXPECT_FALSE(ends.WaitFor(kPipeThreadReader, 0).has_value());
}

TEST_F(PipeEndpointTest, SecondClientIsRefusedWhileTheOnlyInstanceIsTaken) {
  PipeEndpoint server;
  ASSERT_EQ(server.Open(kPipeModeServer, 1, kPipeName, nullptr, nullptr), 1);
  PipeEndpoint first;
  ASSERT_TRUE(OpenClientWithin(first, kBoundMs));

  PipeEndpoint second;
  const int64_t started = NowMs();
  EXPECT_EQ(second.Open(kPipeModeClient, 1, kPipeName, nullptr, nullptr), 0);
  EXPECT_EQ(second.GetLastPipeError(), pipe::kErrorPipeBusy);
  EXPECT_LT(NowMs() - started, int64_t{kPipeConnectTimeoutMs} * 10) << "connect has a bound";
  second.Close();

  // Once the first client leaves, the instance takes the next one.
  first.Close();
  ASSERT_TRUE(OpenClientWithin(second, kBoundMs));
  const std::vector<uint8_t> m = Message(LCOMMAND_CLIENT_START, 300, 1);
  ASSERT_EQ(Send(second, m), 1);
  EXPECT_EQ(Receive(server, kBoundMs), m);
}

template <typename Condition>
bool WaitUntil(Condition done, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  while (!done()) {
    if (NowMs() > deadline) return false;
    plat::SleepMs(2);
  }
  return true;
}

TEST_F(PipeEndpointTest, RepliesForAClientThatLeftNeverReachTheNextOne) {
  PipeEndpoint server;
  ASSERT_EQ(server.Open(kPipeModeServer, 1, kPipeName, nullptr, nullptr), 1);
  const std::vector<uint8_t> echoRequest = Message(LCOMMAND_ECHO_REQUEST, 16, 2);
  const std::vector<uint8_t> echoReply = Message(SCOMMAND_ECHO_REPLY, 16, 2);
  // A client's first message must be the reply to its own request.
  auto expectServedAlone = [&](PipeEndpoint& client) {
    ASSERT_EQ(Send(client, echoRequest), 1);
    ASSERT_EQ(Receive(server, kBoundMs), echoRequest);
    ASSERT_EQ(Send(server, echoReply), 1);
    EXPECT_EQ(Receive(client, kBoundMs), echoReply) << "the first message was meant for another client";
    EXPECT_FALSE(client.WaitRing(kPipeReceiveRing, 0));
  };

  // A notice queued before any client came is for nobody.
  ASSERT_EQ(Send(server, Message(SCOMMAND_LINKUP_NOTICE, 0, 0)), 1);
  PipeEndpoint first;
  ASSERT_TRUE(OpenClientWithin(first, kBoundMs));
  expectServedAlone(first);

  // A client that asks and leaves before its 200,008-byte echo is queued.
  const std::vector<uint8_t> bigRequest = Message(LCOMMAND_HTTPACCESS_GET_REQUEST, 200000, 1);
  ASSERT_TRUE(SendWithin(first, bigRequest, kBoundMs));
  ASSERT_EQ(Receive(server, kBoundMs), bigRequest);
  first.Close();
  ASSERT_TRUE(WaitUntil([&] { return server.IsConnected(0) == 0; }, kBoundMs));
  ASSERT_EQ(Send(server, bigRequest), 1);

  // A client that stops reading and leaves with big replies still queued for it.
  {
    pipe::PipeConnection stalled;
    const int64_t deadline = NowMs() + kBoundMs;
    while (stalled.Connect(kPipeName, 500) != pipe::kErrorSuccess) ASSERT_LT(NowMs(), deadline);
    ASSERT_TRUE(WaitUntil([&] { return server.IsConnected(0) == 1; }, kBoundMs));
    for (uint8_t i = 0; i < 4; ++i) ASSERT_EQ(Send(server, Message(SCOMMAND_HTTPACCESS_REPLY, 200000, i)), 1);
  }

  // The next client gets only the replies to its own requests.
  PipeEndpoint second;
  ASSERT_TRUE(OpenClientWithin(second, kBoundMs));
  expectServedAlone(second);
}

// An endpoint closed and opened again is a new connection: a notice its first service
// sent and nobody read is not the first message of the second.
TEST_F(PipeEndpointTest, AReopenedClientGetsNothingItsEarlierConnectionReceived) {
  PipeEndpoint server;
  ASSERT_EQ(server.Open(kPipeModeServer, 1, kPipeName, nullptr, nullptr), 1);
  PipeEndpoint client;
  ASSERT_TRUE(OpenClientWithin(client, kBoundMs));
  ASSERT_TRUE(WaitUntil([&] { return server.IsConnected(0) == 1; }, kBoundMs));
  ASSERT_EQ(Send(server, Message(SCOMMAND_CERT_INIT_NOTICE, 8, 3)), 1);
  ASSERT_TRUE(client.WaitRing(kPipeReceiveRing, kBoundMs));
  client.Close();
  ASSERT_TRUE(WaitUntil([&] { return server.IsConnected(0) == 0; }, kBoundMs));

  ASSERT_TRUE(OpenClientWithin(client, kBoundMs));
  RoundTrip(client, server);
  EXPECT_FALSE(client.WaitRing(kPipeReceiveRing, 0));
}

TEST_F(PipeEndpointTest, ClientsThatGaveUpInTheQueueCostTheNextNothing) {
  PipeEndpoint server;
  ASSERT_EQ(server.Open(kPipeModeServer, 1, kPipeName, nullptr, nullptr), 1);
  PipeEndpoint busy;  // holds the only instance while the others queue up
  ASSERT_TRUE(OpenClientWithin(busy, kBoundMs));
  RoundTrip(busy, server);

  std::filesystem::path socketPath;
  ASSERT_EQ(pipe::PipeSocketPath(kPipeName, &socketPath), pipe::kErrorSuccess);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  for (int i = 0; i < 10; ++i) {
    // Queued for the instance, then given up before the server got to it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << i;
    ::close(fd);
  }
  busy.Close();

  // One attempt, within the client's own wait for a busy instance.
  PipeEndpoint next;
  ASSERT_EQ(next.Open(kPipeModeClient, 1, kPipeName, nullptr, nullptr), 1)
      << "still waiting behind clients that have gone: error " << next.GetLastPipeError();
  RoundTrip(next, server);
}

TEST_F(PipeEndpointTest, PeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  PipeEndpoint server;
  ASSERT_EQ(server.Open(kPipeModeServer, 1, kPipeName, nullptr, nullptr), 1);

  // The private run dir keeps it from the socket file ...
  ASSERT_TRUE(peer_.Start({PIPE_PEER_PATH, "stranger", kPipeName}));
  EXPECT_EQ(peer_.Wait(kBoundMs), 10);

  // ... and with the files opened to everyone, the server itself still refuses it.
  ::chmod(root_.path().c_str(), 0755);
  ::chmod((root_.path() / "run").c_str(), 0777);
  ::chmod((root_.path() / "run" / "brimo_games").c_str(), 0777);
  testsupport::ChildProcess stranger;
  ASSERT_TRUE(stranger.Start({PIPE_PEER_PATH, "stranger", kPipeName}));
  EXPECT_EQ(stranger.Wait(kBoundMs), 11);
  EXPECT_EQ(server.IsConnected(0), 0);

  // Our own user is still welcome.
  PipeEndpoint client;
  EXPECT_TRUE(OpenClientWithin(client, kBoundMs));
}

TEST_F(PipeEndpointTest, CloseWakesAWaitingReaderAtOnce) {
  PipeEndpoint server;
  ASSERT_EQ(server.Open(kPipeModeServer, 1, kPipeName, nullptr, nullptr), 1);
  EndLog ends;
  PipeEndpoint client;
  ASSERT_TRUE(OpenClientWithin(client, kBoundMs, &ends));
  RoundTrip(client, server);  // the client's reader is now in its read loop
  EXPECT_EQ(client.FindInstanceByThread(kPipeThreadReader, std::this_thread::get_id()), -1);
  EXPECT_EQ(client.FindInstanceByThread(7, std::this_thread::get_id()), -1);

  const int64_t started = NowMs();
  EXPECT_EQ(client.Close(), 1);
  EXPECT_LT(NowMs() - started, kPromptMs);
  EXPECT_EQ(ends.WaitFor(kPipeThreadReader, 0), 0u);  // an orderly stop: no error
  EXPECT_EQ(client.IsConnected(0), 0);
  EXPECT_EQ(client.Close(), 1);  // twice is fine

  const int64_t serverStarted = NowMs();
  EXPECT_EQ(server.Close(), 1);
  EXPECT_LT(NowMs() - serverStarted, kPromptMs);
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "run" / "brimo_games"));
}

TEST_F(PipeEndpointTest, ClientOpenFailsAtOnceWithoutAService) {
  PipeEndpoint client;
  const int64_t started = NowMs();
  EXPECT_EQ(client.Open(kPipeModeClient, 1, kPipeName, nullptr, nullptr), 0);
  EXPECT_EQ(client.GetLastPipeError(), pipe::kErrorFileNotFound);
  // Well below the 2000 ms that a client waits for a busy service, which is the fault.
  EXPECT_LT(NowMs() - started, int64_t{kPipeConnectTimeoutMs} / 2);
  EXPECT_EQ(client.IsConnected(0), 0);
  EXPECT_EQ(client.Open(kPipeModeClient, 1, "brimo_games", nullptr, nullptr), 0);
  EXPECT_EQ(client.GetLastPipeError(), pipe::kErrorInvalidName);
}

TEST_F(PipeEndpointTest, StalledPeerHoldsUpTheWriterButNeverAProducer) {
  PipeEndpoint server;
  ASSERT_EQ(server.Open(kPipeModeServer, 1, kPipeName, nullptr, nullptr), 1);
  pipe::PipeConnection stalled;  // connects and never reads
  const int64_t connectDeadline = NowMs() + kBoundMs;
  while (stalled.Connect(kPipeName, 500) != pipe::kErrorSuccess) ASSERT_LT(NowMs(), connectDeadline);

  // Far more than the socket buffers hold: the writer blocks, the ring fills, and every
  // producer call still returns at once.
  const std::vector<uint8_t> big = Message(SCOMMAND_HTTPACCESS_REPLY, 256 * 1024, 3);
  int refused = 0;
  int64_t slowest = 0;
  for (int i = 0; i < 40; ++i) {
    const int64_t before = NowMs();
    refused += Send(server, big) == 0;
    slowest = std::max(slowest, NowMs() - before);
  }
  EXPECT_GT(refused, 0);
  EXPECT_LT(slowest, kPromptMs);

  const int64_t started = NowMs();
  server.Close();
  EXPECT_LT(NowMs() - started, kPromptMs) << "Close must wake the blocked writer";
}

// After a write of ours failed the stream is over for our reads too: what the peer had
// sent before is not handed out, since the peer may have gone with it unanswered.
TEST_F(PipeEndpointTest, AfterAFailedWriteNothingTheGonePeerSentIsRead) {
  pipe::PipeConnection ours, peer;
  ASSERT_EQ(pipe::CreatePipePair(&ours, &peer), pipe::kErrorSuccess);
  const std::vector<uint8_t> request = Message(LCOMMAND_ECHO_REQUEST, 16, 1);
  ASSERT_EQ(peer.Write(request.data(), static_cast<uint32_t>(request.size())), pipe::kErrorSuccess);
  peer.Disconnect();
  EXPECT_EQ(ours.Write(request.data(), static_cast<uint32_t>(request.size())), pipe::kErrorBrokenPipe);
  uint8_t buffer[64];
  uint32_t got = 0;
  EXPECT_EQ(ours.Read(buffer, sizeof buffer, &got), pipe::kErrorBrokenPipe);
  EXPECT_EQ(got, 0u);
}

// A client that sent more than the server takes and read nothing, then left: the
// server's write to it fails, and from then on it reads as gone, however much of what
// it sent the server's reader still has before it (here the owner takes nothing, so
// the reader waits with a full ring); a producer waiting for room is woken at once.
TEST_F(PipeEndpointTest, AClientWhoseWriteFailedReadsAsGoneAtOnce) {
  PipeEndpoint server;
  ASSERT_EQ(server.Open(kPipeModeServer, 1, kPipeName, nullptr, nullptr), 1);
  pipe::PipeConnection stalled;
  const int64_t connectDeadline = NowMs() + kBoundMs;
  while (stalled.Connect(kPipeName, 500) != pipe::kErrorSuccess) ASSERT_LT(NowMs(), connectDeadline);
  ASSERT_TRUE(WaitUntil([&] { return server.IsConnected(0) == 1; }, kBoundMs));
  const std::vector<uint8_t> request = Message(LCOMMAND_ECHO_REQUEST, 16, 1);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(stalled.Write(request.data(), static_cast<uint32_t>(request.size()), kBoundMs), pipe::kErrorSuccess);
  }
  // Replies until the socket and the ring are full.
  const std::vector<uint8_t> big = Message(SCOMMAND_HTTPACCESS_REPLY, 256 * 1024, 3);
  while (Send(server, big) == 1 || server.WaitRingRoom(kPipeSendRing, 200)) {
  }
  std::atomic<int64_t> wokenMs{-1};
  std::thread producer([&] {
    const int64_t before = NowMs();
    server.WaitRingRoom(kPipeSendRing, kBoundMs);
    wokenMs = NowMs() - before;
  });
  stalled.Disconnect();
  EXPECT_TRUE(WaitUntil([&] { return server.IsConnected(0) == 0; }, kPromptMs));
  producer.join();
  EXPECT_LT(wokenMs.load(), kPromptMs);
}

TEST_F(PipeEndpointTest, ServiceGoneIsReportedByBothThreadsOfTheClientAndItsRequestsGoWithIt) {
  auto server = std::make_unique<PipeEndpoint>();
  ASSERT_EQ(server->Open(kPipeModeServer, 1, kPipeName, nullptr, nullptr), 1);
  EndLog ends;
  PipeEndpoint client;
  ASSERT_TRUE(OpenClientWithin(client, kBoundMs, &ends));
  RoundTrip(client, *server);  // both of the client's threads are in their loops
  server.reset();

  EXPECT_EQ(ends.WaitFor(kPipeThreadReader, kBoundMs), pipe::kErrorBrokenPipe);
  EXPECT_EQ(client.IsConnected(0), 0);
  // The next request fails in the writer, which says so rather than counting it sent.
  ASSERT_EQ(Send(client, Message(LCOMMAND_CLIENT_END, 0, 0)), 1);
  EXPECT_EQ(ends.WaitFor(kPipeThreadWriter, kBoundMs), pipe::kErrorBrokenPipe);
  EXPECT_EQ(client.GetLastPipeError(), pipe::kErrorBrokenPipe);

  // A request queued for the service that has gone is not sent to the next one when
  // the same endpoint is opened again.
  ASSERT_EQ(Send(client, Message(LCOMMAND_CARD_SELECT_REQUEST, 40, 1)), 1);
  client.Close();
  PipeEndpoint next;
  ASSERT_EQ(next.Open(kPipeModeServer, 1, kPipeName, nullptr, nullptr), 1);
  ASSERT_TRUE(OpenClientWithin(client, kBoundMs));
  const std::vector<uint8_t> fresh = Message(LCOMMAND_CLIENT_START, 300, 2);
  ASSERT_EQ(Send(client, fresh), 1);
  EXPECT_EQ(Receive(next, kBoundMs), fresh) << "a request of the last connection went to the new service";
}

}  // namespace
