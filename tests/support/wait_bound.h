// Once a wait that had to succeed has run out its bound, the running test has failed,
// and what it waits for next will most likely not come either (a service that takes no
// message answers none of the later ones): the test's later waits give up at once, so
// that a test that broke ends after one bound, not after one bound per step. A test's
// start clears it (tests/support/test_main.cpp).
#pragma once

#include <atomic>

#include <gtest/gtest.h>

namespace testsupport {

inline std::atomic<const ::testing::TestInfo*> g_TestWhoseWaitRanOut{nullptr};

// A wait that had to succeed ran out: the running test's later waits do not wait.
inline void NoteWaitRanOut() { g_TestWhoseWaitRanOut = ::testing::UnitTest::GetInstance()->current_test_info(); }

inline bool AWaitRanOut() {
  const ::testing::TestInfo* running = ::testing::UnitTest::GetInstance()->current_test_info();
  return running != nullptr && g_TestWhoseWaitRanOut.load() == running;
}

// The bound for the next wait of the running test: boundMs, or 0 once a wait ran out.
inline int WaitBoundMs(int boundMs) { return AWaitRanOut() ? 0 : boundMs; }

}  // namespace testsupport
