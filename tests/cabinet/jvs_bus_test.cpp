// The JVS bus thread against the board simulator over a real pseudo-terminal: reset,
// addressing, identification, the cycle, its failures, stopping, and the board value.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "cabinet/jvs_host.h"
#include "tests/cabinet/sim_fixture.h"

namespace {

using cabtest::SimTest;
using cabtest::WaitStarted;

class JvsBusTest : public SimTest {
 protected:
  void StartBus() {
    JvsSetWaits(cabtest::FastWaits());
    ASSERT_EQ(JvsStart(sim_.Setting().c_str(), nullptr), 1);
  }
};

TEST_F(JvsBusTest, AddressesAndIdentifiesTwoNodes) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--node", "players=2,switches=13,coins=2,id=first",
                                    "--node", "players=1,switches=16,coins=1,outputs=20,analog=2,id=second"}));
  ASSERT_NO_FATAL_FAILURE(StartBus());
  ASSERT_EQ(WaitStarted(), kJvsIdle);
  EXPECT_EQ(JvsGetNodeCount(), 2);
  EXPECT_EQ(sim_.Query("addressed"), 2);

  const JvsNodeInfo* first = JvsGetNodeInfo(1);
  const JvsNodeInfo* second = JvsGetNodeInfo(2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(first->ident, "first");
  EXPECT_STREQ(second->ident, "second");
  EXPECT_EQ(first->commandRevision, 0x13);
  EXPECT_EQ(first->jvsRevision, 0x30);
  EXPECT_EQ(first->commVersion, 0x10);
  EXPECT_EQ(first->features[kJvsFeatureSwitch][1], 2);
  EXPECT_EQ(first->features[kJvsFeatureSwitch][2], 13);
  EXPECT_EQ(first->features[kJvsFeatureCoin][1], 2);
  EXPECT_EQ(first->features[kJvsFeatureOutput][0], 0);
  EXPECT_EQ(second->features[kJvsFeatureOutput][1], 20);
  EXPECT_EQ(second->features[kJvsFeatureAnalog][1], 2);
  EXPECT_EQ(JvsGetNodeInfo(32), nullptr);
}

struct StartCase {
  const char* name;
  std::vector<std::string> args;
  const char* before;  // a control command before the bus starts, or null
  int state;
  int nodes;
};

TEST_F(JvsBusTest, StartOutcomes) {
  std::vector<std::string> thirty, thirtyOne;
  for (int i = 0; i < 31; ++i) {
    (i < 30 ? thirty : thirtyOne).insert((i < 30 ? thirty : thirtyOne).end(), {"--node", "players=1"});
  }
  thirtyOne.insert(thirtyOne.begin(), thirty.begin(), thirty.end());
  const StartCase cases[] = {
      {"a node that never lets the sense line go", {"--node", "sticky-sense=1"}, nullptr, kJvsBusError, 0},
      {"a node answering status 2", {}, "status-byte 1 2", kJvsBusError, 0},
      {"a silent node", {}, "drop 1", kJvsBusError, 0},
      {"30 nodes", thirty, nullptr, kJvsIdle, 30},
      {"31 nodes", thirtyOne, nullptr, kJvsTooManyNodes, 0},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim_.Stop();
    ASSERT_NO_FATAL_FAILURE(StartSim(c.args));
    if (c.before) {
      ASSERT_EQ(sim_.Command(c.before), "ok");
    }
    ASSERT_NO_FATAL_FAILURE(StartBus());
    EXPECT_EQ(WaitStarted(), c.state);
    if (c.state == kJvsIdle) {
      EXPECT_EQ(JvsGetNodeCount(), c.nodes);
    }
    EXPECT_EQ(JvsStop(), 1);
    EXPECT_EQ(JvsGetState(), kJvsStopped);
  }
}

