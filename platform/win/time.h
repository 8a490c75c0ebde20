// Monotonic counter, local calendar time and sleeping: what the game reads from
// QueryPerformanceCounter, GetLocalTime/_time64 and Sleep. Any thread may call these.
#pragma once

#include <cstdint>

namespace plat {

// Monotonic counter ticks and their frequency (ticks per second, nanoseconds here).
int64_t QueryCounter();
int64_t QueryFrequency();

// Milliseconds of the monotonic counter cut to 32 bits, as GetTickCount gives them:
// differences are taken modulo 2^32.
uint32_t TickCount();

// Wall-clock local time, broken down, with milliseconds.
struct LocalTime {
  int year = 0;   // four digits
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int dayOfWeek = 0;  // 0 = Sunday
};
LocalTime GetLocalTime();

// Calendar seconds since 1970 (UTC), as _time64 gives them. Every calendar date the
// game books (daily income rows, the coin history, play time) comes from here.
int64_t CalendarSeconds();
// Replaces the system's calendar clock (tests script the days with it); null puts the
// system's back.
using CalendarClock = int64_t (*)();
void SetCalendarClock(CalendarClock clock);
// Breaks calendar seconds down into local time (millisecond 0).
LocalTime ToLocalTime(int64_t calendarSeconds);
// The ctime() text of calendar seconds, without its trailing newline.
void FormatCtime(int64_t calendarSeconds, char* out, int outSize);

// Sleeps at least `ms` milliseconds; 0 yields the processor.
void SleepMs(uint32_t ms);

}  // namespace plat
