// The whole cabinet at work: the game in-process through the frame harness on the JVS
// board simulator program (coins and buttons on its serial line), the software card
// reader played by card_peer, the real BrimoService in application mode with a data
// root of its own, and fake_remote as the operator's servers with the route set of one
// shop (tools/fake_remote/cabinet). A paid one-player run from a coin to the title,
// a versus by join-in, two faults on the way to the upload, and a service that comes
// a minute after the game. Every wait is bounded
// and paced to the frames (each waits for its bus cycle and for the reply the live task
// waits on) or to the service's own output. The CPU side tops out as soon as play
// starts, so a stage lasts a few frames and the run repeats exactly.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cabinet/coin_credit.h"
#include "cabinet/operator_settings.h"
#include "game/rules/play_field.h"
#include "netclient/client/brimo_api.h"
#include "netclient/player_data_block.h"
#include "netclient/webapi_convert.h"
#include "platform/win/paths.h"
#include "tests/game/play_fixture.h"
#include "tests/netclient/net_game.h"
#include "tests/service/data_root.h"
#include "tests/service/fake_remote.h"
#include "tests/service/service_fixture.h"
#include "tests/support/cabinet_peers.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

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

// A value of an urlencoded form, decoded.
std::string FormDecode(std::string_view s) {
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
}

// The fields of an urlencoded form in the order sent, decoded.
std::vector<std::pair<std::string, std::string>> FormList(std::string_view body) {
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t at = 0; at < body.size();) {
    size_t end = body.find('&', at);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view pair = body.substr(at, end - at);
    const size_t eq = pair.find('=');
    if (eq != std::string_view::npos) out.emplace_back(FormDecode(pair.substr(0, eq)), FormDecode(pair.substr(eq + 1)));
    at = end + 1;
  }
  return out;
}

std::map<std::string, std::string> FormFields(std::string_view body) {
  const auto list = FormList(body);
  return {list.begin(), list.end()};
}

