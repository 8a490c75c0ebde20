// The network service killed and started again under the running game: the real
// BrimoService with the fake remote server as its servers, the game in-process through
// the frame harness. The live task starts the client again by itself, within its wait,
// and the cabinet is online again without the operator; offline meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "netclient/client/brimo_api.h"
#include "tests/netclient/net_game.h"
#include "tests/service/data_root.h"
#include "tests/service/fake_remote.h"
#include "tests/support/child_process.h"

namespace {

using namespace nettest;

// Ten times what a step takes on a loaded machine: only a fault runs into it.
constexpr int kBoundMs = 30000;

// Waits, bounded, for something another thread or process does.
bool AwaitReal(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class ServiceRestart : public NetGame {
 protected:
  void SetUp() override {
    NetGame::SetUp();
    std::filesystem::create_directory(root_.path() / "remote");
    ASSERT_TRUE(remote_.Start(root_.path() / "remote", FAKE_REMOTE_BIN, MAKE_TEST_CA, {}));
    remote_.SetRoutes(
        "route GET /alive/7/Alive.txt\nend\n"
        "route GET /server/certify.php\nbody no=123\\nname=Shop\\naddr=1-2 Somewhere\\nticket=T1\\npref=Tokyo\\n"
        "host=game.example:1234\\nx-ranking=https://127.0.0.1:${MIXED_PORT}/rank.php\\n"
        "x-img=http://127.0.0.1:${HTTP_PORT}/news/pic.png\\n\nend\n"
        "route GET /news/pic.png\nbody \\x89PNG\\r\\n\\x1a\\npicture\nend\n"
        "route POST /service/card/cardn.cgi\nbody 1\\n10,20\\nABC\nend\n");
    serviceRoot_ = root_.path() / "service";
    testsupport::WriteServiceDataRoot(serviceRoot_, 2, 3, remote_.ServiceSettings("incomeus", "pass1234", "87654321"));
  }

  // The service on the game's run dir (QUILLON_RUN_DIR, set by the fixture), ready.
  void StartBrimoService(testsupport::ChildProcess& service) {
    ASSERT_TRUE(
        service.Start({BRIMO_SERVICE_BIN, "-app"}, {{"QUILLON_ROOT", serviceRoot_.string()},
                                                    {"QUILLON_EVENT_LOG", (serviceRoot_ / "events.txt").string()}}));
    ASSERT_TRUE(service.WaitForLine("×ボタン", kBoundMs)) << service.Output();
  }

  // The card requests the remote card server took for the fixture's card.
  size_t CardPosts() const {
    size_t count = 0;
    for (const testsupport::SeenRequest& request : remote_.Requests()) {
      if (request.target.rfind("/service/card/cardn.cgi", 0) != 0) continue;
      const std::string lower = [&] {
        std::string s = request.body;
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
      }();
      if (lower.find("card_no=0123456789abcdef") != std::string::npos) ++count;
    }
    return count;
  }

  testsupport::FakeRemote remote_;
  std::filesystem::path serviceRoot_;
};

TEST_F(ServiceRestart, AKilledServiceIsReconnectedWithinTheWaitAndTheNextCardLoginGoesOut) {
  testsupport::ChildProcess first;
  ASSERT_NO_FATAL_FAILURE(StartBrimoService(first));
  ASSERT_NO_FATAL_FAILURE(Boot());
  // The certification comes after the service's first alive, in its own time.
  ASSERT_TRUE(FramesUntil([&] { return g_GamePhase == kPhaseTitle && Live().IsQueueEmpty(); }, 3000));
  ASSERT_TRUE(AwaitReal([] { return BrimoApiIsCertified() != 0; }));
  Frames(2);
  ASSERT_EQ(Live().online, 1u);
  ASSERT_EQ(GetNetStatusKind(), kNetStatusNone);

  first.Signal(SIGKILL);
  ASSERT_TRUE(first.Wait(kBoundMs).has_value());
  // The client hears of it on its dispatcher thread; the frame after, the game does.
  ASSERT_TRUE(AwaitReal([] { return BrimoApiIsPipeLost() != 0 && BrimoApiIsCertified() == 0; }));
  Frames(1);

  // The first start comes after the first wait, while the service is still away: it
  // fails, and the line says offline all along.
  int onlineFrames = 0;
  for (uint32_t i = 0; i < kLiveRestartFirstFrames + 2; ++i) {
    Frames(1);
    if (GetNetStatusKind() != kNetStatusOffline || Live().online != 0) ++onlineFrames;
  }
  EXPECT_EQ(onlineFrames, 0);
  EXPECT_EQ(GetBrimoBase().started, 0) << "the lost client was stopped and could not start";

  // Back: the next start, at most the doubled wait later, takes.
  testsupport::ChildProcess second;
  ASSERT_NO_FATAL_FAILURE(StartBrimoService(second));
  const int back = h_.Frame();
  ASSERT_TRUE(FramesUntil([] { return GetBrimoBase().started != 0 && BrimoApiIsPipeLost() == 0; },
                          static_cast<int>(2 * kLiveRestartFirstFrames) + 1));
  EXPECT_LE(h_.Frame() - back, static_cast<int>(2 * kLiveRestartFirstFrames) + 1);
  ASSERT_TRUE(AwaitReal([] { return BrimoApiIsCertified() != 0; })) << second.Output();
  Frames(2);
  EXPECT_EQ(Live().online, 1u);
  EXPECT_EQ(GetNetStatusKind(), kNetStatusNone);

  // The next card login goes out to the card server.
  ASSERT_EQ(CardPosts(), 0u);
  StartEntry(0);
  Frames(2);
  ReadCard(0, kCard);
  EXPECT_TRUE(FramesUntil([&] { return CardPosts() > 0; }, 600));
}

}  // namespace
