// Timers, the frame-time record and the stopwatches.
#include "engine/timers.h"

#include <cstring>

#include "platform/framework/app_time.h"
#include "platform/win/time.h"

// Converts the platform counter into milliseconds and microseconds, fills local-time records, and
// keeps the frame-time record and stopwatches on the application clock. UpdateTimers is the
// per-frame step: it records the frame time first, then lets every stopwatch read the clock for
// itself, so a stopwatch can be slightly ahead of currentTime. Counter readings and application
// time come from different calls and should not be mixed.
FrameTime g_FrameTime = {};
Stopwatch g_Stopwatches[5] = {};

// ---------------------------------------------------------------------------------
// QBWin_HQTimer
// ---------------------------------------------------------------------------------

// Nothing to set up or release: the platform counter (platform/win/time.h) already
// counts in nanoseconds, finer than the microseconds GetUs gives.
QBWin_HQTimer::QBWin_HQTimer() = default;
QBWin_HQTimer::~QBWin_HQTimer() = default;

// counter × scale / frequency without overflow: whole seconds and the remainder apart.
static int64_t Scale(int64_t counter, int64_t frequency, int64_t scale) {
  if (frequency <= 0) return 0;
  // The remainder is below the frequency, so its product stays small where counter × scale could
  // overflow. With counter 25, frequency 10 and scale 1000: 2 × 1000 + 5 × 1000 / 10 = 2500.
  return counter / frequency * scale + counter % frequency * scale / frequency;
}

uint32_t CounterToMs(int64_t counter, int64_t frequency) {
  return static_cast<uint32_t>(static_cast<uint64_t>(Scale(counter, frequency, 1000)));
}

int64_t CounterToUs(int64_t counter, int64_t frequency) { return Scale(counter, frequency, 1'000'000); }

uint32_t QBWin_HQTimer::GetMs() {
  frequency = plat::QueryFrequency();
  return CounterToMs(plat::QueryCounter(), frequency);
}

int64_t QBWin_HQTimer::GetUs() {
  frequency = plat::QueryFrequency();
  return CounterToUs(plat::QueryCounter(), frequency);
}

int QBWin_HQTimer::GetLocalTime(QB_LocalTime* out) {
  if (out == nullptr) return 0;
  std::memset(out, 0, sizeof *out);
  out->time = plat::CalendarSeconds();
  const plat::LocalTime t = plat::ToLocalTime(out->time);
  out->year = t.year;
  out->month = t.month;
  out->day = t.day;
  out->hour = t.hour;
  out->minute = t.minute;
  out->second = t.second;
  plat::FormatCtime(out->time, out->text, sizeof out->text);
  return 1;
}

QB_Timer& ClockHolder::Timer() {
  // Built on the first call and shared by every ClockHolder, since it is a static of the function
  // and not a field.
  static QBWin_HQTimer timer;
  return timer;
}

ClockHolder& GetClock() {
  static ClockHolder clock;
  return clock;
}

// ---------------------------------------------------------------------------------
// Frame time and stopwatches
// ---------------------------------------------------------------------------------

void Stopwatch::Reset() { std::memset(this, 0, sizeof *this); }

void Stopwatch::Start() {
  const double time = plat::framework::GetTime();
  if (state == kStopwatchReset) {
    start = now = time;
    state = kStopwatchRunning;
  } else if (state == kStopwatchPaused) {
    now = time;
    // Moving the start forward leaves the pause out: paused with 3 seconds elapsed and resumed at
    // 10, start becomes 7, so a refresh at 11 gives 4.
    start = now - elapsed;
    state = kStopwatchRunning;
  }
}

void Stopwatch::Refresh() {
  if (state != kStopwatchRunning) return;
  now = plat::framework::GetTime();
  elapsed = now - start;
}

void Stopwatch::Pause() {
  if (state != kStopwatchRunning) return;
  // Must come before the state change, because Refresh ignores a stopwatch that is not running.
  Refresh();
  state = kStopwatchPaused;
}

double Stopwatch::GetElapsed() {
  if (state == kStopwatchRunning) Refresh();
  return elapsed;
}

void ResetTimers() {
  g_FrameTime = {};
  for (Stopwatch& s : g_Stopwatches) s.Reset();
}

void UpdateFrameTime() {
  // Saved before the clock is read again, or the delta would be zero.
  g_FrameTime.previousTime = g_FrameTime.currentTime;
  g_FrameTime.currentTime = plat::framework::GetTime();
  ++g_FrameTime.frameCount;
  g_FrameTime.deltaTime = g_FrameTime.currentTime - g_FrameTime.previousTime;
  g_FrameTime.deltaMs = static_cast<float>(g_FrameTime.deltaTime * 1000.0);
}

void UpdateTimers() {
  UpdateFrameTime();
  for (int i = 4; i >= 0; --i) g_Stopwatches[i].Refresh();
}