// scripts/demo_shop_hours.sh over a data root, as scripts/run.sh runs it; true when it
// ended well.
bool OpenTheShopAllDay(const std::filesystem::path& root) {
  testsupport::ChildProcess script;
  if (!script.Start({"/bin/bash", std::string(QUILLON_SOURCE_DIR) + "/scripts/demo_shop_hours.sh", root.string()})) {
    return false;
  }
  const std::optional<int> code = script.Wait(kBoundMs);
  EXPECT_EQ(code, 0) << script.Output();
  return code == 0;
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
    serviceRoot_ = root_.path() / "service";
    testsupport::WriteServiceDataRoot(serviceRoot_, 2, 2, remote_.ServiceSettings("demo", "demo-password", "12345678"));
    // The registry of the shop's cabinet (scripts/run.sh writes the same): its game kind
    // names the alive file the route set answers.
    std::ofstream(serviceRoot_ / "registry.ini")
        << "[SOFTWARE\\veldor\\Quorelink]\nGameKind=dword:00000001\nEventNextTime=dword:00000000\n"
           "ConditionTime=dword:0000003c\nTrafficCount=dword:00000001\nLogLevel=dword:00000002\n"
           "NewsPath=sz:D:\\news\nEventPath=sz:D:\\event\nLogPath=sz:D:\\log\n";
    ASSERT_TRUE(cards_.Start(CARD_PEER_BINARY, root_.path() / "run"));
  }

  void StartBrimoService(testsupport::ChildProcess& service) {
    ASSERT_TRUE(
        service.Start({BRIMO_SERVICE_BIN, "-app"}, {{"QUILLON_ROOT", serviceRoot_.string()},
                                                    {"QUILLON_EVENT_LOG", (serviceRoot_ / "events.txt").string()}}));
    ASSERT_TRUE(service.WaitForLine("×ボタン", kBoundMs)) << service.Output();
  }

  // The cabinet boots on the board simulator program, its data root laid out by
  // beforeStart_, its local time at localHour_:00; no frame runs.
  void StartCabinet() {
    harness::Options options;
    options.board = harness::BoardKind::SimProcess;
    options.simBinary = JVS_SIM_BINARY;
    options.device = harness::DeviceKind::Recording;
    options.beforeStart = beforeStart_;
    ASSERT_TRUE(h_.Boot(options)) << h_.Error();
    auto time = std::make_unique<FixedLocalTime>();
    time->hour = localHour_;
    time_ = time.get();
    GetProfiler().SetTimer(std::move(time));
  }

  // The cabinet boots and runs to the title, online and certified, with the start-up
  // requests done.
  void BootCabinet() {
    ASSERT_NO_FATAL_FAILURE(StartCabinet());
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

  // Runs frames until the condition holds, at most `limit`; Button 1 goes down every
  // eighth frame, which hurries the screens between the stages along.
  bool HurryUntil(const std::function<bool()>& condition, int limit, bool bothSides = false) {
    for (int i = 0; i < limit; ++i) {
      if (i % 8 == 0) h_.Tap(0, Switch::Push1, h_.Frame() + 2);
      if (i % 8 == 0 && bothSides) h_.Tap(1, Switch::Push1, h_.Frame() + 2);
      Frames(1);
      if (condition()) return true;
    }
    return false;
  }

  // A coin in player 1's slot, the credit shown, START and the mode select's first
  // mode: the five-stage run's character select.
  void PayAndStart() {
    h_.InsertCoins(0, 1, h_.Frame() + 2);
    ASSERT_TRUE(FramesUntil([] { return GetCoinCreditState().GetCredits(0) == 1; }, 60));
    Frames(1);
    EXPECT_TRUE(Shows(u"1 CREDIT(S)"));
    Press(0, Switch::Start);
    ASSERT_TRUE(FramesUntil([] { return g_TitleState == kTitleModeSelect; }, 60));
    // The select takes buttons from its 31st frame.
    ASSERT_TRUE(FramesUntil([] { return g_TitleScene.modeFramesLeft < kModeSelectFrames - 31; }, 100));
    Press(0, Switch::Push1);
    ASSERT_TRUE(FramesUntil([] { return g_TitleState == kTitleSelect; }, 60)) << g_TitleState;
    ASSERT_EQ(g_GameMode, kModeFiveStage);
  }

  // The card on player 1's reader: the login runs to the use-card question, which shows
  // the card's name and its record; yes.
  void LogIn() {
    ASSERT_TRUE(cards_.Command(std::string("card 0 0102030405060708 ") + kDemoCard));
    ASSERT_TRUE(FramesUntil([] { return g_NetSession.step[0] == 7; }, 1500)) << g_NetSession.step[0];
    Frames(1);
    EXPECT_TRUE(Shows(u"ミナト"));
    EXPECT_TRUE(Shows(u"9戦  5勝"));  // 5 wins, 3 losses, 1 draw
    Press(0, Switch::Push1);
    ASSERT_TRUE(FramesUntil([] { return g_SidePlayRecords[0].entryDone != 0; }, 600));
    EXPECT_EQ(GetGameData().players[0].hasCard, 1);
  }

  // The character, then the five stages: the CPU side tops out as soon as each one's
  // play starts. `between` runs after the stage of that number.
  void PlayTheRun(const std::function<void(int)>& between = {}) {
    Press(0, Switch::Push1);
    ASSERT_TRUE(FramesUntil([] { return g_GamePhase == kPhasePlay; }, 400));
    for (int stage = 0; stage < 5; ++stage) {
      SCOPED_TRACE(stage);
      ASSERT_TRUE(HurryUntil([] { return g_PlayState == kPlayStatePlay; }, 3000)) << g_PlayState;
      EXPECT_EQ(g_StageIndex, stage);
      gametest::FillToTopOut(g_PlayFields[1]);
      Frames(1);
      ASSERT_TRUE(HurryUntil([] { return g_PlayState != kPlayStatePlay; }, 600));
      if (between) {
        ASSERT_NO_FATAL_FAILURE(between(stage));
      }
    }
    ASSERT_TRUE(HurryUntil([] { return g_PlayState == kPlayStateResults; }, 3000)) << g_PlayState;
  }

  // From the results to the title.
  void LeaveToTitle() {
    ASSERT_TRUE(HurryUntil([] { return g_PlayState != kPlayStateResults; }, 3000)) << g_PlayState;
    ASSERT_TRUE(HurryUntil([] { return g_GamePhase == kPhaseTitle; }, 6000)) << g_PlayState;
  }

  std::function<void()> beforeStart_;
  int32_t localHour_ = 12;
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
  const OperatorSettings settingsBefore = g_OperatorSettings;
  ASSERT_NO_FATAL_FAILURE(PayAndStart());
  ASSERT_NO_FATAL_FAILURE(LogIn());
  ASSERT_NO_FATAL_FAILURE(PlayTheRun());

  // The results: the card's data block goes up while they show.
  const PlayerDataBlock played = g_PlayerDataBlocks[0];
  EXPECT_TRUE(played.IsRunCleared(0));
  ASSERT_NO_FATAL_FAILURE(LeaveToTitle());

  // What the card server took: one data block update, its fields in the order sent.
  const std::vector<testsupport::SeenRequest> uploads = CardPosts("type", "776");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(CardPosts("type", "772").size(), 0u) << "the five-stage run has no best score to send";
  const std::vector<std::pair<std::string, std::string>> form = FormList(uploads[0].body);
  std::vector<std::string> names;
  for (const auto& [name, value] : form) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"tenpo_id", "gid", "card_no", "dosu", "mac_addr", "type", "request_flag",
                                             "cmd_str", "data", "v", "trid"}));
  const std::map<std::string, std::string> fields(form.begin(), form.end());
  EXPECT_EQ(fields.at("tenpo_id"), "1234");
  EXPECT_EQ(fields.at("gid"), "1");
  EXPECT_EQ(fields.at("card_no"), kDemoCard);
  EXPECT_EQ(fields.at("dosu"), "0");
  EXPECT_EQ(fields.at("mac_addr"), "000000000000");  // the loopback adapter's
  EXPECT_EQ(fields.at("request_flag"), "0");
  EXPECT_EQ(fields.at("cmd_str"), "768");
  EXPECT_EQ(fields.at("v"), "1");
  EXPECT_EQ(fields.at("trid").size(), 32u);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(fields.at("data").c_str())) << fields.at("data");
  const pugi::xml_node info = doc.child("root").child("info");
  std::vector<std::pair<std::string, std::string>> infoFields;
  for (const pugi::xml_node child : info.children()) infoFields.emplace_back(child.name(), child.text().get());
  EXPECT_EQ(infoFields, (std::vector<std::pair<std::string, std::string>>{{"card_id", kDemoCard},
                                                                          {"tenpo_id", "1234"},
                                                                          {"tenpo_name", "Demo Arcade"},
                                                                          {"pref_name", ""},
                                                                          {"tenpo_ip_addr", "127.0.0.1"},
                                                                          {"local_ip_addr", "127.0.0.1"},
                                                                          {"mac_addr", "000000000000"},
                                                                          {"game_id", "302300"}}));
  const pugi::xml_node data = doc.child("root").child("data");
  std::vector<std::string> dataNames;
  for (const pugi::xml_node child : data.children()) dataNames.emplace_back(child.name());
  EXPECT_EQ(dataNames, (std::vector<std::string>{"card_id", "bdata", "bdata_size"}));
  EXPECT_STREQ(data.child("card_id").text().get(), kDemoCard);
  const std::string bdata = data.child("bdata").text().get();
  EXPECT_EQ(bdata.size(), 688u);
  EXPECT_STREQ(data.child("bdata_size").text().get(), "689");
  const std::optional<std::vector<uint8_t>> block = Base64Decode(bdata.c_str(), 0);
  ASSERT_TRUE(block.has_value());
  ASSERT_EQ(block->size(), static_cast<size_t>(PlayerDataBlock::kSize));
  PlayerDataBlock sent;
  std::memcpy(sent.bytes, block->data(), PlayerDataBlock::kSize);
  EXPECT_TRUE(sent.Verify()) << "sealed";
  EXPECT_TRUE(sent.IsRunCleared(0)) << "the five-stage run cleared";
  EXPECT_EQ(sent.GetValue(kCounterShop), 1234u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent.bytes) + 68, 16), kDemoCard) << "stamped with the card";
  for (int i = 0; i < PlayerDataBlock::kCounters; ++i) {
    if (i == kCounterShop) continue;
    EXPECT_EQ(sent.GetValue(i), played.GetValue(i)) << "counter " << i << " as the run left it";
  }
  // The play's income start and end, and the card's session ended after the upload.
  const std::vector<testsupport::SeenRequest> all = remote_.Requests();
  std::vector<std::string> incomes;
  size_t uploadAt = 0, sessionEndAt = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    auto f = FormFields(all[i].body);
    if (all[i].target == "/service/incom/incom.php") incomes.push_back(f["cmd_str"] + " " + f["card_id"]);
    if (f["type"] == "776") uploadAt = i;
    if (f["type"] == "402" && f["card_no"] == kDemoCard) sessionEndAt = i;
  }
  EXPECT_EQ(incomes,
            (std::vector<std::string>{std::string("Game_Start ") + kDemoCard, std::string("Game_End ") + kDemoCard}));
  EXPECT_GT(sessionEndAt, uploadAt);

  // The bookkeeping file: the coin in today's row, the play credit.
  std::ifstream file(plat::MapWindowsPath("D:saved.dat"), std::ios::binary);
  OperatorSettings saved{};
  file.read(reinterpret_cast<char*>(&saved), sizeof saved);
  ASSERT_EQ(file.gcount(), static_cast<std::streamsize>(sizeof saved));
  EXPECT_EQ(saved.words[kSetPlayCredits], settingsBefore.words[kSetPlayCredits] + 1);
  EXPECT_EQ(saved.Row(0)[kRowCoins], settingsBefore.Row(0)[kRowCoins] + 1);
  EXPECT_NE(saved.Row(0)[kRowYear], 0u);

  // The service's log: every answer's code known, no error entry.
  const std::string log = testsupport::ReadSystemLog(serviceRoot_);
  EXPECT_EQ(log.find("UNKNOWN_ERROR"), std::string::npos) << log;
  EXPECT_EQ(log.find("rror"), std::string::npos) << log;
  EXPECT_NE(log.find("CARD: response code=27"), std::string::npos) << "the reissue test: none reserved";
}

