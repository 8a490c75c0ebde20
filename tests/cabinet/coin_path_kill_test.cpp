// The coin path killed at any moment: a child process runs the cabinet's coin path
// (the JVS board on the simulator program, the coin and credit state, the bookkeeping
// saved to D:saved.dat at every booked coin) frame after frame, and is killed with
// SIGKILL at a random moment, again and again, while coins go in. The simulator
// outlives every child, as a cabinet outlives the program; each new child boots from
// the files the last one left (the settings file and the counters' record). Whatever
// the moment of the kill, no coin whose save had completed is lost, and no coin is
// booked twice, also when coins were left on either counter when a run started; a run
// books what the killed one had not booked yet, so that in the end every coin is booked
// but for the coins of decrements the counts could not settle.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "cabinet/cabinet_io.h"
#include "cabinet/cabinet_links.h"
#include "cabinet/coin_credit.h"
#include "cabinet/jvs_host.h"
#include "cabinet/operator_settings.h"
#include "engine/game_data.h"
#include "platform/log.h"
#include "platform/win/time.h"
#include "tests/cabinet/sim_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tied_spawn.h"

namespace {

uint32_t BookedCoins(const OperatorSettings& block) {
  uint32_t sum = 0;
  for (int row = 0; row < kDailyRows; ++row) sum += block.Row(row)[kRowCoins];
  return sum;
}

void Say(int fd, const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] ssize_t n = ::write(fd, text.data(), text.size());
}

// The child: the boot's settings, the board, then frames of the coin update and the
// board watch at the game's pace. It says "ready" after the first update (the
// baseline), "saved N" whenever a save completed that holds N booked coins, and
// "undecidable" for each settlement the counts could not tell.
[[noreturn]] void RunCoinPath(const std::string& port, int out) {
  static uint32_t errorCode = 0;
  static uint32_t coinCredit = 1;
  static std::string log;
  // The bus thread logs too: the text is taken with the capture off (which waits for a
  // line being written).
  auto sayUndecidable = [out] {
    plat::CaptureDebugLog(nullptr);
    for (size_t at = log.find("undecidable"); at != std::string::npos; at = log.find("undecidable", at + 1)) {
      Say(out, "undecidable");
    }
    log.clear();
    plat::CaptureDebugLog(&log);
  };
  plat::CaptureDebugLog(&log);
  CabinetLinks links;
  links.errorCode = &errorCode;
  links.coinCredit = &coinCredit;
  SetCabinetLinks(links);
  JvsSetWaits(cabtest::FastWaits());
  LoadCheckedSettings();
  LoadCoinCounterRecord();
  // Four coins per credit keep coins waiting on both counters; the shared pool books
  // the second counter's coins as well.
  g_OperatorSettings.words[kSetCoin] = 4;
  GetGameData().settings.coinMode = static_cast<int32_t>(kCoinCommon);
  CabinetIo& io = GetCabinetIo();
  if (!io.Open(port.c_str(), kBoardKindJvs)) {
    Say(out, "fail open");
    ::_exit(1);
  }
  // The cabinet manager's start-up: ready, then the board controller's configuration,
  // which arrives with the first answers the board takes (its counts among them).
  for (int tries = 0; !io.IsReady() || io.GetBoardConfig() == -1; ++tries) {
    if (tries > 600) {
      Say(out, "fail ready");
      ::_exit(1);
    }
    io.Poll();
    plat::SleepMs(5);
  }
  CoinCreditState& state = GetCoinCreditState();
  state.AssignCoinSlot(0, 0, 0);
  state.AssignCoinSlot(1, 0, 1);
  state.Update();
  io.Poll();
  sayUndecidable();
  Say(out, "ready");
  uint32_t reported = BookedCoins(g_OperatorSettingsSaved);
  for (;;) {
    state.Update();
    io.Poll();
    sayUndecidable();
    const uint32_t saved = BookedCoins(g_OperatorSettingsSaved);
    if (saved != reported) {
      reported = saved;
      Say(out, "saved " + std::to_string(saved));
    }
    plat::SleepMs(8);
  }
}

