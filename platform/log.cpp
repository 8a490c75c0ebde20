// The engine's diagnostic log: discarded unless QUILLON_DEBUG_LOG=1.
#include "platform/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {

bool DebugLogEnabled() {
  static const bool enabled = [] {
    const char* v = std::getenv("QUILLON_DEBUG_LOG");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return enabled;
}

void DebugLog(const char* format, ...) {
  if (!DebugLogEnabled() || format == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

}  // namespace plat