// The remote card server answers the data block's upload with status 500 once.
TEST_F(Cabinet, TheUploadAnsweredWithAServerErrorOnce) {
  remote_.SetRoutes(
      "route POST /service/card/cardn.cgi\nwhen type=776\nonce upload-failed\nstatus 500 Internal Server Error\n"
      "body busy\nend\n" +
      ReadText(remoteDir_ / "routes"));
  testsupport::ChildProcess service;
  ASSERT_NO_FATAL_FAILURE(StartBrimoService(service));
  ASSERT_NO_FATAL_FAILURE(BootCabinet());
  ASSERT_NO_FATAL_FAILURE(PayAndStart());
  ASSERT_NO_FATAL_FAILURE(LogIn());
  ASSERT_NO_FATAL_FAILURE(PlayTheRun());
  // The failed update is reported, not lost in silence: the error box shows, then the
  // command is dropped (no second try), and the play goes on to the title.
  int errorFrames = 0;
  ASSERT_TRUE(HurryUntil(
      [&] {
        if (Live().state == kLiveStateError) ++errorFrames;
        return g_PlayState != kPlayStateResults;
      },
      3000));
  ASSERT_NO_FATAL_FAILURE(LeaveToTitle());
  EXPECT_GT(errorFrames, 0) << "the error box";
  EXPECT_EQ(CardPosts("type", "776").size(), 1u);
  EXPECT_EQ(CardPosts("type", "402").size(), 2u) << "the boot card's session end and the player's";
  ASSERT_TRUE(FramesUntil([&] { return Live().state != kLiveStateError && Live().IsQueueEmpty(); }, 600));
  EXPECT_EQ(Live().online, 1u);
  EXPECT_EQ(GetNetStatusKind(), kNetStatusNone);
  const std::string log = testsupport::ReadSystemLog(serviceRoot_);
  EXPECT_NE(log.find("http_status_code_500"), std::string::npos) << log;
  EXPECT_EQ(log.find("UNKNOWN_ERROR"), std::string::npos) << log;
}

