/*
 * Builds the whole platform against a scripted I/O board and checks what comes out: the task
 * order, pads, card and coin units, error code, registry settings and the cause written to the
 * log. A board, when a case has one, is opened first; BuildPlatform then fills the global managers
 * that the checks read. The preload tests build without a board, step the preload task by hand and
 * read the requests it leaves in the live task's queue. Since all this state is global, the
 * fixture resets it before and after every test.
 */
#include "engine/program/system_manager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cabinet/cabinet_io.h"
#include "cabinet/input_pad_ktoio.h"
#include "cabinet/card_task.h"
#include "cabinet/credit_task.h"
#include "cabinet/error_screen.h"
#include "cabinet/operator_settings.h"
#include "engine/application.h"
#include "engine/input_device.h"
#include "engine/key_controller.h"
#include "game/phase.h"
#include "netclient/live_task.h"
#include "platform/win/registry.h"
#include "tests/engine/boot_state.h"
#include "tests/support/temp_dir.h"

namespace {

// A board that answers at once: `units` I/O units, ready after its first update unless
// it never gets ready, and a configuration value (-1: never reported).
class FakeBoard final : public IKtoIO {
 public:
  FakeBoard(int units, bool becomesReady, int config) : units_(units), becomesReady_(becomesReady), config_(config) {}

  int Open() override { return 0; }
  int Close() override { return 0; }
  // Reads 0 until Update has run, so the build has to poll the board before it can see it ready.
  int GetState() override { return updated_ && becomesReady_ ? 1 : 0; }
  int GetBoardCount() override { return units_; }
  int GetBoardInfo(int, uint32_t out[5]) override {
    const uint32_t info[5] = {2, 13, 2, 0, 0};
    std::copy(std::begin(info), std::end(info), out);
    return 0;
  }
  int Update() override {
    updated_ = true;
    return 0;
  }
  // The object frees itself, so an instance must come from new, as in BoardSetupsTable; one on the
  // stack must never be released.
  void Release() override { delete this; }
  int GetSwitches(int, uint8_t out[kSwitchRowBytes]) override {
    std::fill(out, out + kSwitchRowBytes, 0);
    return 0;
  }
  int GetAnalog(int) override { return 0; }
  // Reports -1 before the first Update. The "no configuration" row passes -1 as the value too, so
  // there it stays -1 however often the board is polled.
  int GetBoardConfig() override { return updated_ ? config_ : -1; }
  int GetCoinCount(int, int) override { return 0; }
  int GetCoinStatus(int, int) override { return 0; }
  int SubtractCoins(int, int, uint16_t) override { return 0; }
  int GetSubtractState(int, int) override { return 0; }
  int GetSubtractingCoins(int, int) override { return 0; }
  int SendBoardValue(uint16_t) override { return 1; }
  int GetReaderBusy(int) override { return 0; }
  int GetReaderResult(int) override { return 0; }
  int CardStartDetect(int, uint32_t) override { return 0; }
  int CardGetDetectResult(int, uint32_t out[4]) override {
    std::fill(out, out + 4, 0u);
    return 0;
  }
  int CardStartRead(int, const uint8_t*, uint32_t) override { return 0; }
  int CardGetReadResult(int, uint32_t out[4]) override {
    std::fill(out, out + 4, 0u);
    return 0;
  }
  int CardStartDetectRead(int, uint32_t) override { return 0; }
  int CardFinish(int) override { return 0; }
  int CardCancel(int) override { return 4; }

 private:
  int units_;
  bool becomesReady_;
  int config_;
  bool updated_ = false;
};

uint32_t g_sleeps = 0;
// Returns at once, so a wait of 600 polls costs no real time and its length can still be checked
// through the counter.
void CountSleep(uint32_t) { ++g_sleeps; }

class PlatformBuild : public ::testing::Test {
 protected:
  // Also called by hand for each row of BoardSetupsTable, so it has to leave a clean start however
  // often it runs.
  void SetUp() override {
    testsupport::ResetBootState();
    QBJVS_SystemManager::sleepFn = CountSleep;
    g_sleeps = 0;
  }
  void TearDown() override {
    // BoardSetupsTable tears down after its last row and the framework then does so again, so the
    // shutdown must accept being called with nothing built.
    ShutdownPlatform();
    testsupport::ResetBootState();
  }

