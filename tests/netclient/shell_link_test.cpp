// The launcher link against launcher_peer, a launcher in its own process: the busy
// flag and event, the player, hold and leave bytes, the status word and the countdown
// it gives, and a launcher that is absent, stalled, holding the block's mutex or killed
// while holding it, each of which must leave every call within its bound.
#include "netclient/client/shell_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/registry.h"
#include "platform/win/shm/shm.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsToRun(const std::function<void()>& call) {
  const Clock::time_point start = Clock::now();
  call();
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The connect bound of links that must reach an accepting launcher: the launcher is a
// process of its own, which a busy machine may leave unscheduled for longer than the
// cabinet's bound while the link waits for it to take the connection.
constexpr uint32_t kPatientConnectMs = 30000;
// What the launcher must answer: as patient, for the same reason.
constexpr int kLauncherBoundMs = 30000;
// The slowest of some 64 Ki byte writes, each at most its 10 ms write bound: a busy
// machine (two cores and two dozen busy loops) adds a few hundred ms to the worst one.
constexpr int64_t kStalledWriteMs = 2000;

// The countdown the frame shows for a status word, in whole seconds.
int32_t CountdownSeconds(int32_t status) { return (status + 999) / 1000; }

class ShellLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(root_.path().empty()); }

  void StartLauncher(std::vector<std::string> args = {}) {
    args.insert(args.begin(), LAUNCHER_PEER_PATH);
    ASSERT_TRUE(launcher_.Start(args));
    ASSERT_TRUE(launcher_.WaitForLine("ready", kLauncherBoundMs).has_value());
  }
  // A command to the launcher and its answer line.
  std::string Ask(const std::string& command, const std::string& answer) {
    launcher_.WriteLine(command);
    return launcher_.WaitForLine(answer, kLauncherBoundMs).value_or("(no answer)");
  }
  // Every byte the launcher has printed so far, once the line `last` has come.
  std::vector<int> BytesUpTo(const std::string& last) {
    std::vector<int> bytes;
    if (!launcher_.WaitForLine(last, kLauncherBoundMs)) return bytes;
    const std::string& out = launcher_.Output();
    for (size_t at = out.find("byte "); at != std::string::npos; at = out.find("byte ", at + 1)) {
      bytes.push_back(std::atoi(out.c_str() + at + 5));
    }
    return bytes;
  }

  testsupport::TempRoot root_;
  testsupport::ScopedEnv runDir_{"QUILLON_RUN_DIR", (root_.path() / "run").string()};
  testsupport::ChildProcess launcher_;
};

TEST_F(ShellLinkTest, CoinsMakeTheCabinetBusy) {
  StartLauncher();
  ShellLink link(0, kPatientConnectMs);
  link.SetCoinsCredits(0, 0);
  EXPECT_EQ(Ask("events", "events"), "events busy=0 pipefailed=0");
  EXPECT_EQ(Ask("busy", "busy"), "busy 0");
  link.SetCoinsCredits(1, 0);
  EXPECT_EQ(Ask("events", "events"), "events busy=1 pipefailed=0");
  EXPECT_EQ(Ask("busy", "busy"), "busy 1");
  link.SetCoinsCredits(0, 0);
  EXPECT_EQ(Ask("busy", "busy"), "busy 0");
}

TEST_F(ShellLinkTest, PlayersHoldAndLeaveReachTheLauncherInOrder) {
  StartLauncher();
  ShellLink link(0, kPatientConnectMs);
  link.PlayerStart(0);
  link.PlayerStart(1);
  EXPECT_EQ(link.GetStartedPlayers(), 2);
  EXPECT_EQ(Ask("busy", "busy"), "busy 1");
  EXPECT_TRUE(link.PlayerEnd(0));
  EXPECT_TRUE(link.PlayerEnd(1));
  EXPECT_FALSE(link.PlayerEnd(0));  // nobody left: nothing is sent
  EXPECT_EQ(link.GetStartedPlayers(), 0);
  EXPECT_FALSE(link.Leave());  // no hold yet
  link.BeginHold();
  ASSERT_TRUE(plat::registry::WriteDword(kShellGameResultKey, kShellGameResultValue, 7));
  EXPECT_TRUE(link.Leave());
  EXPECT_EQ(BytesUpTo("byte 14"), (std::vector<int>{0, 1, 8, 9, 12, 14}));
  EXPECT_EQ(plat::registry::QueryDword(kShellGameResultKey, kShellGameResultValue), 0u);
}

TEST_F(ShellLinkTest, TheStatusWordIsReadOnlyWhenTheLauncherSetIt) {
  StartLauncher();
  ShellLink link(0);
  EXPECT_EQ(link.ReadStatus(), -1);
  Ask("status 1 1500", "status set");
  EXPECT_EQ(link.ReadStatus(), 1500);
  EXPECT_EQ(CountdownSeconds(link.ReadStatus()), 2);
  Ask("status 1 0", "status set");
  EXPECT_EQ(link.ReadStatus(), 0);  // the game closes itself
  Ask("status 0 777", "status set");
  EXPECT_EQ(link.ReadStatus(), -1);
}