// The service killed during the run and started again: the cabinet comes back online
// by itself and the data block goes up after the reconnection.
TEST_F(Cabinet, TheServiceRestartedBetweenTheLoginAndTheUpload) {
  testsupport::ChildProcess first;
  ASSERT_NO_FATAL_FAILURE(StartBrimoService(first));
  ASSERT_NO_FATAL_FAILURE(BootCabinet());
  ASSERT_NO_FATAL_FAILURE(PayAndStart());
  ASSERT_NO_FATAL_FAILURE(LogIn());
  testsupport::ChildProcess second;
  ASSERT_NO_FATAL_FAILURE(PlayTheRun([&](int stage) {
    if (stage != 1) return;
    first.Signal(SIGKILL);
    ASSERT_TRUE(first.Wait(kBoundMs).has_value());
    ASSERT_TRUE(AwaitReal([] { return BrimoApiIsPipeLost() != 0; }));
    ASSERT_NO_FATAL_FAILURE(StartBrimoService(second));
    ASSERT_TRUE(HurryUntil([] { return GetBrimoBase().started != 0 && BrimoApiIsPipeLost() == 0; },
                           static_cast<int>(2 * kLiveRestartFirstFrames) + 1));
    ASSERT_TRUE(AwaitReal([] { return BrimoApiIsCertified() != 0; })) << second.Output();
  }));
  const size_t restarted = remote_.Requests().size();
  ASSERT_NO_FATAL_FAILURE(LeaveToTitle());
  // The block went up once, through the second service, with the card's id.
  const std::vector<testsupport::SeenRequest> uploads = CardPosts("type", "776");
  ASSERT_EQ(uploads.size(), 1u);
  const std::vector<testsupport::SeenRequest> all = remote_.Requests();
  const auto at = std::find_if(all.begin(), all.end(),
                               [](const testsupport::SeenRequest& r) { return FormFields(r.body)["type"] == "776"; });
  EXPECT_GE(static_cast<size_t>(at - all.begin()), restarted);
  EXPECT_EQ(FormFields(uploads[0].body)["card_no"], kDemoCard);
  EXPECT_EQ(Live().online, 1u);
  EXPECT_EQ(GetNetStatusKind(), kNetStatusNone);
  const std::string log = testsupport::ReadSystemLog(serviceRoot_);
  EXPECT_EQ(log.find("rror"), std::string::npos) << log;
}

