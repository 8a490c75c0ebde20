// coin_bench: the JVS board against the board simulator with the cabinet's waits, at
// the game's 60 frames a second. First a clean line, a coin and its decrement every few
// frames: the time of a cycle without a decrement and of one with a decrement (from the
// frame's send request until the bus is idle again), and how often the next frame found
// the bus still busy. Then the money trials, at one coin a credit (the default) and at
// two, each at 5% and at 20% of frames or answers lost: coins inserted at random, one
// every 0.3 to 0.6 s; each prints the coins inserted, booked and credited, the coins the
// board took off, the settlements the counts could not tell and how many of those the
// board had in fact taken (each cost the coins of one credit), and the window of each
// decrement in doubt (from the count before its frame to the count that settled it).
//
// Usage: coin_bench [coins per trial, default 1000] [frames of the clean run, default
// 1200; 0 none] [--credit N] [--loss P] [--growing]. --credit and --loss run only the
// trials of that setting; --growing makes every answer to a repeat request a byte
// longer than the one before (a board whose repeats cannot be used). Uses a private
// directory under /tmp. Seeds are fixed, so a run repeats.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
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

// The doubt windows of the settlements logged since `from`.
int Occurrences(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

std::vector<double> DoubtWindows(const std::string& log) {
  std::vector<double> windows;
  for (size_t at = log.find(" ms; counts seen"); at != std::string::npos; at = log.find(" ms; counts seen", at + 1)) {
    const size_t open = log.rfind('(', at);
    windows.push_back(std::atof(log.c_str() + open + 1));
  }
  return windows;
}

int Undecidable() {
  int n = 0;
  for (const JvsCoinSlot& slot : JvsGetNodeIo(1)->coins) n += slot.Undecidable();
  return n;
}

// A new board on the simulator, ready within a bound: null when it never became ready.
KtoIoPtr OpenBoard(JvsSimProcess& sim) {
  KtoIoPtr board = CreateJvsIo(sim.Setting().c_str());
  if (board->Open() != 0) return nullptr;
  const Clock::time_point readyBy = Clock::now() + std::chrono::seconds(30);
  while (board->GetState() != 1) {
    if (Clock::now() > readyBy) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return board;
}

// Coins at random through a lossy line, coinsPerCredit a credit, as the game takes
// them: what the game books is the count it reads less the coins of a decrement in
// flight, plus the coins of every decrement done. Six lost windows in a row put the bus
// in its error (about once in 15,000 exchanges at 20%); the trial then opens a new
// board, as the cabinet's next boot would, and goes on. A decrement in flight at the
// error is settled from the simulator's own count of coins taken (what a boot would
// have to find out from the counter), so that the figures speak of the line alone.
void MoneyTrial(KtoIoPtr& board, JvsSimProcess& sim, int coins, int coinsPerCredit, int lossPercent, bool growing,
                uint32_t seed) {
  const auto frame = std::chrono::microseconds(16667);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> gapFrames(18, 36);  // 0.3 to 0.6 s
  const long insertedBefore = sim.Query("inserted 1 1");
  const long takenBefore = sim.Query("taken 1 1");
  int undecidable = -Undecidable();
  if (growing) sim.Command("growing-retransmit 1");
  sim.Command("lose-rate 1 " + std::to_string(lossPercent));
  std::string log;
  plat::CaptureDebugLog(&log);
  int inserted = 0, credits = 0, nextCoin = gapFrames(random), busErrors = 0;
  long booked = 0, bookedMax = 0, drops = 0, takenAtRequest = 0;
  bool decrementInFlight = false;
  Clock::time_point next = Clock::now();
  // The coins, then quiet frames until every decrement is done.
  for (int f = 0; inserted < coins || f < nextCoin + 600; ++f) {
    std::this_thread::sleep_until(next);
    next = std::max(next + frame, Clock::now());
    if (inserted < coins && f >= nextCoin) {
      sim.Command("coin 1 1 1");
      ++inserted;
      nextCoin = f + gapFrames(random);
    }
    if (board->Update() != 0 && JvsGetState() < 0) {
      ++busErrors;
      undecidable += Undecidable();
      board.reset();
      sim.Command("lose-rate 1 0");
      board = OpenBoard(sim);
      sim.Command("lose-rate 1 " + std::to_string(lossPercent));
      if (!board) break;
      undecidable -= Undecidable();
      if (decrementInFlight && sim.Query("taken 1 1") >= takenAtRequest + coinsPerCredit) ++credits;
      decrementInFlight = false;
      next = Clock::now();
      continue;
    }
    const int count = board->GetCoinCount(0, 0);
    if (count < 0) continue;
    if (decrementInFlight && board->GetSubtractState(0, 0) == 0) {
      decrementInFlight = false;
      ++credits;
    }
    // The coins of a decrement in flight are neither on the counter nor credited yet.
    const long now = count - board->GetSubtractingCoins(0, 0) +
                     static_cast<long>(credits + (decrementInFlight ? 1 : 0)) * coinsPerCredit;
    if (now < booked) ++drops;
    booked = now;
    bookedMax = std::max(bookedMax, now);
    if (!decrementInFlight && count >= coinsPerCredit && board->SubtractCoins(0, 0, coinsPerCredit) == 0) {
      decrementInFlight = true;
      takenAtRequest = sim.Query("taken 1 1");
    }
  }
  plat::CaptureDebugLog(nullptr);
  if (board) undecidable += Undecidable();
  sim.Command("lose-rate 1 0");
  sim.Command("growing-retransmit 1 0");
  const long takenOff = sim.Query("taken 1 1") - takenBefore;
  std::printf("\n%d coin%s a credit, %d%% of frames or answers lost, %s repeats (seed %u):\n", coinsPerCredit,
              coinsPerCredit == 1 ? "" : "s", lossPercent, growing ? "growing" : "conforming", seed);
  std::printf("  coins inserted %ld, booked %ld (most %ld, falls %ld), credited %d (%d credits), taken off %ld\n",
              sim.Query("inserted 1 1") - insertedBefore, booked, bookedMax, drops, credits * coinsPerCredit, credits,
              takenOff);
  std::printf("  undecidable settlements %d, of which the board had taken %ld; bus errors %d (a new board each)%s\n",
              undecidable, (takenOff - static_cast<long>(credits) * coinsPerCredit) / coinsPerCredit, busErrors,
              board ? "" : "; the last board never became ready");
  Print("  doubt window", DoubtWindows(log));
  std::printf("  repeats that settled a lost money answer %d, late money answers %d\n",
              Occurrences(log, "its repeat, twice the same, answers it"), Occurrences(log, "came late: taken"));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> numbers;
  int onlyCredit = 0, onlyLoss = -1;
  bool growing = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--credit" && i + 1 < argc) onlyCredit = std::atoi(argv[++i]);
    else if (arg == "--loss" && i + 1 < argc) onlyLoss = std::atoi(argv[++i]);
    else if (arg == "--growing") growing = true;
    else numbers.push_back(arg);
  }
  const int coins = numbers.size() > 0 ? std::max(10, std::atoi(numbers[0].c_str())) : 1000;
  const int frames = numbers.size() > 1 ? std::max(0, std::atoi(numbers[1].c_str())) : 1200;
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
  KtoIoPtr board = OpenBoard(sim);
  if (!board) {
    std::fprintf(stderr, "the board never became ready\n");
    return 1;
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
    const bool withDecrement = JvsGetNodeIo(1)->coins[0].Pending() != 0;
    const Clock::time_point bound = start + std::chrono::seconds(2);
    while (JvsGetState() != kJvsIdle && Clock::now() < bound)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    const Clock::time_point end = Clock::now();
    (withDecrement ? money : plain).push_back(Ms(end - start));
    // The next frame's update would have found the bus busy.
    if (end > next) ++(withDecrement ? moneyLate : plainLate);
  }
  if (frames > 0) {
    std::printf("coin_bench: %d frames at 60 per second, the cabinet's waits\n", frames);
    Print("cycle without a decrement", plain);
    Print("cycle with a decrement", money);
    std::printf("next update finds the bus busy: after %d of %zu cycles with a decrement, %d of %zu without\n",
                moneyLate, money.size(), plainLate, plain.size());
    std::printf("coins in %ld, taken off %ld\n", sim.Query("inserted 1 1"), sim.Query("taken 1 1"));
  }

  for (const int credit : {1, 2}) {
    for (const int loss : {5, 20}) {
      if ((onlyCredit != 0 && credit != onlyCredit) || (onlyLoss >= 0 && loss != onlyLoss)) continue;
      if (board) MoneyTrial(board, sim, coins, credit, loss, growing, static_cast<uint32_t>(50 + 2 * credit + loss));
    }
  }
  board.reset();
  sim.Stop();
  std::filesystem::remove_all(dir);
  return 0;
}
