// The effects pool; see effects_pool.h. Stand-in: one straight flight per field.
#include "game/effects_pool.h"

#include <cmath>

#include "engine/beat_clock.h"
#include "game/obstacles.h"
#include "game/play_field.h"
#include "game/play_state.h"

namespace {

constexpr int32_t kHurtFrames = 30;

}  // namespace

void StartGradePopup(PlayField& /*field*/, int32_t /*grade*/) {}

void StartMeterFlash(PlayField& field) {
  field.meterFlashFrames = 0;
  field.meterFlashOn = 1;
}

int32_t ThrowBeatFrames() {
  const BeatClock& clock = g_BeatClockSnapshot;
  const double quarters = clock.running != 0 && clock.bpm > 0.0 ? 3600.0 / clock.bpm * 0.75 : 22.5;
  return static_cast<int32_t>(std::trunc(quarters + 0.5));
}

void LaunchAttackProjectiles(PlayField& field) {
  ThrownAttack& thrown = field.effects.thrown;
  if (thrown.active != 0) return;  // the one entry is in flight
  thrown.active = 1;
  thrown.framesLeft = ThrowBeatFrames() * 3 / 2;
  ++field.effects.count;
}

void UpdateEffects(PlayField& field) {
  ThrownAttack& thrown = field.effects.thrown;
  if (thrown.active == 0 || --thrown.framesLeft > 0) return;
  thrown = ThrownAttack{};
  --field.effects.count;
  if (field.side < 0 || field.side > 1) return;
  PlayField& defender = g_PlayFields[1 - field.side];
  defender.character.hurtKind = 0;
  defender.character.hurtLeft = kHurtFrames;
  defender.character.hurtOn = 1;
  SendAttack(field, defender, field.attack.pendingAttack);
}