// The demo's data root at three in the morning: scripts/run.sh opens its shop all day
// (scripts/demo_shop_hours.sh), so no closing notice shows and a card laid after START
// is logged in. With the default hours (08:00 to 00:00) the shop is closed at 03:00 and
// the reader is never asked for the card.
TEST_F(Cabinet, TheDemosShopTakesACardAtThreeInTheMorning) {
  beforeStart_ = [] { ASSERT_TRUE(OpenTheShopAllDay(std::getenv("QUILLON_ROOT"))); };
  localHour_ = 3;
  testsupport::ChildProcess service;
  ASSERT_NO_FATAL_FAILURE(StartBrimoService(service));
  ASSERT_NO_FATAL_FAILURE(BootCabinet());
  // The demo runs on the default settings but for the closing time, at the opening time.
  OperatorSettings expected;
  SetDefaultSettings(expected);
  expected.words[kSetCloseHour] = expected.words[kSetOpenHour];
  expected.words[kSetCloseMinute] = expected.words[kSetOpenMinute];
  EXPECT_EQ(std::memcmp(&g_OperatorSettingsSaved, &expected, sizeof expected), 0);
  EXPECT_EQ(GetNetStatusKind(), kNetStatusNone);

  ASSERT_NO_FATAL_FAILURE(PayAndStart());
  ASSERT_NO_FATAL_FAILURE(LogIn());
  EXPECT_FALSE(CardPosts("card_no", kDemoCard).empty());
}