class CoinPathKill : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim_.Start(JVS_SIM_BINARY, dir_.path().string(), {"--node", "coins=2"}, &error)) << error;
  }

  // Reads the child's lines until it closes its end or the bound passes.
  static std::string ReadAll(int fd, int boundMs) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    char buffer[512];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }
  // Waits for the child's "ready" line (not its "fail ready"); what it said up to there.
  static bool WaitReady(int fd, std::string* said) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char c;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      if (::read(fd, &c, 1) != 1) return false;
      *said += c;
      if (*said == "ready\n" || said->ends_with("\nready\n")) return true;
    }
    return false;
  }
  static uint32_t LastSaved(const std::string& said) {
    uint32_t last = 0;
    size_t at = 0;
    while ((at = said.find("saved ", at)) != std::string::npos) {
      last = static_cast<uint32_t>(std::stoul(said.substr(at + 6)));
      at += 6;
    }
    return last;
  }
  // The coins booked in the file the last child left.
  static uint32_t BookedInFile() {
    if (!LoadSettingsFile()) return 0;
    return BookedCoins(g_OperatorSettings);
  }
  void Insert(int slot, int coins) {
    ASSERT_EQ(sim_.Command("coin 1 " + std::to_string(slot) + " " + std::to_string(coins)), "ok");
  }

  testsupport::TempRoot root_;
  testsupport::TempDir dir_;
  JvsSimProcess sim_;
};

TEST_F(CoinPathKill, NoSavedCoinIsLostAndNoneIsBookedTwice) {
  std::mt19937 random(23);
  uint32_t inserted = 0;
  uint32_t booked = 0;
  int killedWithCoinsLeft = 0;
  int undecidable = 0;
  // One child: booted, `steps` coins at random moments, killed at a random moment among
  // them (or after `quietMs` without coins); the coins booked in the file it left.
  auto runChild = [&](int steps, int quietMs) {
    const long leftOnSecond = sim_.Query("coins 1 2");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (!testsupport::DieWithParent(parent)) ::_exit(1);
      ::close(fds[0]);
      RunCoinPath(sim_.Setting(), fds[1]);
    }
    ::close(fds[1]);
    std::string said;
    const bool ready = WaitReady(fds[0], &said);
    uint32_t duringRun = 0;
    for (int i = 0; i < steps && ready; ++i) {
      const int coins = 1 + static_cast<int>(random() % 2);
      ASSERT_NO_FATAL_FAILURE(Insert(1 + static_cast<int>(random() % 2), coins));
      duringRun += static_cast<uint32_t>(coins);
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 60));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    std::this_thread::sleep_for(std::chrono::milliseconds(quietMs));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    said += ReadAll(fds[0], 1000);
    ::close(fds[0]);
    ASSERT_TRUE(ready) << said;
    ASSERT_TRUE(WIFSIGNALED(status)) << said;
    for (size_t at = said.find("undecidable"); at != std::string::npos; at = said.find("undecidable", at + 1)) {
      ++undecidable;
    }
    inserted += duringRun;
    killedWithCoinsLeft += leftOnSecond > 0;

    // A run books the coins that went in while it ran and those an earlier run had not
    // booked yet (counted after its last reading, or not yet counted when it was
    // killed): never more than went in.
    const uint32_t inFile = BookedInFile();
    EXPECT_GE(inFile, LastSaved(said)) << "a completed save was lost; the child said:\n" << said;
    EXPECT_GE(inFile, booked) << "the books went back";
    EXPECT_LE(inFile, inserted) << "coins booked twice (" << leftOnSecond << " were left on counter 2)";
    booked = inFile;
  };
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    ASSERT_NO_FATAL_FAILURE(runChild(static_cast<int>(random() % 8), 0));
  }
  EXPECT_GT(killedWithCoinsLeft, 0) << "no run started with coins left on the second counter";
  EXPECT_GT(booked, 0u) << "no kill fell after a save";
  // A last run left alone long enough books what the killed ones left unbooked. A
  // settlement the counts could not tell costs at most its decrement (a credit's four
  // coins).
  ASSERT_NO_FATAL_FAILURE(runChild(0, 1000));
  std::printf("coins inserted %u, booked %u, undecidable settlements %d\n", inserted, booked, undecidable);
  EXPECT_LE(inserted - booked, 4u * static_cast<uint32_t>(undecidable));
}

}  // namespace
