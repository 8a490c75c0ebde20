// A JVS board simulator on a pseudo-terminal for one test, bounded waits on the bus,
// and a facade on the JVS board stepped frame by frame as the game steps it. The
// simulator binary's path comes from the build (JVS_SIM_BINARY).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cabinet/cabinet_io.h"
#include "cabinet/jvs_host.h"
#include "cabinet/rfid_reader.h"
#include "tests/support/cabinet_peers.h"
#include "tests/support/temp_dir.h"
#include "tools/jvs_sim/sim_client.h"

namespace cabtest {

// Waits short enough for tests, long enough for a loaded machine. The simulator is
// another process, which a busy machine may leave unscheduled for half a second: the
// ten resets then give it 1.5 s to take one, the six reads of a reply 1.2 s, and an
// address answer 1 s (a later one costs a reset and another pass).
inline JvsWaits FastWaits() {
  JvsWaits waits;
  waits.resetMs = 150;
  waits.readMs = 200;
  // The simulator answers at once; a line quiet this long has nothing owed on it.
  waits.answerMs = 50;
  waits.addressMs = 1000;
  waits.idlePollMs = 1;
  waits.boardValueMs = 10;
  waits.cycleBoundMs = 5000;
  return waits;
}

// Polls a condition until it holds or the bound passes; true when it held.
inline bool WaitUntil(const std::function<bool()>& condition, int boundMs = 15000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Waits until the bus leaves its start (idle or an error) and answers the state.
inline int WaitStarted(int boundMs = 15000) {
  WaitUntil([] { return JvsGetState() != kJvsStarting; }, boundMs);
  return JvsGetState();
}

// The card readers' clocks, replaced for the life of a test.
class ScopedCardClocks {
 public:
  explicit ScopedCardClocks(const CardReaderClocks& clocks) { SetCardReaderClocks(clocks); }
  ~ScopedCardClocks() { SetCardReaderClocks(DefaultCardReaderClocks()); }
  ScopedCardClocks(const ScopedCardClocks&) = delete;
  ScopedCardClocks& operator=(const ScopedCardClocks&) = delete;
};

class SimTest : public ::testing::Test {
 protected:
  void TearDown() override {
    JvsStop();
    JvsSetWaits(JvsDefaultWaits());
  }
  // Starts the simulator; ASSERT in the caller with ASSERT_NO_FATAL_FAILURE.
  void StartSim(const std::vector<std::string>& args = {}) {
    std::string error;
    ASSERT_TRUE(sim_.Start(JVS_SIM_BINARY, dir_.path().string(), args, &error)) << error;
  }
  // One more test step: a cycle of whatever is queued, back to idle.
  static bool RunCycle() {
    if (JvsRequestSend() != 1) return false;
    return WaitUntil([] { return JvsGetState() != kJvsSendRequested && JvsGetState() != kJvsExchanging; }) &&
           JvsGetState() == kJvsIdle;
  }

  testsupport::TempDir dir_;
  JvsSimProcess sim_;
};

// The cabinet I/O facade on the simulator: the JVS board, or the driver board on the
// fake driver library with the simulator's nodes as its chain.
class BoardSimTest : public SimTest {
 protected:
  void TearDown() override {
    io_.Close();
    SimTest::TearDown();
  }

  // Opens the facade on the simulator and runs the start-up's ready wait.
  void Open(const std::vector<std::string>& args, const JvsWaits& waits = FastWaits(), int kind = kBoardKindJvs) {
    ASSERT_NO_FATAL_FAILURE(StartSim(args));
    JvsSetWaits(waits);
    if (kind == kBoardKindFastIo) {
      ASSERT_TRUE(driver_.Install(dir_.path(), FAKE_CABIO_LIBRARY));
    }
    ASSERT_TRUE(io_.Open(sim_.Setting().c_str(), kind));
    ASSERT_TRUE(WaitUntil([&] {
      if (io_.IsReady()) return true;
      io_.Poll();
      return false;
    }));
    Sync();
  }
  // One frame: the board takes the last cycle's answers and starts the next cycle,
  // which the test lets finish.
  void Frame() {
    io_.Poll();
    ASSERT_TRUE(WaitUntil([] { return JvsGetState() != kJvsSendRequested && JvsGetState() != kJvsExchanging; }))
        << "the cycle's end; the bus is in state " << JvsGetState();
  }
  // Three frames: whatever the simulator shows now is in the board's fields (a changed
  // count is believed once the next cycle's count bears it out).
  void Sync() {
    for (int frame = 0; frame < 3; ++frame) ASSERT_NO_FATAL_FAILURE(Frame());
  }
  void Command(const std::string& line) { ASSERT_EQ(sim_.Command(line), "ok") << line; }
  // Frames sent to node 1 since the last call.
  std::vector<std::string> NodeOneFrames() {
    std::vector<std::string> frames = sim_.TakeFrames();
    std::erase_if(frames, [](const std::string& f) { return f.rfind("E0 01 ", 0) != 0; });
    return frames;
  }

  testsupport::FakeDriver driver_;  // installed for the driver board
  CabinetIo io_;
};

}  // namespace cabtest
