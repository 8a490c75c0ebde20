// The service's timer queue: slots and ids, due times and periods on a manual clock,
// missed periods, one-shot timers, and timers changed from inside an action on the
// timer's own thread.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "service/src/timer.h"

namespace {

std::atomic<int64_t> g_Now{0};
int64_t Now() { return g_Now; }

struct Fired {
  std::mutex lock;
  std::vector<std::pair<uint32_t, int64_t>> calls;  // id, clock
  static void Record(uint32_t id, void* user) {
    auto* self = static_cast<Fired*>(user);
    std::lock_guard guard(self->lock);
    self->calls.emplace_back(id, g_Now.load());
  }
};

TEST(TimerTest, IdsAndSlots) {
  g_Now = 0;
  Fired fired;
  CTimer timer;
  EXPECT_EQ(timer.AddTimer(1, 10, 10), 0) << "not started";
  ASSERT_EQ(timer.Start(&Fired::Record, &fired, &Now, TimerDrive::kCaller), 1);
  EXPECT_EQ(timer.Start(&Fired::Record, &fired, &Now, TimerDrive::kCaller), 0) << "started twice";
  for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(timer.AddTimer(1u << i, 1000 + i, 0), 1) << i;
  EXPECT_EQ(timer.AddTimer(1, 5, 5), 0) << "a present timer is never replaced";
  EXPECT_EQ(*timer.DueAt(1), 1000);
  EXPECT_EQ(timer.AddTimer(1u << 8, 5, 5), 0) << "a ninth timer";
  EXPECT_EQ(timer.DeleteTimer(1u << 3), 1);
  EXPECT_EQ(timer.DeleteTimer(1u << 3), 0);
  EXPECT_EQ(timer.AddTimer(1u << 8, 5, 5), 1) << "the freed slot is taken";
  timer.Stop();
  EXPECT_FALSE(timer.HasTimer(1));
  EXPECT_EQ(timer.AddTimer(1, 5, 5), 0) << "after stop";
}

TEST(TimerTest, DueTimesPeriodsAndMissedPeriods) {
  g_Now = 0;
  Fired fired;
  CTimer timer;
  ASSERT_EQ(timer.Start(&Fired::Record, &fired, &Now, TimerDrive::kCaller), 1);
  ASSERT_EQ(timer.AddTimer(4, 1000, 500), 1);
  ASSERT_EQ(timer.AddTimer(2, 1200, 0), 1);
  const auto run = [&](int64_t at) {
    g_Now = at;
    timer.RunDue();
  };
  run(999);
  EXPECT_TRUE(fired.calls.empty());
  run(1000);
  run(1199);
  run(1500);  // both due: the earlier first
  // Two and a half periods late: one run, then the next boundary ahead.
  run(3250);
  EXPECT_EQ(*timer.DueAt(4), 3500);
  const std::vector<std::pair<uint32_t, int64_t>> expected = {{4, 1000}, {2, 1500}, {4, 1500}, {4, 3250}};
  EXPECT_EQ(fired.calls, expected);

  // A one-shot that fired keeps its slot, and its id, until it is deleted.
  EXPECT_TRUE(timer.HasTimer(2));
  EXPECT_FALSE(timer.DueAt(2));
  EXPECT_EQ(timer.AddTimer(2, 10, 0), 0);
  run(10000);
  EXPECT_EQ(fired.calls.size(), 5u) << "a fired one-shot never fires again";
  EXPECT_EQ(timer.DeleteTimer(2), 1);
  EXPECT_EQ(timer.AddTimer(2, 10, 0), 1);
}

// On its own thread and clock: an action that deletes its own timer and adds another
// does not wait for itself, and the new timer runs.
struct SelfDeleting {
  CTimer* timer = nullptr;
  std::atomic<int> first{0};
  std::atomic<int> second{0};
  static void Action(uint32_t id, void* user) {
    auto* self = static_cast<SelfDeleting*>(user);
    if (id == 1) {
      ++self->first;
      self->timer->DeleteTimer(1);
      self->timer->AddTimer(2, 5, 0);
    } else {
      ++self->second;
    }
  }
};

TEST(TimerTest, AnActionChangesTimersOnTheTimerThread) {
  SelfDeleting state;
  CTimer timer;
  state.timer = &timer;
  ASSERT_EQ(timer.Start(&SelfDeleting::Action, &state), 1);
  ASSERT_EQ(timer.AddTimer(1, 5, 5), 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (state.second == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(state.second, 1);
  EXPECT_EQ(state.first, 1) << "deleted by its own action, it ran once";
  EXPECT_FALSE(timer.HasTimer(1));
  timer.Stop();
}

}  // namespace
