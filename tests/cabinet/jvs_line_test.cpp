// The JVS board on a line that misbehaves as real lines do: a reply that comes after
// the host's read gave up, a frame or a reply lost, two replies in one burst, noise.
// Whatever the line did, every later cycle pairs each reply with its own frame (no
// switch or coin reading goes stale, the configuration value stays right) and every
// coin decrement is carried out exactly once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "cabinet/kto_io_jvs.h"
#include "tests/cabinet/sim_fixture.h"

namespace {

constexpr int kConfig = 0x5B;

class JvsLineTest : public cabtest::BoardSimTest {
 protected:
  // The waits of these tests: a read long enough for a loaded machine, so that the
  // faults come from the simulator and not from the scheduler.
  static JvsWaits Waits(uint32_t readMs) {
    JvsWaits waits = cabtest::FastWaits();
    waits.readMs = readMs;
    return waits;
  }
  void OpenOneNode(uint32_t readMs) {
    ASSERT_NO_FATAL_FAILURE(
        Open({"--config", std::to_string(kConfig), "--node", "players=2,switches=13,coins=2"}, Waits(readMs)));
  }
  // What the simulator shows a cycle, and what the board shows of it.
  struct State {
    int switches;  // player 1's first switch byte
    long coins;    // slot 2
    bool operator==(const State&) const = default;
  };
  // Player 1's first switch byte becomes value and one more coin goes into slot 2:
  // what the next cycle reads.
  State Show(int value) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "00%02X", value & 0xFF);
    Command(std::string("switches 1 ") + hex);
    Command("coin 1 2 1");
    return {value & 0xFF, sim_.Query("coins 1 2")};
  }
  State Reading() {
    const uint8_t* p1 = io_.GetSwitchBytes(0, 1);
    return {p1 != nullptr ? p1[0] : -1, io_.GetCoinCount(0, 1)};
  }
};

// Each fault hits one cycle. After each frame the board shows the switches the
// simulator showed the cycle before, and the count it showed two cycles before (a
// changed count is believed once the next cycle's count bears it out): a frame whose
// answer the line lost or spoiled goes out again, and no cycle takes a stale answer.
TEST_F(JvsLineTest, EveryLaterCyclePairsItsReplyWithItsFrame) {
  constexpr uint32_t kReadMs = 200;
  ASSERT_NO_FATAL_FAILURE(OpenOneNode(kReadMs));
  const std::string late = std::to_string(kReadMs * 3 / 2);
  const std::vector<std::string> faults = {
      "late-reply 1 " + late, "late-reply 0 " + late, "lose-request 1",   "lose-request 0",
      "lose-reply 1",         "lose-reply 0",         "merge-replies 1",  "merge-replies 0",
      "noise 1 40",           "noise 0 300",          "bad-checksum 1 1",
  };
  int value = 1;
  State shownTwoBefore = Show(value++);
  ASSERT_NO_FATAL_FAILURE(Frame());
  State shownBefore = Show(value++);
  ASSERT_NO_FATAL_FAILURE(Frame());
  for (const std::string& fault : faults) {
    SCOPED_TRACE(fault);
    for (int frame = 0; frame < 6; ++frame) {
      if (frame == 1) Command(fault);
      const State shown = Show(value++);
      ASSERT_NO_FATAL_FAILURE(Frame());
      ASSERT_EQ(JvsGetState(), kJvsIdle);
      const State reading = Reading();
      EXPECT_EQ(reading.switches, shownBefore.switches) << "frame " << frame;
      EXPECT_EQ(reading.coins, shownTwoBefore.coins) << "frame " << frame;
      EXPECT_EQ(io_.GetBoardConfig(), kConfig) << "frame " << frame;
      shownTwoBefore = shownBefore;
      shownBefore = shown;
    }
  }
  EXPECT_EQ(sim_.Query("retransmits"), 0);
  EXPECT_EQ(JvsGetState(), kJvsIdle);
}

