// xorshift128 (see random32.h).
#include "service/src/random32.h"

#include <mutex>

#include "platform/win/time.h"

namespace {

// Draws 32-bit numbers from one xorshift128 state shared by the process and guarded by a lock.
// Random32 seeds x from the tick count unless SeedRandom32 has set it, then moves the words down
// and mixes a new w. The non-zero y, z and w matter: an all-zero state would yield zeros forever.
struct XorShiftState {
  bool seeded = false;
  uint32_t x = 0;
  uint32_t y = 362436069;
  uint32_t z = 521288629;
  uint32_t w = 88675123;
};

XorShiftState g_Random;
std::mutex g_RandomLock;

}  // namespace

void SeedRandom32(uint32_t x) {
  std::lock_guard lock(g_RandomLock);
  g_Random = XorShiftState{};
  g_Random.x = x;
  g_Random.seeded = true;
}

uint32_t Random32() {
  std::lock_guard lock(g_RandomLock);
  XorShiftState& s = g_Random;
  if (!s.seeded) {
    s.x = plat::TickCount();
    s.seeded = true;
  }
  const uint32_t t = s.x ^ (s.x << 11);
  s.x = s.y;
  s.y = s.z;
  s.z = s.w;
  s.w = s.w ^ (s.w >> 19) ^ t ^ (t >> 8);
  return s.w;
}
