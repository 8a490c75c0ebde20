// Prints the cost of the engine's per-frame bookkeeping: a root task list of the
// game's size run once per frame, and random draws.
#include <chrono>
#include <cstdio>

#include "bench/bench_args.h"
#include "engine/random.h"
#include "engine/task_list.h"

namespace {

// Each run of the list calls Execute on tasks that do nothing but bump a counter, so the time
// measured is nearly all the list's own walk and virtual calls, not task work.
struct CountingTask : QB_TaskNode {
  int32_t Execute() override { return ++runs; }
  int32_t runs = 0;
};

struct CountingFactory : QB_TaskNodeFactory {
  QB_TaskNode* Create() const override { return new CountingTask; }
};

// The clock is read only around the whole loop, so its own cost is spread over all iterations; 100
// ms for 2,000,000 calls gives 50 ns each. Loop overhead stays in the figure, and iterations must
// be above zero because it is the divisor.
template <typename F>
double NanosPer(int iterations, F&& body) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < iterations; ++i) body();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / iterations;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto done =
          bench::ReadArgs(argc, argv,
                          "usage: engine_bench\n"
                          "The engine's per-frame bookkeeping: a root task list of the game's size run once a\n"
                          "frame, and random draws.\n")) {
    return *done;
  }
  QB_TaskList list;
  CountingFactory factory;
  // Twelve entries, one task each; the count is written out by hand in the printed label, so
  // change both together.
  const uint32_t priorities[] = {kPriorityInputTask,      kPriorityCreditTask,      kPriorityBattleKeySide0,
                                 kPriorityBattleKeySide1, kPriorityBattleKey2Side0, kPriorityBattleKey2Side1,
                                 kPriorityBoardWatch,     kPriorityCardTask1,       kPriorityCardTask2,
                                 kPriorityLiveTask,       kPriorityDrawTask,        kPriorityTestModeBreakChecker};
  for (uint32_t p : priorities) list.AddTask(factory, p);

  const int frames = 2'000'000;
  const double perFrame = NanosPer(frames, [&] { list.Execute(); });
  std::printf("task list, 12 tasks:   %8.1f ns per frame\n", perFrame);

  // A fixed seed makes every run time the same sequence of draws.
  SeedGameRng(5489);
  // Volatile forces each sum to be stored, so the optimiser cannot discard the draws; that load
  // and store are part of the figure.
  volatile int32_t sink = 0;
  const double perDraw = NanosPer(10'000'000, [&] { sink = sink + RandomInt(7); });
  std::printf("RandomInt:             %8.1f ns per draw\n", perDraw);
  return 0;
}
