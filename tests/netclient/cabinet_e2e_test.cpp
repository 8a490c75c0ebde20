// The whole cabinet at work: the game in-process through the frame harness on the JVS
// board simulator program (coins and buttons on its serial line), the software card
// reader played by card_peer, the real BrimoService in application mode with a data
// root of its own, and fake_remote as the operator's servers with the route set of one
// shop (tools/fake_remote/cabinet). Every wait is bounded and paced to the frames, the
// bus cycles, or the service's own output.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "cabinet/coin_credit.h"
#include "cabinet/operator_settings.h"
#include "game/play_field.h"
#include "game/stage_results.h"
#include "netclient/client/brimo_api.h"
#include "tests/game/play_fixture.h"
#include "tests/netclient/net_game.h"
#include "tests/service/data_root.h"
#include "tests/service/fake_remote.h"
#include "tests/service/service_fixture.h"
#include "tests/support/cabinet_peers.h"
#include "tests/support/child_process.h"

namespace {

using namespace nettest;
using harness::Switch;

// Ten times what a step takes on a loaded machine: only a fault runs into it.
constexpr int kBoundMs = 30000;
constexpr char kDemoCard[] = "DEMO000000000001";

bool AwaitReal(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The fields of an urlencoded form, decoded.
std::map<std::string, std::string> FormFields(const std::string& body) {
  std::map<std::string, std::string> out;
  auto decode = [](std::string_view s) {
    std::string text;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        text += ' ';
      } else if (s[i] == '%' && i + 2 < s.size()) {
        text += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        text += s[i];
      }
    }
    return text;
  };
  size_t at = 0;
  while (at <= body.size()) {
    size_t end = body.find('&', at);
    if (end == std::string::npos) end = body.size();
    const std::string_view pair(body.data() + at, end - at);
    const size_t eq = pair.find('=');
    if (eq != std::string_view::npos) out[decode(pair.substr(0, eq))] = decode(pair.substr(eq + 1));
    at = end + 1;
  }
  return out;
}

class Cabinet : public NetGame {
 protected:
  void SetUp() override {
    NetGame::SetUp();
    const std::filesystem::path source = QUILLON_SOURCE_DIR;
    remoteDir_ = root_.path() / "remote";
    std::filesystem::create_directory(remoteDir_);
    for (const auto& entry : std::filesystem::directory_iterator(source / "tools/fake_remote/cabinet")) {
      std::filesystem::copy_file(entry.path(), remoteDir_ / entry.path().filename());
    }
    ASSERT_TRUE(remote_.Start(remoteDir_, FAKE_REMOTE_BIN, MAKE_TEST_CA, {}));
    remote_.SetRoutes(ReadText(source / "tools/fake_remote/cabinet/routes"));
    const std::string mixed = "127.0.0.1:" + std::to_string(remote_.MixedPort());
    serviceRoot_ = root_.path() / "service";
    testsupport::WriteServiceDataRoot(
        serviceRoot_, 2, 2,
        "DataServer=127.0.0.1:" + std::to_string(remote_.HttpPort()) + "\nMainServer=" + mixed +
            "\nIncomeServer=127.0.0.1:" + std::to_string(remote_.HttpsPort()) + "\nProxyPageServer=" + mixed +
            "\nIncomeUser=demo\nIncomePassword=demo-password\nCaFile=" + remote_.CaFile().string() +
            "\nCertConstant=12345678\nAdapter=lo\n");
    // The registry of the shop's cabinet (scripts/run.sh writes the same): its game kind
    // names the alive file the route set answers.
    std::ofstream(serviceRoot_ / "registry.ini")
        << "[SOFTWARE\\veldor\\Quorelink]\nGameKind=dword:00000001\nEventNextTime=dword:00000000\n"
           "ConditionTime=dword:0000003c\nTrafficCount=dword:00000001\nLogLevel=dword:00000002\n"
           "NewsPath=sz:D:\\news\nEventPath=sz:D:\\event\nLogPath=sz:D:\\log\n";
    ASSERT_TRUE(cards_.Start(CARD_PEER_BINARY, root_.path() / "run"));
  }

