// The JVS bus thread against the board simulator over a real pseudo-terminal: reset,
// addressing, identification, the cycle, its failures, stopping, and the board value.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cabinet/jvs_host.h"
#include "platform/log.h"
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

// Counts the log lines that report a bus error and keeps the last of them.
int BusErrorLines(const std::string& log, std::string* last) {
  int count = 0;
  for (size_t at = log.find("jvs: bus error"); at != std::string::npos; at = log.find("jvs: bus error", at + 1)) {
    ++count;
    *last = log.substr(at, log.find('\n', at) - at);
  }
  return count;
}

TEST_F(JvsBusTest, AddressesAndIdentifiesTwoNodes) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--node", "players=2,switches=13,coins=2,id=first", "--node",
                                    "players=1,switches=16,coins=1,outputs=20,analog=2,id=second"}));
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
    // At most five passes of a reset and an unanswered assignment (1.15 s each).
    EXPECT_EQ(WaitStarted(60000), c.state);
    if (c.state == kJvsIdle) {
      EXPECT_EQ(JvsGetNodeCount(), c.nodes);
      for (int node = 1; node <= c.nodes; ++node) {
        EXPECT_EQ(sim_.Query("address " + std::to_string(node)), node) << node;
      }
    }
    EXPECT_EQ(JvsStop(), 1);
    EXPECT_EQ(JvsGetState(), kJvsStopped);
  }
}

// A chain whose sense line never drops (its one node is dead: none ever waits for an
// address) is reset ten times, each reset given its wait, and then the start fails
// with the bus error; no reset goes out after it.
TEST_F(JvsBusTest, TenResetsThenTheBusErrorWhenTheSenseLineNeverDrops) {
  ASSERT_NO_FATAL_FAILURE(StartSim({}));
  ASSERT_EQ(sim_.Command("drop 1"), "ok");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(StartBus());
  ASSERT_EQ(WaitStarted(60000), kJvsBusError);
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(JvsStop(), 1);
  EXPECT_EQ(sim_.Query("resets"), 10);
  EXPECT_GE(tookMs, 10 * cabtest::FastWaits().resetMs) << "each reset waits its time for the sense line";
}

