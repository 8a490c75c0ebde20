// The output of a peer process that a test drives: whole lines, each flushed at once
// (the test reads them as they come), from any of the peer's threads.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace testsupport {

[[gnu::format(printf, 1, 2)]] inline void Say(const char* format, ...) {
  static std::mutex lock;
  std::lock_guard guard(lock);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace testsupport
