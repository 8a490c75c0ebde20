// The service's xorshift generator shared by several threads: together they draw the
// sequence's values, each exactly once.
#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "service/src/random32.h"

namespace {

// Checks that threads drawing at once neither lose nor repeat a step of the generator. One seed
// first gives 200,000 values on a single thread, then is set again before four threads draw 50,000
// each into vectors of their own. Which thread gets which value is left open, so both lists are
// sorted before comparing.
TEST(Random32Test, ThreadsDrawingAtOnceShareOneSequence) {
  constexpr int kThreads = 4;
  constexpr int kDraws = 50000;
  SeedRandom32(123456789);
  std::vector<uint32_t> expected(kThreads * kDraws);
  for (uint32_t& value : expected) value = Random32();

  SeedRandom32(123456789);
  std::vector<std::vector<uint32_t>> drawn(kThreads, std::vector<uint32_t>(kDraws));
  std::vector<std::thread> threads;
  for (auto& mine : drawn) {
    threads.emplace_back([&mine] {
      for (uint32_t& value : mine) value = Random32();
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::vector<uint32_t> all;
  for (const auto& mine : drawn) all.insert(all.end(), mine.begin(), mine.end());
  std::sort(all.begin(), all.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_TRUE(all == expected) << "values were lost or drawn twice";
}

}  // namespace
