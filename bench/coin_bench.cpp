// coin_bench: the JVS board against the board simulator with the cabinet's waits, at
// the game's 60 frames a second.
//
// First the clean line, on chains of one to four I/O nodes: a coin into every node's
// slot every ten frames, and a decrement asked of each node as soon as its counter holds
// a coin (the game reaches the nodes of its two units). It prints the time of a cycle
// (from the frame's send request until the bus is idle again) without a decrement and
// with one decrement on each of those nodes, and how often
// the next frame found the bus still busy.
//
// Then the money trials on one node, at one coin a credit (the default) and at two,
// each at 5% and at 20% of frames or answers lost, with the node's repeats conforming
// and growing (each answer to a repeat request a byte longer than the one before):
// coins inserted at random, one every 0.3 to 0.6 s. Each prints the coins inserted,
// booked and credited, the coins the board took off, the settlements the counts could
// not tell and how many of those the board had in fact taken (each cost the coins of one
// credit), the missed money answers settled by a repeat and those settled by their own
// late answer, and the window of each decrement in doubt.
//
// Usage: coin_bench [--help] [--coins N] [--frames N] [--nodes N] [--credit N]
//                   [--loss P] [--repeats conforming|growing]
//   --coins    coins a trial (default 1000; at least 10)
//   --frames   frames of each clean run (default 1200; 0: no clean runs)
//   --nodes    only the clean run of this many nodes (1..4)
//   --credit, --loss, --repeats   only the trials of that setting (--coins 0: none)
// Uses a private directory under /tmp. The coins and the simulator's losses are drawn
// from fixed seeds, but which exchange a loss meets depends on how the threads and the
// line are scheduled, so a run repeats its settings and its figures within their
// spread, not coin for coin.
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
  const int repeated = Occurrences(log, "a repeat answers its missed money answer");
  std::printf("  missed money answers settled by a repeat %d, by their own late answer %d\n", repeated,
              Occurrences(log, "its own answer came late: taken") - repeated);
}


void Usage(FILE* to) {
  std::fprintf(to,
               "usage: coin_bench [--help] [--coins N] [--frames N] [--nodes N] [--credit N] [--loss P]\n"
               "                  [--repeats conforming|growing]\n"
               "  --coins N    coins a money trial (default 1000; 0: no trials)\n"
               "  --frames N   frames of each clean run (default 1200; 0: no clean runs)\n"
               "  --nodes N    only the clean run on a chain of N I/O nodes (1..4)\n"
               "  --credit N, --loss P, --repeats R   only the money trials of that setting\n");
}

// A simulator of nodes I/O nodes in its own directory under dir.
bool StartSim(JvsSimProcess& sim, const std::filesystem::path& dir, int nodes) {
  std::filesystem::create_directories(dir);
  std::vector<std::string> args;
  for (int node = 0; node < nodes; ++node) {
    args.push_back("--node");
    args.push_back("players=2,switches=13,coins=2");
  }
  std::string error;
  if (!sim.Start(JVS_SIM_BINARY, dir.string(), args, &error)) {
    std::fprintf(stderr, "cannot start the simulator: %s\n", error.c_str());
    return false;
  }
  return true;
}

