// The stage background's services; see stage_background.h.
#include "game/stage_background.h"

#include <algorithm>
#include <cmath>

#include "engine/beat_clock.h"
#include "game/play_state.h"

void ClearBalanceGauge() { g_PlayBlock.balance = BalanceGauge{}; }

float BeatPulse(float value) {
  const int32_t tick = g_BeatClockSnapshot.tick;
  const int32_t d = std::clamp(tick <= 480 ? tick : kTicksPerBeat - tick, 0, 480);
  return value * (1.0f - std::sqrt(static_cast<float>(d) / 480.0f));
}
