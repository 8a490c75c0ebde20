// The engine's notion of time: the high-resolution timer class, the per-frame
// frame-time record and the five stopwatches on the application clock
// (plat::framework::GetTime). Main thread only.
#pragma once

#include <cstdint>

// The local-time record filled by QB_Timer::GetLocalTime (64 bytes).
struct QB_LocalTime {
  int64_t time;   // calendar seconds
  int32_t year;   // four digits
  int32_t month;  // 1..12
  int32_t day;    // 1..31
  int32_t hour;
  int32_t minute;
  int32_t second;
  char text[32];  // ctime() text of `time`, cut to 31 characters, zero-filled
};
static_assert(sizeof(QB_LocalTime) == 64);

class QB_Timer {
 public:
  virtual ~QB_Timer() = default;
  virtual uint32_t GetMs() = 0;
  virtual int64_t GetUs() = 0;
  virtual int GetLocalTime(QB_LocalTime* out) = 0;
};

// The timer on the monotonic performance counter.
class QBWin_HQTimer : public QB_Timer {
 public:
  QBWin_HQTimer();
  ~QBWin_HQTimer() override;
  // counter × 1000 / frequency, truncated, low 32 bits: wraps after about 49.7 days.
  uint32_t GetMs() override;
  // counter / frequency × 1,000,000, truncated.
  int64_t GetUs() override;
  int GetLocalTime(QB_LocalTime* out) override;

  int64_t frequency = 0;  // refreshed on every reading
};

// Pure forms of the two readings, for any counter value (tested across the wrap).
uint32_t CounterToMs(int64_t counter, int64_t frequency);
int64_t CounterToUs(int64_t counter, int64_t frequency);

// The clock holder: a timer of its own and the nominal frame period.
struct ClockHolder {
  QB_Timer& Timer();
  uint32_t framePeriodUs = 16666;
};
ClockHolder& GetClock();

struct FrameTime {
  double previousTime;  // application time of the previous frame
  double currentTime;   // application time of this frame
  double deltaTime;     // seconds between them
  float deltaMs;        // the same in milliseconds
  uint32_t frameCount;  // frames counted since boot
};
extern FrameTime g_FrameTime;

enum : uint32_t { kStopwatchReset = 0, kStopwatchPaused = 1, kStopwatchRunning = 2 };

struct Stopwatch {
  uint32_t state;
  double start;    // application seconds
  double now;      // time of the last refresh
  double elapsed;  // seconds
  uint8_t spare[8];

  void Reset();
  // From reset: starts at zero. From paused: resumes where it paused. Running: nothing.
  void Start();
  void Refresh();
  void Pause();
  double GetElapsed();
};
static_assert(sizeof(Stopwatch) == 40);

// 4 general front-end clock, 3 music clock, 2 play clock, 1 started at boot, 0 unused.
enum { kStopwatchGeneral = 4, kStopwatchMusic = 3, kStopwatchPlay = 2, kStopwatchBoot = 1 };
extern Stopwatch g_Stopwatches[5];

// Clears the frame-time record and resets the five stopwatches.
void ResetTimers();
void UpdateFrameTime();
// UpdateFrameTime, then refreshes stopwatches 4, 3, 2, 1, 0.
void UpdateTimers();