  // Declared before port_, whose initializer takes a path from it; members are built in
  // declaration order, so swapping the two would read an unbuilt object.
  testsupport::TempRoot root_;
  // No board answers on this port: both kinds fail to open.
  testsupport::ScopedEnv port_{"QUILLON_COM2", (root_.path() / "no-such-port").string()};
};

// Gives the priorities from head to tail as the list holds them, without sorting, so comparing the
// result checks the running order as well as which tasks are present.
std::vector<uint32_t> RunOrder() {
  std::vector<uint32_t> order;
  for (QB_TaskNode* t = g_DxSystemManager->application->taskList.Head(); t != nullptr; t = QB_TaskList::Next(t)) {
    order.push_back(t->priority);
  }
  return order;
}

// ---------------------------------------------------------------------------------
// The build over the board set-ups
// ---------------------------------------------------------------------------------

TEST_F(PlatformBuild, BoardSetupsTable) {
  enum Board { kNone, kOneUnit, kTwoUnits, kNeverReady, kNoConfig };
  struct Pad {
    int32_t unit, group;
  };
  struct Case {
    const char* what;
    Board board;
    int config;
    // Expected priorities from the head of the task list to its tail.
    std::vector<uint32_t> order;
    std::vector<Pad> pads;  // per side with a battle key controller
    int32_t cardUnits[2];
    bool cardsDisabled;
    struct {
      int32_t unit, slot;
    } coins[2];  // as assigned; a state never assigned keeps its cleared 0, 0
    uint32_t errorCode;
    uint32_t lowResolution;
    const char* coinLog;  // the cause the operator reads for the error screen ("" none)
  };
  const std::vector<uint32_t> noBoardOrder = {0x1001000, 0x1007000, 0x1007001, 0x1008000, 0x1008001, 0x4000000};
  // The same as the order without a board, plus the six entries from 0x1002001 to 0x1006000, which
  // appear only when the board is usable.
  const std::vector<uint32_t> boardOrder = {0x1001000, 0x1002001, 0x1003000, 0x1003001, 0x1003800, 0x1003801,
                                            0x1006000, 0x1007000, 0x1007001, 0x1008000, 0x1008001, 0x4000000};
  // With one unit both sides share unit 0 and differ by group, 1 and 2; with two units each side
  // has its own unit and group 1. The three rows that fail expect the same platform and differ
  // only in the logged cause. The first row's configuration value is not used, as no board is made
  // for it.
  const Case cases[] = {
      {"no board", kNone, 1, noBoardOrder, {}, {0, 1}, true, {{0, 0}, {0, 0}}, 1, 0, "no I/O board opens on COM2"},
      {"one unit", kOneUnit, 1, boardOrder, {{0, 1}, {0, 2}}, {0, 0}, false, {{0, 0}, {0, 1}}, 0, 0, ""},
      {"two units, 640x480", kTwoUnits, 0x10, boardOrder, {{0, 1}, {1, 1}}, {0, 1}, false, {{0, 0}, {1, 0}}, 0, 1, ""},
      {"never ready",
       kNeverReady,
       1,
       noBoardOrder,
       {},
       {0, 1},
       true,
       {{0, 0}, {0, 0}},
       1,
       0,
       "the I/O board was not ready after 600 polls"},
      {"ready, no configuration",
       kNoConfig,
       -1,
       noBoardOrder,
       {},
       {0, 1},
       true,
       {{0, 0}, {0, 0}},
       1,
       0,
       "the I/O board did not report its configuration in 600 polls"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row needs its own clean platform, so the fixture's set-up and tear-down run once per
    // row inside the one test.
    SetUp();
    if (c.board != kNone) {
      const int units = c.board == kTwoUnits ? 2 : 1;
      // The board has to be open before BuildPlatform runs; otherwise the build is left with the
      // port from port_, where nothing opens, and takes the path of the first row.
      ASSERT_TRUE(GetCabinetIo().Open(KtoIoPtr(new FakeBoard(units, c.board != kNeverReady, c.config)), kBoardKindJvs));
    }
    BuildPlatform();
    const QBJVS_SystemManager& cabinet = *g_JvsSystemManager;
    const QBDX_SystemManager& pc = *g_DxSystemManager;

    EXPECT_EQ(RunOrder(), c.order);
    EXPECT_EQ(cabinet.errorCode, c.errorCode);
    EXPECT_EQ(cabinet.lowResolution, c.lowResolution);
    EXPECT_EQ(cabinet.boardReady, c.errorCode == 0 ? 1u : 0u);
    // The credit task exists exactly when there is no error, and it belongs to the cabinet
    // manager; the PC manager's pointer stays null in every row.
    EXPECT_EQ(cabinet.creditTask == nullptr, c.errorCode != 0);
    EXPECT_EQ(pc.creditTask, nullptr);
    // The waits are bounded: a board that is not usable gives up after 600 polls.
    EXPECT_LE(g_sleeps, 1201u);

    // Pads and key controllers: two per side that has a player.
    EXPECT_EQ(GetInputDeviceTable().Count(), c.pads.size());
    for (int side = 0; side < 2; ++side) {
      SCOPED_TRACE(side);
      GAME_KeyControler* first = pc.battleKeyControlers[side];
      GAME_KeyControler* second = pc.secondBattleKeyControlers[side];
      // A side without an expected pad must have no controllers at all. In the failing rows the
      // pad list is empty, so both sides end here.
      if (static_cast<size_t>(side) >= c.pads.size()) {
        EXPECT_EQ(first, nullptr);
        EXPECT_EQ(second, nullptr);
        EXPECT_EQ(pc.GetBattleKeyControler(side), nullptr);
        continue;
      }
      ASSERT_NE(first, nullptr);
      ASSERT_NE(second, nullptr);
      EXPECT_EQ(first->player, side);
      // Both controllers of a side read the same device, which is why the device table counts one
      // pad per side and not two.
      EXPECT_EQ(second->deviceIndex, first->deviceIndex);
      EXPECT_EQ(pc.GetBattleKeyControler(side), first);
      // The table hands out a general device; the cast proves it is a cabinet pad and gives access
      // to its unit and group.
      auto* pad = dynamic_cast<QBKtoIO_CInputPad*>(GetInputDeviceTable().Get(first->deviceIndex));
      ASSERT_NE(pad, nullptr);
      EXPECT_EQ(pad->unit, c.pads[side].unit);
      EXPECT_EQ(pad->group, c.pads[side].group);
    }
    EXPECT_EQ(cabinet.battleKeyControlers[0], nullptr);  // written into the PC manager

    for (int player = 0; player < 2; ++player) {
      SCOPED_TRACE(player);
      // Card tasks are built even when the board fails; they are then marked disabled instead of
      // being left out.
      ASSERT_NE(cabinet.cardTasks[player], nullptr);
      EXPECT_EQ(cabinet.cardTasks[player]->player, player);
      EXPECT_EQ(cabinet.cardTasks[player]->unit, c.cardUnits[player]);
      EXPECT_EQ(cabinet.cardTasks[player]->disabled != 0, c.cardsDisabled);
      EXPECT_EQ(GetCoinCreditState().unit[player], c.coins[player].unit);
      EXPECT_EQ(GetCoinCreditState().slot[player], c.coins[player].slot);
    }
    ASSERT_NE(cabinet.liveTask, nullptr);
    // The build itself queues one request, command 0, and nothing has run yet to take it.
    ASSERT_EQ(cabinet.liveTask->queue.size(), 1u);
    EXPECT_EQ(cabinet.liveTask->queue.front().command, 0);
    EXPECT_NE(cabinet.drawTask, nullptr);
    EXPECT_NE(g_PreloadTask, nullptr);
    EXPECT_EQ(g_PreloadTask->next, nullptr);  // in no list: the start-up phase steps it
    EXPECT_EQ(g_PreloadTask->prev, nullptr);

    // The first frame's break checker shows the cabinet error screen for any error.
    g_DxSystemManager->application->taskList.Execute();
    EXPECT_EQ(g_GamePhase, c.errorCode != 0 ? 16 : 0);
    EXPECT_EQ(g_CabinetErrorKind, c.errorCode != 0 ? 1 : 0);
    // One line says why, whatever the diagnostic log's setting.
    const std::filesystem::path coinLog = root_.path() / "D" / "coin.log";
    std::ifstream in(coinLog, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Windows does not delete a file that is still open here, so the stream is closed first. The
    // file is removed so that the next row reads only its own lines; if none was written, the text
    // is empty and the removal does nothing.
    in.close();
    std::filesystem::remove(coinLog);
    if (*c.coinLog == '\0') {
      EXPECT_EQ(log.find("I/O ERROR"), std::string::npos) << log;
    } else {
      const std::string line = std::string("cabinet: I/O ERROR: ") + c.coinLog;
      EXPECT_NE(log.find(line), std::string::npos) << log;
      // Searches on from the end of the first match, so a cause reported a second time fails the
      // row.
      EXPECT_EQ(log.find("I/O ERROR", log.find(line) + line.size()), std::string::npos) << log;
    }
    TearDown();
  }
}

TEST_F(PlatformBuild, RegistryValuesReachTheCabinetManager) {
  ASSERT_TRUE(plat::registry::WriteDword("SOFTWARE\\VELDOR\\Quorelink", "CoinCredit", 3));
  // The path differs from the one above only in case, and both values must arrive, so key paths
  // have to match regardless of case. The values 3 and 1 differ from the defaults 1 and 0, so a
  // build that ignored the registry would fail.
  ASSERT_TRUE(plat::registry::WriteDword("software\\veldor\\quorelink", "UserSelectEnable", 1));
  BuildPlatform();
  EXPECT_EQ(g_JvsSystemManager->coinCredit, 3u);
  EXPECT_EQ(g_JvsSystemManager->userSelectEnable, 1u);
}

TEST_F(PlatformBuild, RegistryDefaultsWithoutValues) {
  BuildPlatform();
  EXPECT_EQ(g_JvsSystemManager->coinCredit, 1u);
  EXPECT_EQ(g_JvsSystemManager->userSelectEnable, 0u);
}

// ---------------------------------------------------------------------------------
// Preload sequence
// ---------------------------------------------------------------------------------

class PreloadTest : public PlatformBuild {
 protected:
  void SetUp() override {
    PlatformBuild::SetUp();
    // Done before the build so that server text or a finished slot left by an earlier test cannot
    // end the card ID wait early.
    GetBrimoBase().Reset();
    BuildPlatform();
    live_ = g_JvsSystemManager->liveTask;
    // Left in place, it would stand before the first step's own requests in every comparison.
    live_->queue.clear();  // the client start, handled by the live task itself
  }
  // Steps once and takes what the step queued, as the live task would send it.
  std::vector<LiveRequest> StepAndTake() {
    g_PreloadTask->Step();
    std::vector<LiveRequest> taken;
    // The swap also leaves the live queue empty, so to the next step all earlier requests look
    // sent and it does not wait for them.
    taken.swap(live_->queue);
    return taken;
  }
  // What the results store holds once the certification notice brought this text.
  static void SetServerInfo(const char* text) {
    QBBRIMO_CBase& base = GetBrimoBase();
    // Text longer than the field is cut to fit and still terminated.
    std::snprintf(base.gameServerInfo, sizeof base.gameServerInfo, "%s", text);
    base.slots[kBrimoEventCertInit] = kBrimoSlotDone;
  }
  static std::vector<int32_t> Commands(const std::vector<LiveRequest>& requests) {
    std::vector<int32_t> out;
    for (const LiveRequest& r : requests) out.push_back(r.command);
    return out;
  }

  // Borrowed from the cabinet manager; valid only between the build in SetUp and the shutdown in
  // TearDown.
  GAMEBRIMO_CLiveTask* live_ = nullptr;
};

TEST_F(PreloadTest, NetworkDownGoesStraightThrough) {
  // In the error state the task never waits, so five steps take it from the first requests to
  // done.
  live_->state = kLiveStateError;
  EXPECT_EQ(Commands(StepAndTake()), (std::vector<int32_t>{12, 13, 5, 17, 16}));
  const std::vector<LiveRequest> settings = StepAndTake();
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0].command, 9);
  EXPECT_EQ(settings[0].argument, 368);
  EXPECT_EQ(settings[0].player, -1);
  EXPECT_EQ(settings[0].payload, &g_OperatorSettings);  // the whole address, not 32 bits of it
  EXPECT_TRUE(StepAndTake().empty());                   // step 2 → 3 at once
  const std::vector<LiveRequest> rankings = StepAndTake();
  EXPECT_EQ(Commands(rankings), (std::vector<int32_t>{35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46}));
  for (const LiveRequest& r : rankings) EXPECT_EQ(r.player, 0);
  // The fifth step is the last; only the done flag matters here, so whatever it queued is dropped.
  StepAndTake();
  EXPECT_EQ(g_PreloadTask->done, 1);
}

// With the network up each step waits for the requests before it; with it down (offline,
// or a failure on show) nothing would answer them soon, so they stay queued and the
// start-up goes on.
TEST_F(PreloadTest, WaitsForQueuedRequestsOnlyWhileTheNetworkIsUp) {
  struct Case {
    uint32_t online, state;
    bool waits;
  } cases[] = {{1, kLiveWaiting, true}, {0, kLiveWaiting, false}, {1, kLiveStateError, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.online << " " << c.state);
    live_->online = c.online;
    live_->state = c.state;
    // The same task is reused for each case, so it is set back to its first step by hand.
    g_PreloadTask->step = 0;
    live_->queue.clear();
    // Stepped directly, not through StepAndTake, because the requests have to stay in the queue
    // for the next step to find.
    g_PreloadTask->Step();
    EXPECT_EQ(g_PreloadTask->step, 1u);
    g_PreloadTask->Step();  // the first five are still queued
    EXPECT_EQ(g_PreloadTask->step, c.waits ? 1u : 2u);
    // A waiting step adds nothing, leaving the first five. One that goes on adds the settings
    // request: 5 + 1 = 6.
    EXPECT_EQ(live_->queue.size(), c.waits ? 5u : 6u);
  }
}

TEST_F(PreloadTest, CardIdFromTheServerEndsItsSession) {
  live_->online = 1;
  StepAndTake();
  StepAndTake();
  EXPECT_TRUE(StepAndTake().empty());  // connected, but no server text yet: stays
  EXPECT_EQ(g_PreloadTask->step, 2u);
  // The ID sits between two other fields, so the check below also shows that it is cut out at the
  // comma and not copied to the end of the text.
  SetServerInfo("shop=12,card_id=0123456789ABCDEF,x=1");
  const std::vector<LiveRequest> end = StepAndTake();
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(end[0].command, 23);
  EXPECT_EQ(end[0].argument, -1);
  EXPECT_EQ(end[0].player, 0);
  EXPECT_STREQ(live_->GetZOPManager(0)->GetCardId(), "0123456789ABCDEF");
  EXPECT_EQ(g_PreloadTask->step, 3u);
}

TEST_F(PreloadTest, WaitForCardIdIsBounded) {
  live_->online = 1;
  // The server's text is there from the start but holds no card ID, so only the frame limit can
  // end step 2.
  SetServerInfo("shop=12");
  StepAndTake();
  StepAndTake();
  uint32_t frames = 0;
  // The factor of ten only stops the loop if the step never advances; the exact limit is checked
  // after it.
  while (g_PreloadTask->step == 2 && frames < 10 * QB_PreloadTask::kCardIdWaitFrames) {
    StepAndTake();
    ++frames;
  }
  // The count includes the call that moves on to step 3, so the limit is the total number of calls
  // made in step 2.
  EXPECT_EQ(frames, QB_PreloadTask::kCardIdWaitFrames);
  EXPECT_EQ(g_PreloadTask->step, 3u);
}

}  // namespace
