// Power-cut trials for files that are saved whole: a forked child saves in a loop and
// is killed with SIGKILL at a random moment, again and again; after each kill the test
// checks what is on disk. The child reports its first finished save on a pipe before
// the random wait starts, so every kill lands inside the loop. The waits come from a
// seeded generator; only the exact instruction the kill hits varies from run to run.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "tests/support/soak.h"
#include "tests/support/tied_spawn.h"

namespace testsupport {

// `save(i)` is the child's i-th save (i = 0, 1, 2, ...); `check(trial)` runs in the
// test after each kill and returns false to stop early (it reports its own failures).
// Each wait before a kill is drawn from 0 to `maxWaitUs` microseconds.
template <typename Save, typename Check>
void RunKillTrials(int trials, uint32_t seed, int maxWaitUs, Save save, Check check) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> waitUs(0, maxWaitUs);
  for (int trial = 0; trial < trials; ++trial) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // It saves for ever: it must not go on if the test binary dies.
      if (!DieWithParent(parent)) ::_exit(1);
      ::close(ready[0]);
      for (uint32_t i = 0;; ++i) {
        save(i);
        if (i == 0) {
          const char byte = 1;
          [[maybe_unused]] ssize_t n = ::write(ready[1], &byte, 1);
          ::close(ready[1]);
        }
      }
    }
    ::close(ready[1]);
    pollfd first{ready[0], POLLIN, 0};
    // Generous: a save is a few milliseconds even on a loaded machine.
    const bool saved = ::poll(&first, 1, 30000) == 1;
    ::close(ready[0]);
    if (saved) std::this_thread::sleep_for(std::chrono::microseconds(waitUs(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(saved) << "trial " << trial << ": the child never finished its first save";
    ASSERT_TRUE(WIFSIGNALED(status)) << "trial " << trial << ": the child stopped by itself";
    if (!check(trial)) return;
  }
}

}  // namespace testsupport
