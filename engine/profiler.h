// The frame profiler: 40 timed sections with per-frame, last, average and maximum
// figures. It does nothing unless it has a timer and is inside a frame. Nothing in the
// game displays the figures. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

class QB_Timer;

struct ProfileSection {
  uint32_t count;       // times begun this frame
  int64_t begin;        // µs
  int64_t end;          // µs
  int64_t accumulated;  // µs this frame
  uint32_t lastCount;
  uint32_t spare0;
  int64_t lastTime;
  uint32_t averageCount;
  uint32_t spare1;
  int64_t averageTime;
  int64_t maxTime;
};
static_assert(sizeof(ProfileSection) == 72);

enum {
  kProfileTaskList = 0,
  kProfileUpdate = 1,
  kProfileDraw = 2,
  kProfileFrame = 3,
  kProfileBoardWatch = 30,
  kProfileSectionCount = 40,
};

class Profiler {
 public:
  // Takes ownership of the timer, deleting the previous one.
  void SetTimer(std::unique_ptr<QB_Timer> timer);
  // Each returns 0 and does nothing unless active and a timer is set; else 1.
  int BeginFrame();
  int BeginSection(int n);
  int EndSection(int n);
  int EndFrame();

  std::unique_ptr<QB_Timer> timer;
  ProfileSection sections[kProfileSectionCount] = {};
  uint32_t active = 0;

 private:
  bool Usable(int n) const;
};

Profiler& GetProfiler();
// The profiler's timer, which the PC manager installs (the local time of the play-time
// totals, the shop hours and the result upload); the clock holder's before that.
QB_Timer& GetProfilerTimer();

// Times one section for the life of the scope.
class ProfileScope {
 public:
  explicit ProfileScope(int n) : n_(n) { GetProfiler().BeginSection(n_); }
  ~ProfileScope() { GetProfiler().EndSection(n_); }
  ProfileScope(const ProfileScope&) = delete;
  ProfileScope& operator=(const ProfileScope&) = delete;

 private:
  int n_;
};