  void StartBrimoService(testsupport::ChildProcess& service) {
    ASSERT_TRUE(service.Start({BRIMO_SERVICE_BIN, "-app"},
                              {{"QUILLON_ROOT", serviceRoot_.string()},
                               {"QUILLON_EVENT_LOG", (serviceRoot_ / "events.txt").string()}}));
    ASSERT_TRUE(service.WaitForLine("×ボタン", kBoundMs)) << service.Output();
  }

  // The cabinet boots on the board simulator program and runs to the title, online and
  // certified, with the start-up requests done.
  void BootCabinet() {
    harness::Options options;
    options.board = harness::BoardKind::SimProcess;
    options.simBinary = JVS_SIM_BINARY;
    options.device = harness::DeviceKind::Recording;
    ASSERT_TRUE(h_.Boot(options)) << h_.Error();
    auto time = std::make_unique<FixedLocalTime>();
    time_ = time.get();
    GetProfiler().SetTimer(std::move(time));
    ASSERT_TRUE(FramesUntil([&] { return g_GamePhase == kPhaseTitle && Live().IsQueueEmpty(); }, 3000));
    ASSERT_TRUE(AwaitReal([] { return BrimoApiIsCertified() != 0; }));
    ASSERT_TRUE(FramesUntil([&] { return Live().online != 0 && Live().IsQueueEmpty(); }, 600));
  }

  // Presses a switch two frames ahead (the board's latency) and runs until it was seen.
  void Press(int side, Switch sw) {
    h_.Tap(side, sw, h_.Frame() + 2);
    Frames(3);
  }

  // Whether a text was drawn in the last frame.
  bool Shows(std::u16string_view text) const { return h_.FindText(h_.Frame() - 1, text) != nullptr; }

  std::vector<testsupport::SeenRequest> CardPosts(const std::string& field, const std::string& value) const {
    std::vector<testsupport::SeenRequest> out;
    for (const testsupport::SeenRequest& request : remote_.Requests()) {
      if (request.target.rfind("/service/card/cardn.cgi", 0) != 0) continue;
      const auto fields = FormFields(request.body);
      const auto it = fields.find(field);
      if (it != fields.end() && it->second == value) out.push_back(request);
    }
    return out;
  }

  testsupport::PatientCardExchange patient_;
  testsupport::FakeRemote remote_;
  testsupport::CardPeer cards_;
  std::filesystem::path remoteDir_;
  std::filesystem::path serviceRoot_;
};

TEST_F(Cabinet, APaidOnePlayerRunFromACoinToTheTitle) {
  testsupport::ChildProcess service;
  ASSERT_NO_FATAL_FAILURE(StartBrimoService(service));
  ASSERT_NO_FATAL_FAILURE(BootCabinet());

  // A coin: the credit.
  h_.InsertCoins(0, 1, h_.Frame() + 2);
  ASSERT_TRUE(FramesUntil([] { return GetCoinCreditState().GetCredits(0) == 1; }, 60));
  Frames(2);
  EXPECT_EQ(GetCoinCreditState().GetCredits(0), 1);

  // START: the mode select; the first mode.
  Press(0, Switch::Start);
  ASSERT_TRUE(FramesUntil([] { return g_TitleState == kTitleModeSelect; }, 60));
  ASSERT_TRUE(FramesUntil([] { return g_TitleScene.modeFramesLeft < kModeSelectFrames - 40; }, 100));
  Press(0, Switch::Push1);
  ASSERT_TRUE(FramesUntil([] { return g_TitleState == kTitleSelect; }, 60)) << g_TitleState;
  std::printf("mode %d\n", g_GameMode);

  // The card on player 1's reader: the login runs to the use-card question.
  ASSERT_TRUE(cards_.Command(std::string("card 0 0102030405060708 ") + kDemoCard));
  ASSERT_TRUE(FramesUntil([] { return g_NetSession.step[0] == 7; }, 1500)) << g_NetSession.step[0];
  Press(0, Switch::Push1);
  ASSERT_TRUE(FramesUntil([] { return g_SidePlayRecords[0].entryDone != 0; }, 600));
  std::printf("frame %d\n", h_.Frame());
}

}  // namespace