// The demo's hours script over a data root whose saved.dat the test menu saved: the
// file stays as the operator left it, byte for byte, also when NETWORK SETTING's
// DEFAULT saved the default hours (08:00 to 00:00), which are the operator's choice
// like any other. Only a missing or empty file gets the demo's hours, open all day.
TEST(DemoShopHours, HoursSavedInTheTestMenuAreKept) {
  struct Case {
    const char* name;
    bool networkDefault;  // DEFAULT chosen in NETWORK SETTING before the save
  } cases[] = {
      {"DEFAULT's hours", true},
      {"the operator's hours", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempRoot root;
    SetDefaultSettings(g_OperatorSettings);
    g_OperatorSettings.words[kSetOpenHour] = 10;
    g_OperatorSettings.words[kSetOpenMinute] = 30;
    g_OperatorSettings.words[kSetCloseHour] = 23;
    g_OperatorSettings.words[kSetPlayCredits] = 7;
    g_OperatorSettings.Row(0)[kRowCoins] = 12;
    if (c.networkDefault) ResetNetworkSettings();
    ASSERT_TRUE(SaveSettingsFile());
    const std::filesystem::path file = root.path() / "D" / "saved.dat";
    const std::string saved = ReadText(file);
    ASSERT_EQ(saved.size(), sizeof(OperatorSettings));
    if (c.networkDefault) {
      ASSERT_EQ(g_OperatorSettingsSaved.words[kSetOpenHour], 8u);
      ASSERT_EQ(g_OperatorSettingsSaved.words[kSetCloseHour], 0u);
    }

    ASSERT_TRUE(OpenTheShopAllDay(root.path()));
    EXPECT_EQ(ReadText(file), saved);
  }
}

TEST(DemoShopHours, AMissingOrEmptyFileIsWrittenOpenAllDay) {
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "an empty file" : "no file");
    testsupport::TempDir root;
    const std::filesystem::path file = root.path() / "D" / "saved.dat";
    if (empty) {
      std::filesystem::create_directories(file.parent_path());
      std::ofstream{file};
    }
    ASSERT_TRUE(OpenTheShopAllDay(root.path()));
    OperatorSettings expected;
    SetDefaultSettings(expected);
    expected.words[kSetCloseHour] = expected.words[kSetOpenHour];
    expected.words[kSetCloseMinute] = expected.words[kSetOpenMinute];
    const std::string written = ReadText(file);
    ASSERT_EQ(written.size(), sizeof expected);
    EXPECT_EQ(std::memcmp(written.data(), &expected, sizeof expected), 0);  // little-endian words
  }
}