TEST_F(JvsBusTest, CycleFailuresPutTheBusInError) {
  const char* faults[] = {"drop 1", "lose-address 1", "status-byte 1 2", "bad-checksum 1 6"};
  for (const char* fault : faults) {
    SCOPED_TRACE(fault);
    sim_.Stop();
    ASSERT_NO_FATAL_FAILURE(StartSim());
    ASSERT_NO_FATAL_FAILURE(StartBus());
    ASSERT_EQ(WaitStarted(), kJvsIdle);
    const uint8_t read[] = {0x20, 0x02, 0x02};
    JvsQueueCommand(1, read, 3);
    ASSERT_TRUE(RunCycle());
    ASSERT_EQ(sim_.Command(fault), "ok");
    ASSERT_EQ(JvsRequestSend(), 1);
    EXPECT_EQ(JvsRequestSend(), 0);  // while the cycle runs (or has failed)
    EXPECT_TRUE(cabtest::WaitUntil([] { return JvsGetState() < 0; }));
    EXPECT_EQ(JvsGetState(), kJvsBusError);
    EXPECT_EQ(JvsRequestSend(), 0);
    EXPECT_EQ(JvsSendBoardValue(3000), 0);  // at once, not after a wait
    JvsStop();
  }
}

TEST_F(JvsBusTest, FiveBadChecksumsAreRetriedAway) {
  ASSERT_NO_FATAL_FAILURE(StartSim());
  ASSERT_NO_FATAL_FAILURE(StartBus());
  ASSERT_EQ(WaitStarted(), kJvsIdle);
  EXPECT_EQ(JvsGetNodeCount(), 1);
  ASSERT_EQ(sim_.Command("bad-checksum 1 5"), "ok");
  const uint8_t read[] = {0x20, 0x02, 0x02};
  JvsQueueCommand(1, read, 3);
  EXPECT_TRUE(RunCycle());
}

TEST_F(JvsBusTest, StopsFromEveryState) {
  ASSERT_NO_FATAL_FAILURE(StartSim());
  using Clock = std::chrono::steady_clock;
  // While starting: the reset wait is cut short.
  JvsWaits slow = cabtest::FastWaits();
  slow.resetMs = 60000;
  JvsSetWaits(slow);
  ASSERT_EQ(JvsStart(sim_.Setting().c_str(), nullptr), 1);
  EXPECT_EQ(JvsStart(sim_.Setting().c_str(), nullptr), 0);  // one bus at a time
  EXPECT_EQ(JvsGetState(), kJvsStarting);
  auto begin = Clock::now();
  EXPECT_EQ(JvsStop(), 1);
  EXPECT_LT(Clock::now() - begin, std::chrono::seconds(5));
  EXPECT_EQ(JvsGetState(), kJvsStopped);

  // While idle, and the port opens again afterwards.
  ASSERT_NO_FATAL_FAILURE(StartBus());
  ASSERT_EQ(WaitStarted(), kJvsIdle);
  EXPECT_EQ(JvsStop(), 1);
  EXPECT_EQ(JvsGetState(), kJvsStopped);

  // During a cycle to a node that has gone silent.
  ASSERT_NO_FATAL_FAILURE(StartBus());
  ASSERT_EQ(WaitStarted(), kJvsIdle);
  ASSERT_EQ(sim_.Command("drop 1"), "ok");
  const uint8_t read[] = {0x20, 0x02, 0x02};
  JvsQueueCommand(1, read, 3);
  ASSERT_EQ(JvsRequestSend(), 1);
  EXPECT_EQ(JvsStop(), 1);

  // In error.
  ASSERT_NO_FATAL_FAILURE(StartBus());
  EXPECT_EQ(WaitStarted(), kJvsBusError);  // node 1 is still silent
  EXPECT_EQ(JvsStop(), 1);
  EXPECT_EQ(JvsStop(), 1);  // twice is harmless
  EXPECT_EQ(JvsGetState(), kJvsStopped);
}

TEST_F(JvsBusTest, BoardValueGoesToTheBoardControllerAlone) {
  ASSERT_NO_FATAL_FAILURE(StartSim());
  ASSERT_NO_FATAL_FAILURE(StartBus());
  ASSERT_EQ(WaitStarted(), kJvsIdle);
  // A coin decrement left queued for node 1 must not go out again with the value.
  const uint8_t subtract[] = {0x30, 0x01, 0x00, 0x01};
  JvsQueueCommand(1, subtract, 4);
  sim_.TakeFrames();
  EXPECT_EQ(JvsSendBoardValue(3000), 1);
  EXPECT_EQ(sim_.TakeFrames(), (std::vector<std::string>{"E0 00 04 05 0B B8 CC", "E0 00 02 04 06"}));
  EXPECT_EQ(sim_.Query("board-value"), 3000);
  EXPECT_EQ(JvsGetState(), kJvsIdle);
  JvsStop();
  EXPECT_EQ(JvsSendBoardValue(3000), 0);
}

}  // namespace