// A frame lost, late or damaged while the chain is addressed and identified: every node
// still ends with an address of its own and its own identification. The node that an
// assignment {F1,a} reached has taken the address and passed the sense line on, so
// the assignment may not simply go out again when its answer is missing: the next node
// would take the same address. Nor is a lost frame asked for again by a retransmission
// request to the broadcast address, which would make every node that has answered
// repeat itself at once. An identification answer that is the node's previous one
// repeated is not taken for the command's.
TEST_F(JvsBusTest, EveryNodeGetsAnAddressOfItsOwnWhateverTheLineDoesDuringStart) {
  const std::vector<std::string> chain = {"--node", "players=2,id=first", "--node", "players=1,id=second",
                                          "--node", "players=2,id=third"};
  const char* const names[] = {"first", "second", "third"};
  const int players[] = {2, 1, 2};
  const JvsWaits waits = cabtest::FastWaits();
  struct Case {
    const char* name;
    std::string fault;
  };
  const Case cases[] = {
      // Heard: the reset. Lost: the assignment.
      {"the first assignment lost", "lose-request 1 1 1"},
      // Later than one read of the host, well within its wait for an address answer.
      {"the first answer late", "late-reply 1 " + std::to_string(waits.readMs * 3)},
      {"the second answer later than the host waits", "late-reply 2 " + std::to_string(waits.addressMs * 3 / 2)},
      {"the first answer lost", "lose-reply 1"},
      {"the second answer damaged", "bad-checksum 2 1"},
      {"the last answer lost", "lose-reply 3"},
      {"noise before the second answer", "noise 2 40"},
      // Heard: the reset, the assignment and 0x10. Lost: 0x11, whose answer would then
      // be the identification text again.
      {"a revision query lost", "lose-request 1 1 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_.Stop();
    ASSERT_NO_FATAL_FAILURE(StartSim(chain));
    ASSERT_EQ(sim_.Command(c.fault), "ok");
    ASSERT_NO_FATAL_FAILURE(StartBus());
    // Up to three passes (a missing answer, then a stale one with the new one): 3 s.
    ASSERT_EQ(WaitStarted(30000), kJvsIdle);
    EXPECT_EQ(JvsGetNodeCount(), 3);
    for (int node = 1; node <= 3; ++node) {
      EXPECT_EQ(sim_.Query("address " + std::to_string(node)), node) << node;
      EXPECT_STREQ(JvsGetNodeInfo(node)->ident, names[node - 1]) << node;
      EXPECT_EQ(JvsGetNodeInfo(node)->commandRevision, 0x13) << node;
      EXPECT_EQ(JvsGetNodeInfo(node)->jvsRevision, 0x30) << node;
      EXPECT_EQ(JvsGetNodeInfo(node)->features[kJvsFeatureSwitch][1], players[node - 1]) << node;
    }
    for (const std::string& frame : sim_.TakeFrames()) {
      EXPECT_NE(frame.rfind("E0 FF 02 2F", 0), 0u) << "no retransmission request to every node";
    }
    JvsStop();
  }
}

// Identification after a frame lost or an answer held back: the node is asked again
// and answers with its previous answer (one byte too long when long-retransmit says
// so), or an earlier answer arrives just after the frame. Whatever came, the node's
// record is exactly what it reports, or the start fails; never a wrong record.
TEST_F(JvsBusTest, IdentificationTakesOnlyAnswersToItsOwnFrames) {
  JvsNodeInfo expected{};
  std::strcpy(expected.ident, "first");
  expected.commandRevision = 0x13;
  expected.jvsRevision = 0x30;
  expected.commVersion = 0x10;
  const uint8_t switchFeature[4] = {kJvsFeatureSwitch, 2, 13, 0};
  const uint8_t coinFeature[4] = {kJvsFeatureCoin, 2, 0, 0};
  std::memcpy(expected.features[kJvsFeatureSwitch], switchFeature, 4);
  std::memcpy(expected.features[kJvsFeatureCoin], coinFeature, 4);
  struct Case {
    const char* name;
    std::vector<const char*> faults;
    int state;
  };
  // Node 1 hears the reset and its assignment, then 0x10 to 0x14 in turn.
  const Case cases[] = {
      {"0x10 lost: the address answer comes again", {"lose-request 1 1 2"}, kJvsIdle},
      {"0x11 lost: the text comes again, a byte long", {"lose-request 1 1 3", "long-retransmit 1 1"}, kJvsIdle},
      {"0x12 lost twice: the 0x11 answer comes again, a byte long",
       {"lose-request 1 2 4", "long-retransmit 1 4"},
       kJvsIdle},
      {"0x14 lost: the 0x13 answer comes again, a byte long", {"lose-request 1 1 6", "long-retransmit 1 1"}, kJvsIdle},
      {"the address answer held back until 0x10 goes out", {"hold-reply 1 1"}, kJvsIdle},
      // A board that answers a retransmission request with its previous answer grown
      // by a byte each time: identification only reads, so its frames go out again.
      {"0x10 lost, repeats growing", {"lose-request 1 1 2", "growing-retransmit 1"}, kJvsIdle},
      {"0x11 lost, repeats growing", {"lose-request 1 1 3", "growing-retransmit 1"}, kJvsIdle},
      {"0x12 lost, repeats growing", {"lose-request 1 1 4", "growing-retransmit 1"}, kJvsIdle},
      {"0x13 lost, repeats growing", {"lose-request 1 1 5", "growing-retransmit 1"}, kJvsIdle},
      {"0x14 lost three times, repeats growing", {"lose-request 1 3 6", "growing-retransmit 1"}, kJvsIdle},
      {"every 0x14 answer a byte too long", {"long-answer 1 1000 4"}, kJvsBusError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_.Stop();
    ASSERT_NO_FATAL_FAILURE(StartSim({"--node", "players=2,switches=13,coins=2,id=first"}));
    for (const char* fault : c.faults) ASSERT_EQ(sim_.Command(fault), "ok");
    std::string log;
    plat::CaptureDebugLog(&log);
    ASSERT_NO_FATAL_FAILURE(StartBus());
    ASSERT_EQ(WaitStarted(30000), c.state);
    plat::CaptureDebugLog(nullptr);
    std::string line;
    if (c.state == kJvsBusError) {
      EXPECT_EQ(BusErrorLines(log, &line), 1) << log;
      EXPECT_NE(line.find("node 1, command 14: answered wrongly: 6 answers that fit none of its commands"),
                std::string::npos)
          << line;
    }
    if (c.state == kJvsIdle) {
      const JvsNodeInfo* info = JvsGetNodeInfo(1);
      EXPECT_STREQ(info->ident, expected.ident);
      EXPECT_EQ(info->commandRevision, expected.commandRevision);
      EXPECT_EQ(info->jvsRevision, expected.jvsRevision);
      EXPECT_EQ(info->commVersion, expected.commVersion);
      EXPECT_EQ(std::memcmp(info->features, expected.features, sizeof expected.features), 0)
          << "switch " << int{info->features[1][1]} << "x" << int{info->features[1][2]} << ", coins "
          << int{info->features[2][1]};
    }
    JvsStop();
  }
}

// The start's identification leaves nothing queued: a cycle that was given nothing
// sends nothing.
TEST_F(JvsBusTest, ACycleAfterTheStartCarriesNothingItWasNotGiven) {
  ASSERT_NO_FATAL_FAILURE(StartSim());
  ASSERT_NO_FATAL_FAILURE(StartBus());
  ASSERT_EQ(WaitStarted(), kJvsIdle);
  sim_.TakeFrames();
  ASSERT_TRUE(RunCycle());
  for (const std::string& frame : sim_.TakeFrames()) EXPECT_NE(frame.rfind("E0 01 ", 0), 0u) << frame;
}

// A read frame only reads: when it or its answer is lost it simply goes out again (a
// retransmission request is never used: some boards answer one with their previous
// answer grown by a byte), and the answer that comes is this frame's own.
// What the hooks were told, sizes left out.
std::vector<std::string> g_told;

int ReadSize(int, const uint8_t* command, int, const uint8_t* reply, int remaining) {
  if (reply[0] != 1) return 1;
  const int used = command[0] == 0x20 ? 2 + command[1] * command[2] : 1 + 2 * command[1];  // 0x20, 0x21
  return used <= remaining ? used : -1;
}

const JvsReplyHooks kRecordingHooks = {
    .size = ReadSize,
    .take =
        [](int node, const uint8_t* command, int commandLength, const uint8_t* reply, int remaining) {
          g_told.push_back("take");
          return ReadSize(node, command, commandLength, reply, remaining);
        },
    .lost = [](int, const uint8_t*, int) { g_told.push_back("lost"); },
    .mayGo =
        [](int, const uint8_t*, int) {
          g_told.push_back("may go");
          return true;
        },
    .late =
        [](int node, const uint8_t* command, int commandLength, const uint8_t* reply, int remaining) {
          g_told.push_back("late");
          return ReadSize(node, command, commandLength, reply, remaining);
        },
};

TEST_F(JvsBusTest, AReadFrameWhoseAnswerIsLostGoesOutAgain) {
  ASSERT_NO_FATAL_FAILURE(StartSim());
  JvsSetWaits(cabtest::FastWaits());
  ASSERT_EQ(JvsStart(sim_.Setting().c_str(), &kRecordingHooks), 1);
  ASSERT_EQ(WaitStarted(), kJvsIdle);
  const uint8_t read[] = {0x20, 0x02, 0x02};
  const uint8_t coins[] = {0x21, 0x02};
  struct Step {
    const char* name;
    std::vector<const char*> commands;
    int frames;  // the frame's transmissions
  };
  const Step steps[] = {
      {"a clean exchange", {}, 1},
      {"the reply lost", {"lose-reply 1"}, 2},
      {"the frame lost", {"lose-request 1"}, 2},
      {"the frame lost, then the reply of the next", {"lose-request 1", "lose-reply 1"}, 3},
      {"its answers growing when asked to repeat", {"growing-retransmit 1", "lose-reply 1"}, 2},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    for (const char* command : step.commands) ASSERT_EQ(sim_.Command(command), "ok");
    sim_.TakeFrames();
    JvsQueueCommand(1, nullptr, 0);
    JvsQueueCommand(1, read, 3);
    JvsQueueCommand(1, coins, 2);
    g_told.clear();
    ASSERT_TRUE(RunCycle());
    EXPECT_EQ(g_told, (std::vector<std::string>{"take", "take"}));
    int frames = 0;
    for (const std::string& frame : sim_.TakeFrames()) frames += frame.rfind("E0 01 ", 0) == 0;
    EXPECT_EQ(frames, step.frames);
    EXPECT_EQ(sim_.Query("retransmits"), 0);
  }
}

// Each failure puts the bus in error for good, and the diagnostic log says once which
// node and commands failed and how.
TEST_F(JvsBusTest, CycleFailuresPutTheBusInError) {
  struct Case {
    const char* fault;
    const char* why;
  };
  const Case cases[] = {
      {"drop 1", "node 1, commands 20 21: silent through 6 read windows"},
      {"lose-address 1", "cycle: the sense line shows a node without an address"},
      {"status-byte 1 2", "node 1, commands 20 21: answered with status 2"},
      {"bad-checksum 1 6", "node 1, commands 20 21: answered wrongly: 6 damaged frames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    sim_.Stop();
    ASSERT_NO_FATAL_FAILURE(StartSim());
    ASSERT_NO_FATAL_FAILURE(StartBus());
    ASSERT_EQ(WaitStarted(), kJvsIdle);
    const uint8_t read[] = {0x20, 0x02, 0x02};
    const uint8_t coins[] = {0x21, 0x02};
    JvsQueueCommand(1, read, 3);
    JvsQueueCommand(1, coins, 2);
    ASSERT_TRUE(RunCycle());
    ASSERT_EQ(sim_.Command(c.fault), "ok");
    std::string log;
    plat::CaptureDebugLog(&log);
    ASSERT_EQ(JvsRequestSend(), 1);
    EXPECT_EQ(JvsRequestSend(), 0);  // while the cycle runs (or has failed)
    EXPECT_TRUE(cabtest::WaitUntil([] { return JvsGetState() < 0; }));
    EXPECT_EQ(JvsGetState(), kJvsBusError);
    EXPECT_EQ(JvsRequestSend(), 0);
    EXPECT_EQ(JvsSendBoardValue(3000), 0);  // at once, not after a wait
    JvsStop();
    plat::CaptureDebugLog(nullptr);
    std::string line;
    EXPECT_EQ(BusErrorLines(log, &line), 1) << log;
    EXPECT_NE(line.find(std::string("jvs: bus error -3: ") + c.why), std::string::npos) << line;
  }
}

// A line full of noise with nobody answering: the reads end anyway, in the bus error,
// and a stop during those reads returns promptly.
TEST_F(JvsBusTest, NoiseOnTheLineAndADeadNodeEndInTheBusError) {
  using Clock = std::chrono::steady_clock;
  ASSERT_NO_FATAL_FAILURE(StartSim());
  // A read far longer than the line takes to carry a frame's worth of noise (45 ms).
  JvsWaits waits = cabtest::FastWaits();
  waits.readMs = 1000;
  JvsSetWaits(waits);
  ASSERT_EQ(JvsStart(sim_.Setting().c_str(), nullptr), 1);
  ASSERT_EQ(WaitStarted(), kJvsIdle);
  ASSERT_EQ(sim_.Command("line-noise on"), "ok");
  ASSERT_EQ(sim_.Command("drop 1"), "ok");
  const uint8_t read[] = {0x20, 0x02, 0x02};
  JvsQueueCommand(1, read, 3);
  const auto begin = Clock::now();
  ASSERT_EQ(JvsRequestSend(), 1);
  // Six tries of a frame's worth of noise each: about 0.3 s; ten times that.
  EXPECT_TRUE(cabtest::WaitUntil([] { return JvsGetState() < 0; }));
  EXPECT_LT(Clock::now() - begin, std::chrono::seconds(3));
  EXPECT_EQ(JvsGetState(), kJvsBusError);
  JvsStop();

  // Stopped in the middle of those reads.
  ASSERT_EQ(sim_.Command("line-noise off"), "ok");
  ASSERT_EQ(sim_.Command("rejoin 1"), "ok");
  JvsSetWaits(cabtest::FastWaits());
  ASSERT_EQ(JvsStart(sim_.Setting().c_str(), nullptr), 1);
  ASSERT_EQ(WaitStarted(), kJvsIdle);
  ASSERT_EQ(sim_.Command("line-noise on"), "ok");
  ASSERT_EQ(sim_.Command("drop 1"), "ok");
  JvsQueueCommand(1, read, 3);
  ASSERT_EQ(JvsRequestSend(), 1);
  ASSERT_TRUE(cabtest::WaitUntil([] { return JvsGetState() == kJvsExchanging; }));
  const auto stopBegin = Clock::now();
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    JvsStop();
    stopped = true;
  });
  // One read at most: 250 ms; ten times that.
  if (!cabtest::WaitUntil([&] { return stopped.load(); }, 2500)) {
    ADD_FAILURE() << "JvsStop did not return";
    std::_Exit(1);  // the bus thread cannot be taken back; end the test process
  }
  stopper.join();
  EXPECT_LT(Clock::now() - stopBegin, std::chrono::milliseconds(2500));
  EXPECT_EQ(JvsGetState(), kJvsStopped);
}

// The bus thread cannot start (no memory for its stack): JvsStart answers 0 and leaves
// the port closed, so that it opens again.
TEST_F(JvsBusTest, AThreadThatCannotStartLeavesThePortClosed) {
  ASSERT_NO_FATAL_FAILURE(StartSim());
  pthread_attr_t defaults;
  ASSERT_EQ(pthread_getattr_default_np(&defaults), 0);
  pthread_attr_t huge;
  pthread_attr_init(&huge);
  pthread_attr_setstacksize(&huge, size_t{1} << 46);  // 64 TiB
  ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
  JvsSetWaits(cabtest::FastWaits());
  const int started = JvsStart(sim_.Setting().c_str(), nullptr);
  pthread_setattr_default_np(&defaults);
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&defaults);
  EXPECT_EQ(started, 0);
  EXPECT_EQ(JvsGetState(), kJvsStopped);
  ASSERT_NO_FATAL_FAILURE(StartBus());
  EXPECT_EQ(WaitStarted(), kJvsIdle);
}

