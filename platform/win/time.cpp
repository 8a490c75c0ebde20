// Clocks over clock_gettime and localtime_r.
#include "platform/win/time.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sched.h>

namespace plat {

// Gives a nanosecond counter for measuring intervals, which no change of the date moves, and
// wall-clock time for dates. QueryFrequency must match the counter's unit. Calendar seconds come
// from a replaceable clock when one is set; GetLocalTime reads the system clock directly and
// ignores it.
int64_t QueryCounter() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

int64_t QueryFrequency() { return 1'000'000'000; }

// Wraps to 0 after 2^32 ms, about 49.7 days; unsigned subtraction of two ticks stays right across
// one wrap.
uint32_t TickCount() { return static_cast<uint32_t>(QueryCounter() / 1'000'000); }

static LocalTime FromTm(const tm& t, int millisecond) {
  LocalTime out;
  // tm counts years from 1900 and months from 0: 125 and 0 become 2025 and 1.
  out.year = t.tm_year + 1900;
  out.month = t.tm_mon + 1;
  out.day = t.tm_mday;
  out.hour = t.tm_hour;
  out.minute = t.tm_min;
  out.second = t.tm_sec;
  out.millisecond = millisecond;
  out.dayOfWeek = t.tm_wday;
  return out;
}

LocalTime GetLocalTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  const time_t secs = ts.tv_sec;
  localtime_r(&secs, &t);
  return FromTm(t, static_cast<int>(ts.tv_nsec / 1'000'000));
}

namespace {
std::atomic<CalendarClock> g_CalendarClock{nullptr};
}  // namespace

int64_t CalendarSeconds() {
  // Loaded once, so that a clock cleared meanwhile is not called as null.
  if (const CalendarClock clock = g_CalendarClock.load()) return clock();
  return static_cast<int64_t>(::time(nullptr));
}

void SetCalendarClock(CalendarClock clock) { g_CalendarClock.store(clock); }

LocalTime ToLocalTime(int64_t calendarSeconds) {
  tm t{};
  const time_t secs = static_cast<time_t>(calendarSeconds);
  localtime_r(&secs, &t);
  return FromTm(t, 0);
}

void FormatCtime(int64_t calendarSeconds, char* out, int outSize) {
  if (out == nullptr || outSize <= 0) return;
  char buf[64] = {};
  const time_t secs = static_cast<time_t>(calendarSeconds);
  if (ctime_r(&secs, buf) == nullptr) buf[0] = '\0';
  buf[strcspn(buf, "\n")] = '\0';
  std::snprintf(out, static_cast<size_t>(outSize), "%s", buf);
}

void SleepMs(uint32_t ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  // 1500 ms becomes 1 s and 500,000,000 ns, as tv_nsec must stay below one second.
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
  timespec rem{};
  while (nanosleep(&req, &rem) == -1 && errno == EINTR) req = rem;
}

}  // namespace plat
