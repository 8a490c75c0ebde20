// The service core in the test's own process: its own data root, the fake remote
// server as the data and main servers, adapter 0 the loopback, the timers on a manual
// clock that the test moves, and the game played by a pipe client endpoint of the
// test. The command loop runs on a thread of its own, as in the service.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "netclient/pipe/pipe_endpoint.h"
#include "netclient/pipe/pipe_message.h"
#include "service/src/brimo_service.h"
#include "tests/service/fake_remote.h"
#include "tests/service/service_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_bound.h"

namespace testsupport {

// Ten times what a step takes on a loaded machine: only a fault runs into it.
inline constexpr int kCoreBoundMs = 20000;

// The timers' clock: milliseconds that only the test moves.
inline std::atomic<int64_t> g_ManualMs{0};
inline int64_t ManualClock() { return g_ManualMs; }

// The replay's pauses, recorded instead of slept, each with what the server had seen by
// then (`g_PauseProbe` fills the second member).
inline std::mutex g_PauseLock;
inline std::vector<std::pair<uint32_t, size_t>> g_Pauses;
inline std::function<size_t()> g_PauseProbe;
inline void RecordPause(uint32_t ms) {
  std::lock_guard lock(g_PauseLock);
  g_Pauses.emplace_back(ms, g_PauseProbe ? g_PauseProbe() : 0);
}

struct Received {
  uint32_t code = 0;
  std::vector<uint8_t> payload;
};

template <typename Condition>
bool WaitFor(Condition done, int boundMs = kCoreBoundMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitBoundMs(boundMs));
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline const char kCertConstant[] = "12345678";

// A certification answer with every field the service needs; `extra` lines go after.
inline std::string CertAnswerRoute(const std::string& lines) {
  return "route GET /server/certify.php\nbody " + lines + "\nend\n";
}
inline const std::string kGoodCertLines =
    "no=123\\nname=Shop\\naddr=Somewhere\\nticket=T1\\npref=Tokyo\\nhost=game.example\\n"
    "x-ranking=https://127.0.0.1/rank\\n";

class CoreHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteServiceRegistry(3);
    ASSERT_EQ(LoadRegistryConfig(), 1);
    std::filesystem::create_directory(root_.path() / "remote");
    ASSERT_TRUE(remote_.Start(root_.path() / "remote", FAKE_REMOTE_BIN, MAKE_TEST_CA, {}));
    RemoteServerConfig& remote = GetRemoteServerConfig();
    remote.dataServer = "127.0.0.1:" + std::to_string(remote_.HttpPort());
    remote.mainServer = "127.0.0.1:" + std::to_string(remote_.HttpsPort());
    remote.caFile = remote_.CaFile().string();
    remote.certConstant = kCertConstant;
    remote.adapter = "lo";
    remote_.SetRoutes("route GET /alive/7/Alive.txt\nend\n" + CertAnswerRoute(kGoodCertLines));
    g_ManualMs = 1'000'000;
    std::lock_guard lock(g_PauseLock);
    g_Pauses.clear();
    g_PauseProbe = nullptr;
  }

  void TearDown() override {
    client_.Close();
    if (core_) core_->Stop();
    if (loop_.joinable()) loop_.join();
    core_.reset();
  }

  // Init and the command loop.
  void StartCore() {
    CoreOptions options;
    options.clock = &ManualClock;
    options.timerDrive = TimerDrive::kCaller;
    options.pause = &RecordPause;
    options.dhcpLimits = dhcpLimits_;
    core_ = std::make_unique<CBrimoService>(options);
    ASSERT_EQ(core_->Init(), 1) << core_->FailureText();
    loop_ = std::thread([this] { core_->CommandLoop(); });
  }

  void ConnectGame() {
    ASSERT_EQ(client_.Open(kPipeModeClient, 1, kBrimoPipeName, nullptr, nullptr), 1) << client_.GetLastPipeError();
    ASSERT_TRUE(WaitFor([&] { return core_->ClientConnected(); }));
  }

  void SendToService(uint32_t code, std::span<const uint8_t> payload = {}) {
    const std::vector<uint8_t> message = BuildPipeMessage(code, payload);
    client_.LockRing(kPipeSendRing);
    ASSERT_EQ(client_.Push(kPipeSendRing, message.data(), static_cast<uint32_t>(message.size())), 1);
    client_.UnlockRing(kPipeSendRing);
  }

  // The next message the game receives, or nothing within the time.
  std::optional<Received> Next(int boundMs = kCoreBoundMs) {
    if (!client_.WaitRing(kPipeReceiveRing, static_cast<uint32_t>(WaitBoundMs(boundMs)))) return std::nullopt;
    client_.LockRing(kPipeReceiveRing);
    const std::span<const uint8_t> m = client_.Peek(kPipeReceiveRing);
    Received received;
    if (m.size() >= PipeMessageHeader::kSize) {
      received.code = PipeMessageHeader::Read(m.data()).command;
      received.payload.assign(m.begin() + PipeMessageHeader::kSize, m.end());
    }
    client_.Pop(kPipeReceiveRing);
    client_.UnlockRing(kPipeReceiveRing);
    return received;
  }

  // The next message, which must be of `code`; its payload.
  std::vector<uint8_t> Expect(uint32_t code) {
    const bool ranOutBefore = AWaitRanOut();
    const std::optional<Received> received = Next();
    if (!received) {
      NoteWaitRanOut();
      ADD_FAILURE() << "no message " << (ranOutBefore ? "(an earlier wait ran out)" : "within the bound")
                    << "; expected 0x" << std::hex << code;
      return {};
    }
    EXPECT_EQ(received->code, code);
    return received->payload;
  }

  // The game connects and sends CONNECT; the first alive request is answered as the
  // routes say.
  void ConnectAndStart() {
    ConnectGame();
    SendToService(LCOMMAND_CONNECT_REQUEST);
    Expect(SCOMMAND_CONNECT_REPLY);
  }

  // Connect, the recovery notice of the first alive (once its request has ended), the
  // first certification two ticks later.
  void ConnectAndCertify() {
    ConnectAndStart();
    Expect(SCOMMAND_NWRECOVER_NOTICE);
    ASSERT_TRUE(WaitFor([&] { return core_->State().aliveBusy == 0; }));
    Advance(2000);
    Expect(SCOMMAND_CERT_INIT_NOTICE);
  }

  // Moves the clock and runs what is due, one second at a time.
  void Advance(int64_t ms) {
    for (int64_t step = 0; step < ms; step += 1000) {
      g_ManualMs += std::min<int64_t>(1000, ms - step);
      core_->Timers().RunDue();
    }
  }

  size_t CountRequests(const std::string& path) const {
    size_t count = 0;
    for (const SeenRequest& request : remote_.Requests()) {
      if (request.target.compare(0, path.size(), path) == 0) ++count;
    }
    return count;
  }

  DhcpLimits dhcpLimits_;
  TempRoot root_;
  ConfigScope scope_;
  FakeRemote remote_;
  std::unique_ptr<CBrimoService> core_;
  std::thread loop_;
  PipeEndpoint client_;
};

}  // namespace testsupport
