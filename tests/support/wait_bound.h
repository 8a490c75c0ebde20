// Bounds on a test's waits. Once a wait that had to succeed has run out its bound, the
// running test has failed, and what it waits for next will most likely not come either
// (a service that takes no message answers none of the later ones): the test's later
// waits give up at once, so that a test that broke ends after one bound, not after one
// bound per step; a test's start clears it (tests/support/test_main.cpp). And the end of
// a thread of the test, waited for with a bound (BoundedThread).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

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

namespace testsupport {

// A thread of a test whose end the test waits for with a bound. A thread that does not
// end in time cannot be taken back (it still works on the test's objects), so the test
// process ends there, naming the test and what did not end.
class BoundedThread {
 public:
  template <typename Work>
  explicit BoundedThread(Work work)
      : thread_([this, work = std::move(work)]() mutable {
          work();
          ended_ = true;
        }) {}
  BoundedThread(const BoundedThread&) = delete;
  BoundedThread& operator=(const BoundedThread&) = delete;
  ~BoundedThread() {
    if (thread_.joinable()) Join(60000, "a thread of the test");
  }

  void Join(int boundMs, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!ended_ && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!ended_) {
      const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
      std::fprintf(stderr, "[  FAILED  ] %s.%s: %s did not end within %d ms\n", test ? test->test_suite_name() : "?",
                   test ? test->name() : "?", what, boundMs);
      std::fflush(stderr);
      std::_Exit(1);
    }
    thread_.join();
  }

 private:
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

}  // namespace testsupport