// The service started a minute after the game, as a cabinet whose service is late or
// was restarted by hand: the game boots offline, gives up its start-up's start, and
// starts its client again by itself within its waits; the cabinet is certified, and a
// card login goes out to the card server, with nobody at the test menu.
TEST_F(Cabinet, AServiceStartedAMinuteAfterTheGameIsTakenUpWithoutTheOperator) {
  ASSERT_NO_FATAL_FAILURE(StartCabinet());
  Frames(3600);
  ASSERT_EQ(GetBrimoBase().started, 0);
  EXPECT_EQ(Live().online, 0u);
  EXPECT_EQ(GetNetStatusKind(), kNetStatusOffline);

  testsupport::ChildProcess service;
  ASSERT_NO_FATAL_FAILURE(StartBrimoService(service));
  ASSERT_TRUE(FramesUntil([] { return GetBrimoBase().started != 0; }, static_cast<int>(kLiveRestartLongestFrames) + 1));
  ASSERT_TRUE(AwaitReal([] { return BrimoApiIsCertified() != 0; })) << service.Output();
  // What the start-up queued while offline goes out now, the rankings last.
  ASSERT_TRUE(FramesUntil([&] { return Live().online != 0 && Live().IsQueueEmpty(); }, 6000));
  EXPECT_EQ(GetNetStatusKind(), kNetStatusNone);

  // The coin brings the title back from wherever the attract cycle is.
  ASSERT_NO_FATAL_FAILURE(PayAndStart());
  ASSERT_NO_FATAL_FAILURE(LogIn());
  EXPECT_FALSE(CardPosts("card_no", kDemoCard).empty());
}

