// The frame profiler.
#include "engine/profiler.h"

#include "engine/timers.h"

// Gathers section timings in one shared instance, built on first use. BeginFrame clears the
// frame's counts and sums but keeps averages and maxima, each BeginSection and EndSection pair
// adds its elapsed time, and EndFrame folds the sums into the longer-lived figures.
Profiler& GetProfiler() {
  static Profiler profiler;
  return profiler;
}

void Profiler::SetTimer(std::unique_ptr<QB_Timer> newTimer) { timer = std::move(newTimer); }

bool Profiler::Usable(int n) const { return active != 0 && timer != nullptr && n >= 0 && n < kProfileSectionCount; }

int Profiler::BeginFrame() {
  // Section 0 is always in range, so this tests only the active flag and the timer.
  if (!Usable(0)) return 0;
  for (ProfileSection& s : sections) {
    s.count = 0;
    s.begin = 0;
    s.end = 0;
    s.accumulated = 0;
  }
  return 1;
}

int Profiler::BeginSection(int n) {
  if (!Usable(n)) return 0;
  sections[n].begin = timer->GetUs();
  ++sections[n].count;
  return 1;
}

int Profiler::EndSection(int n) {
  if (!Usable(n)) return 0;
  ProfileSection& s = sections[n];
  s.end = timer->GetUs();
  s.accumulated += s.end - s.begin;
  return 1;
}

int Profiler::EndFrame() {
  if (!Usable(0)) return 0;
  for (ProfileSection& s : sections) {
    // Exponential moving averages with weight 1/100 for the newest frame.
    s.lastCount = s.count;
    // Division rounds down: an average of 200 and a new count of 300 give 20100 / 100 = 201.
    s.averageCount = (s.averageCount * 99u + s.count) / 100u;
    s.lastTime = s.accumulated;
    s.averageTime = static_cast<int64_t>(
        (static_cast<uint64_t>(s.averageTime) * 99u + static_cast<uint64_t>(s.accumulated)) / 100u);
    if (static_cast<uint64_t>(s.accumulated) > static_cast<uint64_t>(s.maxTime)) s.maxTime = s.accumulated;
  }
  return 1;
}

QB_Timer& GetProfilerTimer() {
  Profiler& profiler = GetProfiler();
  return profiler.timer ? *profiler.timer : GetClock().Timer();
}