// Random faults on both addresses of the chain while the coin logic subtracts one coin
// at a time, as a player inserts more: the counter falls by exactly the coins
// subtracted, and nothing is left pending.
TEST_F(JvsLineTest, CoinDecrementsAreCarriedOutExactlyOnceWhateverTheLineDoes) {
  constexpr uint32_t kReadMs = 200;
  ASSERT_NO_FATAL_FAILURE(OpenOneNode(kReadMs));
  const std::string late = std::to_string(kReadMs * 3 / 2);
  const std::vector<std::string> faults = {"late-reply",    "lose-request", "lose-reply",
                                           "merge-replies", "noise",        "bad-checksum"};
  for (const uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    Command("coin 1 1 200");
    ASSERT_NO_FATAL_FAILURE(Sync());
    const long start = sim_.Query("coins 1 1");
    long inserted = 0;
    int subtracted = 0;
    constexpr int kSubtractions = 25;
    // A seed's frames take about five seconds on a loaded machine. A rule that broke can
    // leave a subtraction pending for ever while the faults make frames wait out the
    // bus's reads: the frames' count alone would then hold the test for many minutes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(50);
    for (int frame = 0; frame < 60 * kSubtractions; ++frame) {
      if (subtracted == kSubtractions && io_.IsSubtractPending(0, 0) == 0) break;
      ASSERT_TRUE(std::chrono::steady_clock::now() < deadline)
          << "the subtractions' end: " << subtracted << " of " << kSubtractions << " made, one "
          << (io_.IsSubtractPending(0, 0) != 0 ? "pending" : "not pending") << ", after " << frame << " frames";
      if (chance(40)) {
        const std::string& kind = faults[random() % faults.size()];
        const std::string node = random() % 3 == 0 ? " 0" : " 1";
        if (kind == "late-reply") Command(kind + node + " " + late);
        else if (kind == "noise") Command(kind + node + " 30");
        else Command(kind + node + (kind == "bad-checksum" ? " 1" : ""));
      }
      if (chance(20)) {
        Command("coin 1 1 1");
        ++inserted;
      }
      if (subtracted < kSubtractions && io_.IsSubtractPending(0, 0) == 0) {
        ASSERT_EQ(io_.SubtractCoins(0, 0, 1), 1);
        ++subtracted;
      }
      ASSERT_NO_FATAL_FAILURE(Frame());
      ASSERT_EQ(JvsGetState(), kJvsIdle) << "frame " << frame;
    }
    EXPECT_EQ(subtracted, kSubtractions);
    EXPECT_EQ(io_.IsSubtractPending(0, 0), 0);
    EXPECT_EQ(io_.GetBoard()->GetSubtractState(0, 0), 0);
    EXPECT_EQ(sim_.Query("coins 1 1"), start + inserted - kSubtractions);
    ASSERT_NO_FATAL_FAILURE(Sync());
    EXPECT_EQ(io_.GetCoinCount(0, 0), start + inserted - kSubtractions);
  }
}

// The configuration value stays -1 until the board controller has really answered:
// a controller that reports itself busy gives no value, not a 0 that would select
// the 640x480 monitor.
TEST_F(JvsLineTest, TheConfigurationValueWaitsForTheBoardControllersAnswer) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--config", std::to_string(kConfig)}));
  Command("report-byte 0 4");
  JvsSetWaits(cabtest::FastWaits());
  ASSERT_TRUE(io_.Open(sim_.Setting().c_str(), kBoardKindJvs));
  EXPECT_EQ(io_.GetBoardConfig(), -1);
  ASSERT_TRUE(cabtest::WaitUntil([&] {
    if (io_.IsReady()) return true;
    io_.Poll();
    return false;
  }));
  for (int frame = 0; frame < 5; ++frame) {
    ASSERT_NO_FATAL_FAILURE(Frame());
    EXPECT_EQ(io_.GetBoardConfig(), -1) << "frame " << frame;
  }
  Command("report-byte 0 1");
  ASSERT_NO_FATAL_FAILURE(Sync());
  EXPECT_EQ(io_.GetBoardConfig(), kConfig);
}

}  // namespace