TEST_F(ShellLinkTest, WithoutALauncherTheLinkWorksAlone) {
  int64_t ms = MsToRun([] {
    ShellLink link(0);
    link.SetCoinsCredits(2, 1);
    link.PlayerStart(0);
    EXPECT_FALSE(link.SendByte(3));
    EXPECT_EQ(link.ReadStatus(), -1);
    // The objects are the game's own now, readable as a launcher would read them.
    plat::shm::NamedEvent busy;
    plat::shm::NamedEvent pipeFailed;
    ASSERT_EQ(busy.Open(kShellBusyEventName), 0);
    ASSERT_EQ(pipeFailed.Open(kShellPipeFailedEventName), 0);
    EXPECT_TRUE(busy.IsSet());
    EXPECT_TRUE(pipeFailed.IsSet());
  });
  EXPECT_LT(ms, 1000);
}

TEST_F(ShellLinkTest, ALauncherWithoutItsPipeIsTold) {
  StartLauncher({"--no-pipe"});
  ShellLink link(0);
  EXPECT_EQ(Ask("events", "events"), "events busy=0 pipefailed=1");
  EXPECT_FALSE(link.SendByte(0));

  ShellLink skipping(ShellLink::kFlagNoPipe);  // asked not to open it: nothing more said
  EXPECT_FALSE(skipping.SendByte(0));
}

TEST_F(ShellLinkTest, ALauncherThatNeverAcceptsCostsOnlyTheConnectBound) {
  StartLauncher({"--no-accept"});
  const int64_t ms = MsToRun([] { ShellLink link(0); });
  EXPECT_LT(ms, 10 * kLauncherConnectMs);
  EXPECT_EQ(Ask("events", "events"), "events busy=0 pipefailed=1");
}

TEST_F(ShellLinkTest, ALauncherThatStopsReadingLosesBytesButNeverStallsTheGame) {
  StartLauncher();
  ShellLink link(0, kPatientConnectMs);
  ASSERT_EQ(Ask("stop-reading", "reading"), "reading off");
  // Until the pipe is full every byte goes; then each waits its bound and is lost.
  int sent = 0;
  int lost = 0;
  int64_t slowest = 0;
  for (int i = 0; i < 100000 && lost < 3; ++i) {
    bool taken = false;
    slowest = std::max(slowest, MsToRun([&] { taken = link.SendByte(2); }));
    taken ? ++sent : ++lost;
  }
  EXPECT_EQ(lost, 3);
  // A lost byte costs the game its write bound; a stalled write would wait for the
  // launcher for ever.
  EXPECT_LT(slowest, kStalledWriteMs);
  // Reading again, the launcher gets every byte that was taken, and later ones go again.
  ASSERT_EQ(Ask("read", "reading"), "reading on");
  // The launcher drains the full pipe at its own pace, so the next byte may still meet it
  // full and be lost; one is taken once there is room.
  bool taken = false;
  for (int i = 0; i < 500 && !taken; ++i) taken = link.SendByte(14);
  EXPECT_TRUE(taken);
  const std::vector<int> bytes = BytesUpTo("byte 14");
  EXPECT_EQ(bytes.size(), static_cast<size_t>(sent) + 1);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 2), sent);
}

TEST_F(ShellLinkTest, ALauncherHoldingTheMutexDelaysTheBusyFlagNotTheGame) {
  StartLauncher();
  ShellLink link(0);
  Ask("status 1 5000", "status set");
  ASSERT_EQ(Ask("lock", "locked"), "locked");
  int32_t status = 0;
  EXPECT_LT(MsToRun([&] { status = link.ReadStatus(); }), 10 * kLauncherLockMs);
  EXPECT_EQ(status, -1);
  EXPECT_LT(MsToRun([&] { link.SetCoinsCredits(1, 0); }), 10 * kLauncherLockMs);  // its byte waits
  ASSERT_EQ(Ask("unlock", "unlocked"), "unlocked");
  EXPECT_EQ(Ask("busy", "busy"), "busy 0");
  EXPECT_EQ(link.ReadStatus(), 5000);  // and writes the busy flag it owes
  EXPECT_EQ(Ask("busy", "busy"), "busy 1");
}

TEST_F(ShellLinkTest, ALauncherKilledHoldingTheMutexReleasesIt) {
  StartLauncher();
  ShellLink link(0);
  Ask("status 1 3000", "status set");
  ASSERT_EQ(Ask("lock", "locked"), "locked");
  launcher_.Signal(SIGKILL);
  ASSERT_TRUE(launcher_.Wait(kLauncherBoundMs).has_value());
  int32_t status = 0;
  EXPECT_LT(MsToRun([&] { status = link.ReadStatus(); }), 10 * kLauncherLockMs);
  EXPECT_EQ(status, 3000);  // the block lives on with the game
  link.PlayerStart(1);      // the pipe is gone: the byte fails at once
  EXPECT_EQ(link.GetStartedPlayers(), 1);
}

}  // namespace