// The five damaged replies use up every retry the exchange has, so one more, for a
// simulator a busy machine left unscheduled through a read, would fail the cycle: the
// reads wait long enough that only the checksums count.
TEST_F(JvsBusTest, FiveBadChecksumsAreRetriedAway) {
  ASSERT_NO_FATAL_FAILURE(StartSim());
  JvsWaits patient = cabtest::FastWaits();
  patient.readMs = 3000;
  JvsSetWaits(patient);
  ASSERT_EQ(JvsStart(sim_.Setting().c_str(), nullptr), 1);
  ASSERT_EQ(WaitStarted(), kJvsIdle);
  EXPECT_EQ(JvsGetNodeCount(), 1);
  ASSERT_EQ(sim_.Command("bad-checksum 1 5"), "ok");
  const uint8_t read[] = {0x20, 0x02, 0x02};
  JvsQueueCommand(1, read, 3);
  EXPECT_TRUE(RunCycle());
}

// The bus thread held by the machine through its read windows: each such window is
// read once more before it counts as the node's silence, so a host stall of 200 ms
// (in six windows in a row) does not stop the bus. Six real silent windows still do.
TEST_F(JvsBusTest, AHostStallDoesNotStopTheBus) {
  ASSERT_NO_FATAL_FAILURE(StartSim());
  JvsWaits waits = cabtest::FastWaits();
  waits.readMs = 50;  // a 200 ms stall is far longer than a window
  JvsSetWaits(waits);
  ASSERT_EQ(JvsStart(sim_.Setting().c_str(), nullptr), 1);
  ASSERT_EQ(WaitStarted(), kJvsIdle);
  const uint8_t read[] = {0x20, 0x02, 0x02};
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    JvsQueueCommand(1, nullptr, 0);
    JvsQueueCommand(1, read, 3);
    JvsInjectStall(200, 6);
    EXPECT_TRUE(RunCycle());
    EXPECT_EQ(JvsGetState(), kJvsIdle);
  }
  JvsInjectStall(0, 0);
  ASSERT_EQ(sim_.Command("drop 1"), "ok");
  ASSERT_EQ(JvsRequestSend(), 1);
  EXPECT_TRUE(cabtest::WaitUntil([] { return JvsGetState() < 0; }));
  EXPECT_EQ(JvsGetState(), kJvsBusError);
}

// The host gives a node six read windows of 20 ms; a simulator left waiting behind the
// machine's other work for longer is taken for a dead node. So it runs ahead of that
// work wherever the system lets a process raise its priority (here tried in a child,
// which ends at once).
TEST_F(JvsBusTest, TheSimulatorRunsAheadOfOrdinaryWorkWhereAllowed) {
  const pid_t probe = ::fork();
  ASSERT_GE(probe, 0);
  if (probe == 0) {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    const bool raised = ::sched_setscheduler(0, SCHED_FIFO, &param) == 0 || ::setpriority(PRIO_PROCESS, 0, -10) == 0;
    ::_exit(raised ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(probe, &status, 0), probe);
  const bool allowed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  ASSERT_NO_FATAL_FAILURE(StartSim());
  const int policy = ::sched_getscheduler(sim_.Pid());
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(sim_.Pid()));
  ASSERT_EQ(errno, 0);
  EXPECT_EQ(policy == SCHED_FIFO || nice < 0, allowed) << "policy " << policy << ", nice " << nice;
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
