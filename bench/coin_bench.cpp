// coin_bench: the JVS board against the board simulator with the cabinet's waits, at
// the game's 60 frames a second, a coin and its decrement every few frames. Prints the
// time of a cycle without a decrement and of one with a decrement (from the frame's
// send request until the bus is idle again), and how often the frame after a
// decrement found the bus still busy (its update then takes no switches and polls no
// card reader); then the window of a decrement left in doubt, from the count before its
// frame to the count that settled it.
//
// Usage: coin_bench [frames, default 1200]. Uses a private directory under /tmp.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "cabinet/jvs_host.h"
#include "cabinet/kto_io_jvs.h"
#include "platform/log.h"
#include "tools/jvs_sim/sim_client.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Print(const char* what, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%-28s none\n", what);
    return;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-28s %5zu  median %6.2f ms  p95 %6.2f ms  max %6.2f ms\n", what, ms.size(), ms[ms.size() / 2],
              ms[ms.size() * 95 / 100], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(60, std::atoi(argv[1])) : 1200;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("coin_bench." + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  JvsSimProcess sim;
  std::string error;
  if (!sim.Start(JVS_SIM_BINARY, dir.string(), {"--node", "players=2,switches=13,coins=2"}, &error)) {
    std::fprintf(stderr, "cannot start the simulator: %s\n", error.c_str());
    return 1;
  }
  JvsSetWaits(JvsDefaultWaits());
  KtoIoPtr board = CreateJvsIo(sim.Setting().c_str());
  if (board->Open() != 0) {
    std::fprintf(stderr, "cannot open the board\n");
    return 1;
  }
  const Clock::time_point readyBy = Clock::now() + std::chrono::seconds(30);
  while (board->GetState() != 1) {
    if (Clock::now() > readyBy) {
      std::fprintf(stderr, "the board never became ready\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  const auto frame = std::chrono::microseconds(16667);
  std::vector<double> plain, money;
  int moneyLate = 0, plainLate = 0;
  Clock::time_point next = Clock::now();
  for (int f = 0; f < frames; ++f) {
    std::this_thread::sleep_until(next);
    next = std::max(next + frame, Clock::now());
    if (f % 10 == 0) sim.Command("coin 1 1 1");
    if (board->GetCoinCount(0, 0) > 0) board->SubtractCoins(0, 0, 1);
    const Clock::time_point start = Clock::now();
    if (board->Update() != 0) continue;
    const bool withDecrement = JvsGetNodeIo(1)->sentDecrements;
    const Clock::time_point bound = start + std::chrono::seconds(2);
    while (JvsGetState() != kJvsIdle && Clock::now() < bound)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    const Clock::time_point end = Clock::now();
    (withDecrement ? money : plain).push_back(Ms(end - start));
    // The next frame's update would have found the bus busy.
    if (end > next) ++(withDecrement ? moneyLate : plainLate);
  }
  std::printf("coin_bench: %d frames at 60 per second, the cabinet's waits\n", frames);
  Print("cycle without a decrement", plain);
  Print("cycle with a decrement", money);
  std::printf("next update finds the bus busy: after %d of %zu cycles with a decrement, %d of %zu without\n", moneyLate,
              money.size(), plainLate, plain.size());
  std::printf("coins in %ld, taken off %ld\n", sim.Query("inserted 1 1"), sim.Query("taken 1 1"));

  // Decrements whose frames the node never hears, its repeat answers never fitting:
  // the window of each doubt (from the count before its frame to the count that
  // settled it) as the diagnostic log gives it.
  std::string log;
  plat::CaptureDebugLog(&log);
  sim.Command("growing-retransmit 1");
  for (int f = 0; f < frames; ++f) {
    std::this_thread::sleep_until(next);
    next = std::max(next + frame, Clock::now());
    if (f % 20 == 0) sim.Command("coin 1 1 1");
    if (board->GetCoinCount(0, 0) > 0 && board->SubtractCoins(0, 0, 1) == 0) sim.Command("lose-request 1 1");
    board->Update();
  }
  plat::CaptureDebugLog(nullptr);
  std::vector<double> windows;
  for (size_t at = log.find(" ms): "); at != std::string::npos; at = log.find(" ms): ", at + 1)) {
    const size_t open = log.rfind('(', at);
    windows.push_back(std::atof(log.c_str() + open + 1));
  }
  Print("doubt window (never heard)", windows);
  std::printf("coins in %ld, taken off %ld, still in doubt: %s, bus state %d\n", sim.Query("inserted 1 1"),
              sim.Query("taken 1 1"), JvsGetNodeIo(1)->inDoubt[0] ? "yes" : "no", JvsGetState());
  board.reset();
  sim.Stop();
  std::filesystem::remove_all(dir);
  return 0;
}
