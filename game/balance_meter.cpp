// The balance meter between the two fields; see balance_meter.h.
#include "game/balance_meter.h"

#include <algorithm>

#include "game/rules/play_field.h"
#include "game/play_state.h"


namespace {

// Moves a gauge each frame by the difference in obstacles, reduces it to one of five levels and
// switches the lamps to match. Obstacles on the right field push it up, those on the left push it
// down. UpdateBalanceGauge writes the level that StepBalanceLights reads, so the lamps react in
// the same frame only if the update runs first. A lamp is off in state 0 and lit in state 3;
// states 1 and 2 belong to a switch under way.
constexpr int32_t kGaugeLimit = 31500;
constexpr int32_t kDeltaLimit = 200;
constexpr int32_t kDrift = 50;
constexpr int32_t kLightSwitchFrames = 30;

int32_t BoardObstacles(const PlayField& field) {
  int32_t count = 0;
  // The last used row is left out of the count.
  for (int32_t r = 0; r < UsedRows(field) - 1; ++r) {
    for (int32_t c = 0; c < UsedColumns(field); ++c) {
      const FieldCell& cell = field.cells[r][c];
      if (cell.occupied != 0 && cell.isObstacle != 0) ++count;
    }
  }
  return count;
}

int32_t GaugeLevel(int32_t gauge) {
  // In these modes the bands lie mostly above zero: a gauge of 0 gives level -10 here but level 0
  // in the others.
  if (g_GameMode == kModeFiveStage || g_GameMode == kModeTenStage || g_GameMode == kModeUltra) {
    if (gauge >= 24000) return 10;
    if (gauge >= 18000) return 5;
    if (gauge >= 12000) return 0;
    if (gauge >= 6000) return -5;
    return -10;
  }
  if (gauge >= 24000) return 10;
  if (gauge >= 8000) return 5;
  if (gauge >= -8000) return 0;
  if (gauge >= -24000) return -5;
  return -10;
}

void StartSwitch(BalanceLight& light, int32_t mode) {
  light.lightMode = mode;
  light.lightState = 1;
  light.lightBusy = 1;
  light.lightFrames = kLightSwitchFrames;
  light.lightTotal = kLightSwitchFrames;
}

}  // namespace

void UpdateBalanceGauge() {
  BalanceGauge& g = g_PlayBlock.balance;
  const PlayField& left = g_PlayFields[0];
  const PlayField& right = g_PlayFields[1];
  g.obstacleCount[0] = BoardObstacles(left);
  g.obstacleCount[1] = BoardObstacles(right);
  // An obstacle on the board weighs twice one on the way. With 3 on the left board, 5 on the
  // right, 4 incoming left and 10 incoming right: 2 × 2 - 4 + 10 = 10.
  g.delta = 2 * (g.obstacleCount[1] - g.obstacleCount[0]) - left.attack.incomingObstacles +
            right.attack.incomingObstacles;
  g.incoming[0] = left.attack.incomingObstacles;
  g.incoming[1] = right.attack.incomingObstacles;
  if (g.gauge < 0 && left.attack.incomingObstacles == 0) g.delta += kDrift;
  if (g.gauge > 0 && right.attack.incomingObstacles == 0) g.delta -= kDrift;
  // Clamped after the drift is added, so one frame moves the gauge by 200 at most, drift included.
  g.delta = std::clamp(g.delta, -kDeltaLimit, kDeltaLimit);
  g.gauge = std::clamp(g.gauge + g.delta, -kGaugeLimit, kGaugeLimit);
  g.level = GaugeLevel(g.gauge);
}

void StepBalanceLights() {
  BalanceGauge& g = g_PlayBlock.balance;
  for (BalanceLight& light : g.lights) {
    if (light.lightBusy == 0) continue;
    if (--light.lightFrames <= 0) {
      if (light.lightMode == 1) light.lightState = 3;
      if (light.lightMode == 2) light.lightState = 0;
      light.lightMode = 0;
      light.lightBusy = 0;
      light.lightFrames = 0;
      light.lightTotal = 0;
    } else if (light.lightFrames < light.lightTotal / 2) {
      light.lightState = 2;
    }
  }
  const int32_t v = g.level + 10;
  for (int32_t k = 0; k < kBalanceLights; ++k) {
    if (k == 10) continue;
    BalanceLight& light = g.lights[k];
    // Lamps between the middle and v are lit. Level 5 gives v = 15, so 11 to 15 are lit; level -5
    // gives v = 5, so 5 to 9 are. Lamps in state 1 or 2 pass neither test below, so a switch
    // finishes before it can be reversed.
    const bool shouldBeOff = k < 10 ? k < v : k > v;
    if (shouldBeOff && light.lightState == 3) StartSwitch(light, 2);
    if (!shouldBeOff && light.lightState == 0) StartSwitch(light, 1);
  }
}

void SetBalanceWon() {
  BalanceGauge& g = g_PlayBlock.balance;
  g.delta = kDeltaLimit;
  g.gauge = kGaugeLimit;
  g.level = 10;
}

void SetBalanceLost() {
  BalanceGauge& g = g_PlayBlock.balance;
  g.delta = -kDeltaLimit;
  g.gauge = -kGaugeLimit;
  g.level = -10;
}

void SetBalanceLightsOn() {
  for (BalanceLight& light : g_PlayBlock.balance.lights) light = BalanceLight{3, 0, 0, 0, 0};
}
