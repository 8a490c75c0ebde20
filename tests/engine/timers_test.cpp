/*
 * Checks stopwatches, frame time, counter conversion, the profiler and the application loop,
 * mostly with time that moves only when a test moves it, so that durations can be compared
 * exactly. Stopwatch and frame tests set the platform's manual clock, while profiler tests advance
 * an integer that a fake timer reads. The frame-time and application tests also go through globals
 * that outlive a test, so they reset or clear them.
 */
#include "engine/timers.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/application.h"
#include "engine/profiler.h"
#include "platform/framework/app_time.h"

namespace {

// Each test starts at 100 s. TearDown goes back to real time, since a manual clock left on would
// stay frozen for later tests in the same process.
class ManualClock : public ::testing::Test {
 protected:
  void SetUp() override { plat::framework::SetManualTime(100.0); }
  void TearDown() override { plat::framework::UseRealTime(); }
  static void At(double t) { plat::framework::SetManualTime(t); }
};

using StopwatchTest = ManualClock;

// Each case replays its steps on one fresh stopwatch, so a step's expected values depend on those
// before it. In the resume case, 100 to 103 gives 3 s, the gap up to 200 adds nothing, and 201
// gives 3 + 1 = 4.
TEST_F(StopwatchTest, Cases) {
  enum Op { kReset, kStart, kPause, kRefresh };
  struct Step {
    double time;
    Op op;
    uint32_t state;
    double elapsed;  // GetElapsed after the step
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"reset reads zero", {{100, kReset, kStopwatchReset, 0.0}, {105, kRefresh, kStopwatchReset, 0.0}}},
      {"runs from its start", {{100, kStart, kStopwatchRunning, 0.0}, {102.5, kRefresh, kStopwatchRunning, 2.5}}},
      {"pause holds however long ago",
       {{100, kStart, kStopwatchRunning, 0.0},
        {103, kPause, kStopwatchPaused, 3.0},
        {500, kRefresh, kStopwatchPaused, 3.0}}},
      {"resume continues from the pause",
       {{100, kStart, kStopwatchRunning, 0.0},
        {103, kPause, kStopwatchPaused, 3.0},
        {200, kStart, kStopwatchRunning, 3.0},
        {201, kRefresh, kStopwatchRunning, 4.0}}},
      {"start while running changes nothing",
       {{100, kStart, kStopwatchRunning, 0.0},
        {104, kStart, kStopwatchRunning, 4.0},
        {106, kRefresh, kStopwatchRunning, 6.0}}},
      {"reset then start begins at zero",
       {{100, kStart, kStopwatchRunning, 0.0},
        {110, kReset, kStopwatchReset, 0.0},
        {120, kStart, kStopwatchRunning, 0.0},
        {121, kRefresh, kStopwatchRunning, 1.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stopwatch sw{};
    for (const Step& s : c.steps) {
      // The clock moves before the operation, so the operation and the reading after it see the
      // same time.
      At(s.time);
      switch (s.op) {
        case kReset: sw.Reset(); break;
        case kStart: sw.Start(); break;
        case kPause: sw.Pause(); break;
        case kRefresh: sw.Refresh(); break;
      }
      EXPECT_EQ(sw.state, s.state);
      EXPECT_DOUBLE_EQ(sw.GetElapsed(), s.elapsed);
    }
  }
}

using FrameTimeTest = ManualClock;

// The music stopwatch starts at 1.0, so its time excludes the first second that the frame delta
// includes. The elapsed fields are read directly, which shows that UpdateTimers itself refreshed
// them.
TEST_F(FrameTimeTest, UpdateTimersStepsFrameTimeAndRunningStopwatches) {
  ResetTimers();
  At(1.0);
  g_Stopwatches[kStopwatchMusic].Start();
  At(1.5);
  UpdateTimers();
  EXPECT_DOUBLE_EQ(g_FrameTime.deltaTime, 1.5);  // the first frame counts from zero
  At(1.5 + 1.0 / 60.0);
  UpdateTimers();
  EXPECT_EQ(g_FrameTime.frameCount, 2u);
  EXPECT_NEAR(g_FrameTime.deltaMs, 16.6667f, 1e-3f);
  EXPECT_NEAR(g_Stopwatches[kStopwatchMusic].elapsed, 0.5 + 1.0 / 60.0, 1e-12);
  EXPECT_EQ(g_Stopwatches[0].elapsed, 0.0);
}

TEST(HQTimerTest, ReadingsTruncateAndMillisecondsWrap) {
  constexpr int64_t kFreq = 10'000'000;  // a 10 MHz counter
  EXPECT_EQ(CounterToMs(12'345'678, kFreq), 1234u);
  EXPECT_EQ(CounterToUs(12'345'678, kFreq), 1'234'567);
  const int64_t wrap = int64_t{1} << 32;  // 2^32 ms of counter time
  EXPECT_EQ(CounterToMs(wrap * 10'000, kFreq), 0u);
  EXPECT_EQ(CounterToMs((wrap + 5) * 10'000, kFreq), 5u);

  QBWin_HQTimer timer;
  QB_LocalTime t{};
  EXPECT_EQ(timer.GetLocalTime(&t), 1);
  EXPECT_GE(t.year, 2024);
  EXPECT_EQ(t.text[31], '\0');
  EXPECT_GT(std::strlen(t.text), 20u);  // "Thu Dec 17 00:20:11 2026"
}

// A timer whose microseconds the test sets.
struct FakeTimer : QB_Timer {
  // The profiler takes ownership of the timer, so the test keeps hold of the time through this
  // pointer to its own variable.
  explicit FakeTimer(int64_t* source) : us(source) {}
  uint32_t GetMs() override { return static_cast<uint32_t>(*us / 1000); }
  int64_t GetUs() override { return *us; }
  int GetLocalTime(QB_LocalTime*) override { return 1; }
  int64_t* us;
};

TEST(ProfilerTest, RollsUpSectionsOnlyWithATimerInsideAFrame) {
  Profiler p;
  p.active = 1;
  EXPECT_EQ(p.BeginFrame(), 0);  // no timer yet
  EXPECT_EQ(p.BeginSection(0), 0);

  int64_t now = 0;
  p.SetTimer(std::make_unique<FakeTimer>(&now));
  p.active = 0;
  EXPECT_EQ(p.BeginSection(0), 0);  // outside the frame
  p.active = 1;

  // Each frame costs 1000 + 500 = 1500 us. The count and last time cover one frame, so after the
  // second they are 2 and 1500, not 4 and 3000.
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_EQ(p.BeginFrame(), 1);
    p.BeginSection(kProfileTaskList);
    now += 1000;
    p.EndSection(kProfileTaskList);
    p.BeginSection(kProfileTaskList);  // begun twice: both intervals count
    now += 500;
    p.EndSection(kProfileTaskList);
    p.EndFrame();
    if (frame == 0) {
      EXPECT_EQ(p.sections[0].averageTime, 15);  // (0 * 99 + 1500) / 100
      EXPECT_EQ(p.sections[0].maxTime, 1500);
    }
  }
  EXPECT_EQ(p.sections[0].lastCount, 2u);
  EXPECT_EQ(p.sections[0].lastTime, 1500);
  // (1485 + 1500) / 100 is 29.85, which integer division cuts to 29.
  EXPECT_EQ(p.sections[0].averageTime, (15 * 99 + 1500) / 100);
  EXPECT_EQ(p.BeginSection(kProfileSectionCount), 0);  // out of range
}

// Integer division stops the average short of the true cost. From 900 the next value is (89100 +
// 1000) / 100 = 901, but from 901 it is 90199 / 100, again 901. Below that it gains at least 1 a
// frame, so 1000 frames are enough to get there.
TEST(ProfilerTest, AverageApproachesASteadyCostFromBelow) {
  Profiler p;
  int64_t now = 0;
  p.SetTimer(std::make_unique<FakeTimer>(&now));
  p.active = 1;
  int64_t previous = -1;
  for (int frame = 0; frame < 1000; ++frame) {
    p.BeginFrame();
    p.BeginSection(3);
    now += 1000;
    p.EndSection(3);
    p.EndFrame();
    if (frame == 0) {
      EXPECT_EQ(p.sections[3].averageTime, 10);
    }
    EXPECT_GE(p.sections[3].averageTime, previous);
    EXPECT_LT(p.sections[3].averageTime, 1000);
    previous = p.sections[3].averageTime;
  }
  EXPECT_GT(previous, 900);
}

// Marks itself for removal on its third run. The count lives outside the task because the task is
// deleted before the test reads it.
struct CountingTask : QB_TaskNode {
  explicit CountingTask(int* counter) : n(counter) {}
  int32_t Execute() override {
    if (++*n == 3) state = kTaskRemove;
    return 0;
  }
  int* n;
};

TEST(ApplicationTest, CreateRecordsItselfAndRunEndsWhenNoTaskRuns) {
  QBWin_CApplication app;
  QB_AppDescriptor d{};
  std::snprintf(d.title, sizeof d.title, "%s", "Quillon");
  d.reserved = 5;
  d.width = 1280;
  d.height = 720;
  ASSERT_TRUE(app.Create(d));
  EXPECT_EQ(g_Application, &app);
  EXPECT_STREQ(app.title, "Quillon");
  EXPECT_EQ(app.created, 1u);
  EXPECT_EQ(app.width, 1280);

  int runs = 0;
  struct Factory : QB_TaskNodeFactory {
    explicit Factory(int* counter) : n(counter) {}
    QB_TaskNode* Create() const override { return new CountingTask(n); }
    int* n;
  };
  app.taskList.AddTask(Factory(&runs), 1);
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(app.frameCount, 4u);  // three passes that ran the task, one that ran none
  // The application is a local of this test, so the global would otherwise point to a destroyed
  // object.
  g_Application = nullptr;
}

}  // namespace
