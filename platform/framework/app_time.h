// The application clock that the frame time and the stopwatches read (DXUTGetTime):
// seconds since the clock was first read. The framework switches it to a manual clock
// when frames are stepped at a fixed period (tests, headless demo), so that time in
// the game is a pure function of the frame count. Main thread only.
#pragma once

namespace plat::framework {

double GetTime();

// From now on GetTime returns `seconds` until the next SetManualTime or UseRealTime.
void SetManualTime(double seconds);
// Back to the monotonic clock (continuing from the last manual value).
void UseRealTime();

}  // namespace plat::framework