// Versus by join-in: player 2 pays and presses START during player 1's first stage,
// logs in with a card of their own, and the versus is played out; the battle result
// uploads both cards' blocks and statistics.
TEST_F(Cabinet, AVersusByJoinInUploadsBothCards) {
  testsupport::ChildProcess service;
  ASSERT_NO_FATAL_FAILURE(StartBrimoService(service));
  ASSERT_NO_FATAL_FAILURE(BootCabinet());
  ASSERT_NO_FATAL_FAILURE(PayAndStart());
  ASSERT_NO_FATAL_FAILURE(LogIn());
  Press(0, Switch::Push1);
  ASSERT_TRUE(HurryUntil([] { return g_GamePhase == kPhasePlay && g_PlayState == kPlayStatePlay; }, 3000));
  // The one unit's reader serves both sides: player 2's card is laid on it.
  ASSERT_TRUE(cards_.Command("card 0 0A0B0C0D0E0F1011 DEMO000000000002"));
  h_.InsertCoins(1, 1, h_.Frame() + 2);
  h_.Tap(1, Switch::Start, h_.Frame() + 8);
  ASSERT_TRUE(FramesUntil([] { return g_GamePhase == kPhaseJoinIn; }, 60));
  ASSERT_TRUE(FramesUntil([] { return g_GamePhase == kPhaseTitle && g_TitleState == kTitleSelect; }, 300));
  ASSERT_EQ(g_GameMode, kModeVersus);
  ASSERT_TRUE(FramesUntil([] { return g_NetSession.step[1] == 7; }, 1500)) << g_NetSession.step[1];
  Frames(1);
  EXPECT_TRUE(Shows(u"ハルカ"));
  Press(1, Switch::Push1);
  ASSERT_TRUE(FramesUntil([] { return g_SidePlayRecords[1].entryDone != 0; }, 600));
  EXPECT_EQ(GetGameData().players[1].hasCard, 1);
  for (int round = 0; round < 5 && g_PlayState != kPlayStateBattleResult; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(HurryUntil(
        [] {
          return (g_GamePhase == kPhasePlay && g_PlayState == kPlayStatePlay) || g_PlayState == kPlayStateBattleResult;
        },
        3000, true))
        << g_PlayState;
    if (g_PlayState == kPlayStateBattleResult) break;
    gametest::FillToTopOut(g_PlayFields[1]);
    Frames(1);
    ASSERT_TRUE(HurryUntil([] { return g_PlayState != kPlayStatePlay; }, 600, true));
  }
  ASSERT_TRUE(HurryUntil([] { return g_PlayState == kPlayStateBattleResult; }, 3000, true)) << g_PlayState;
  ASSERT_TRUE(HurryUntil([] { return g_PlayState != kPlayStateBattleResult; }, 3000, true)) << g_PlayState;

  // What the card server took after the battle: both blocks, then each card's totals
  // and tally, every one under its own card's id.
  std::vector<std::string> updates;
  std::map<std::string, std::vector<std::string>> data;  // card → the data texts, in order
  for (const testsupport::SeenRequest& r : remote_.Requests()) {
    auto f = FormFields(r.body);
    if (f["type"] != "776" && f["type"] != "772") continue;
    updates.push_back(f["type"] + " " + f["card_no"]);
    data[f["card_no"]].push_back(f["data"]);
  }
  const std::string one = kDemoCard, two = "DEMO000000000002";
  EXPECT_EQ(updates, (std::vector<std::string>{"776 " + one, "776 " + two, "772 " + one, "772 " + one, "772 " + two,
                                               "772 " + two}));
  struct Side {
    std::string card;
    uint32_t wins, losses;            // the block's and the totals', after the battle
    uint32_t tallyWins, tallyLosses;  // the card had no tally before
  };
  const uint32_t now = static_cast<uint32_t>(time_->time);
  // The cards came with 5 wins and 3 losses, and 2 wins and 4 losses.
  for (const Side& side : {Side{one, 6, 3, 1, 0}, Side{two, 2, 5, 0, 1}}) {
    SCOPED_TRACE(side.card);
    ASSERT_EQ(data[side.card].size(), 3u);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(data[side.card][0].c_str()));
    const pugi::xml_node bdata = doc.child("root").child("data");
    EXPECT_EQ(std::string(bdata.child("card_id").text().get()), side.card);
    const std::optional<std::vector<uint8_t>> block = Base64Decode(bdata.child("bdata").text().get(), 0);
    ASSERT_TRUE(block.has_value());
    ASSERT_EQ(block->size(), static_cast<size_t>(PlayerDataBlock::kSize));
    PlayerDataBlock sent;
    std::memcpy(sent.bytes, block->data(), PlayerDataBlock::kSize);
    EXPECT_TRUE(sent.Verify());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent.bytes) + 68, 16), side.card);
    EXPECT_EQ(sent.GetValue(kCounterShop), 1234u);
    EXPECT_EQ(sent.GetValue(kCounterMatchWins), side.wins);
    EXPECT_EQ(sent.GetValue(kCounterMatchLosses), side.losses);
    // The totals (0, 0, 0) mirror the block's counters; the tally (0, 1, 0) counts
    // this battle's win or loss.
    for (int k = 1; k <= 2; ++k) {
      SCOPED_TRACE(k);
      pugi::xml_document detail;
      ASSERT_TRUE(detail.load_string(data[side.card][k].c_str()));
      const pugi::xml_node d = detail.child("root").child("data");
      EXPECT_EQ(d.child("pcol1").text().as_uint(), 0u);
      EXPECT_EQ(d.child("pcol2").text().as_uint(), static_cast<uint32_t>(k - 1));
      EXPECT_EQ(d.child("pcol3").text().as_uint(), 0u);
      EXPECT_EQ(d.child("score_ui1").text().as_uint(), k == 1 ? side.wins : side.tallyWins);
      EXPECT_EQ(d.child("score_ui2").text().as_uint(), k == 1 ? side.losses : side.tallyLosses);
      EXPECT_EQ(d.child("score_ui4").text().as_uint(), sent.GetValue(kCounterLastCharacter));
      EXPECT_EQ(d.child("score_ui6").text().as_uint(), now);
    }
  }
  const std::string log = testsupport::ReadSystemLog(serviceRoot_);
  EXPECT_EQ(log.find("rror"), std::string::npos) << log;
}

}  // namespace