// The clean line on a chain of nodes: cycles without a decrement and with one on every
// node.
bool CleanRun(const std::filesystem::path& dir, int nodes, int frames) {
  JvsSimProcess sim;
  if (!StartSim(sim, dir / ("clean" + std::to_string(nodes)), nodes)) return false;
  KtoIoPtr board = OpenBoard(sim);
  if (!board) {
    std::fprintf(stderr, "the board never became ready\n");
    return false;
  }
  const auto frame = std::chrono::microseconds(16667);
  // The game takes coins off the nodes of its units only (the first two).
  const int paying = std::min<int>(nodes, kBoardUnits);
  std::vector<double> plain, money;
  int moneyLate = 0, plainLate = 0;
  Clock::time_point next = Clock::now();
  for (int f = 0; f < frames; ++f) {
    std::this_thread::sleep_until(next);
    next = std::max(next + frame, Clock::now());
    for (int node = 1; node <= paying; ++node) {
      if (f % 10 == 0) sim.Command("coin " + std::to_string(node) + " 1 1");
      if (board->GetCoinCount(node - 1, 0) > 0) board->SubtractCoins(node - 1, 0, 1);
    }
    const Clock::time_point start = Clock::now();
    if (board->Update() != 0) continue;
    int decrements = 0;
    for (int node = 1; node <= paying; ++node) decrements += JvsGetNodeIo(node)->coins[0].Pending() != 0 ? 1 : 0;
    const Clock::time_point bound = start + std::chrono::seconds(2);
    while (JvsGetState() != kJvsIdle && Clock::now() < bound)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    const Clock::time_point end = Clock::now();
    // Cycles with a decrement on some nodes only are neither.
    if (decrements != 0 && decrements != paying) continue;
    (decrements > 0 ? money : plain).push_back(Ms(end - start));
    // The next frame's update would have found the bus busy.
    if (end > next) ++(decrements > 0 ? moneyLate : plainLate);
  }
  std::printf("\nclean line, %d I/O node%s, %d frames at 60 per second, the cabinet's waits:\n", nodes,
              nodes == 1 ? "" : "s", frames);
  Print("  cycle without a decrement", plain);
  Print(paying == 1 ? "  cycle with a decrement" : "  cycle, a decrement on nodes 1, 2", money);
  std::printf("  next update finds the bus busy: after %d of %zu cycles with decrements, %d of %zu without\n",
              moneyLate, money.size(), plainLate, plain.size());
  board.reset();
  sim.Stop();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int coins = 1000, frames = 1200, onlyNodes = 0, onlyCredit = 0, onlyLoss = -1;
  std::string onlyRepeats;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    }
    if (arg == "--coins" && value) coins = std::max(0, std::atoi(argv[++i]));
    else if (arg == "--frames" && value) frames = std::max(0, std::atoi(argv[++i]));
    else if (arg == "--nodes" && value) onlyNodes = std::atoi(argv[++i]);
    else if (arg == "--credit" && value) onlyCredit = std::atoi(argv[++i]);
    else if (arg == "--loss" && value) onlyLoss = std::atoi(argv[++i]);
    else if (arg == "--repeats" && value) onlyRepeats = argv[++i];
    else {
      Usage(stderr);
      return 2;
    }
  }
  if (coins > 0) coins = std::max(10, coins);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("coin_bench." + std::to_string(::getpid()));
  JvsSetWaits(JvsDefaultWaits());
  int status = 0;
  for (int nodes = 1; nodes <= 4 && frames > 0; ++nodes) {
    if ((onlyNodes == 0 || onlyNodes == nodes) && !CleanRun(dir, nodes, frames)) status = 1;
  }
  if (coins > 0 && status == 0) {
    JvsSimProcess sim;
    if (!StartSim(sim, dir / "money", 1)) return 1;
    KtoIoPtr board = OpenBoard(sim);
    if (!board) {
      std::fprintf(stderr, "the board never became ready\n");
      return 1;
    }
    for (const bool growing : {false, true}) {
      if (!onlyRepeats.empty() && (onlyRepeats == "growing") != growing) continue;
      for (const int credit : {1, 2}) {
        for (const int loss : {5, 20}) {
          if ((onlyCredit != 0 && credit != onlyCredit) || (onlyLoss >= 0 && loss != onlyLoss)) continue;
          if (board)
            MoneyTrial(board, sim, coins, credit, loss, growing, static_cast<uint32_t>(50 + 2 * credit + loss));
        }
      }
    }
    board.reset();
    sim.Stop();
  }
  std::filesystem::remove_all(dir);
  return status;
}
