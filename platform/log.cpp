// The engine's diagnostic log: discarded unless QUILLON_DEBUG_LOG=1.
#include "platform/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <mutex>

namespace plat {

namespace {

// Formats each text up to twice, for stderr when the environment asks for it and for a capture
// string when one is set.
std::mutex g_captureLock;  // held while a text is appended to the sink
std::atomic<std::string*> g_capture{nullptr};

}  // namespace

bool DebugLogEnabled() {
  static const bool enabled = [] {
    const char* v = std::getenv("QUILLON_DEBUG_LOG");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return enabled;
}

void CaptureDebugLog(std::string* sink) {
  std::lock_guard lock(g_captureLock);
  g_capture.store(sink);
}

void DebugLog(const char* format, ...) {
  if (format == nullptr) return;
  if (DebugLogEnabled()) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
  }
  // A cheap look without the lock, so that logging costs little when nothing is captured.
  if (g_capture.load(std::memory_order_relaxed) == nullptr) return;
  std::lock_guard lock(g_captureLock);
  // Read again under the lock, since CaptureDebugLog may have taken the sink away meanwhile.
  std::string* sink = g_capture.load();
  if (sink == nullptr) return;
  char text[1024];
  va_list args;
  // Started afresh, because vfprintf has used up the first list. Texts over 1023 characters are
  // cut.
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  sink->append(text);
}

}  // namespace plat
