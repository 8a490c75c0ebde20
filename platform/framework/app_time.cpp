// The application clock: monotonic seconds since first use, or a manual value while
// frames are stepped at a fixed period.
#include "platform/framework/app_time.h"

#include "platform/win/time.h"

namespace plat::framework {
namespace {

struct AppClock {
  int64_t origin = QueryCounter();
  bool manual = false;
  double manualSeconds = 0.0;
  double offset = 0.0;  // keeps real time continuous after a manual stretch
};

AppClock& Clock() {
  static AppClock clock;
  return clock;
}

double RealSeconds(const AppClock& c) {
  return static_cast<double>(QueryCounter() - c.origin) / static_cast<double>(QueryFrequency());
}

}  // namespace

double GetTime() {
  AppClock& c = Clock();
  return c.manual ? c.manualSeconds : RealSeconds(c) + c.offset;
}

void SetManualTime(double seconds) {
  AppClock& c = Clock();
  c.manual = true;
  c.manualSeconds = seconds;
}

void UseRealTime() {
  AppClock& c = Clock();
  if (!c.manual) return;
  c.offset = c.manualSeconds - RealSeconds(c);
  c.manual = false;
}

}  // namespace plat::framework
