// Pins the process to the first core it may run on, so that a benchmark's figures are
// those of one core and do not wander between cores. Threads started afterwards (a
// renderer's workers included) stay on that core too.
#pragma once

#include <sched.h>

#include <cstdio>

inline void PinToOneCore() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) std::printf("pinned to core %d\n", cpu);
    return;
  }
}
