// The character beside each field; see character_anim.h.
#include "game/character_anim.h"

#include <cmath>

#include "engine/random.h"
#include "engine/timers.h"
#include "game/effects_pool.h"
#include "game/play_field.h"

namespace {

constexpr int32_t kChargeFrames = 12;
constexpr int32_t kReleaseFrames = 10;
constexpr float kCharacterY = 135.0f;

}  // namespace

void SetAnimState(PlayField& field, int32_t state) {
  field.character.animState = state;
  field.character.animTime = 0.0f;
  field.character.animFrames = 0;
}

void ResetKorvaselSparkles(PlayField& field) {
  for (int i = 0; i < 3; ++i) {
    KorvaselSparkle& s = field.sparkles[i];
    s = KorvaselSparkle{};
    s.on = 1;
    s.counter = 10 * i;
    s.angle = RandomInt(3600);
  }
}

// Stand-in: the flight without the launch shake.
void StartAttackLaunch(PlayField& field) {
  if (field.character.animState == kAnimThrowing) LaunchAttackProjectiles(field);
}

// Stand-in: the state changes the rules wait for; no pose, sparkle or shake.
void UpdateFieldVisuals(PlayField& field) {
  CharacterBlock& c = field.character;
  c.animTime += g_FrameTime.deltaMs;
  ++c.animFrames;
  if (c.animState == kAnimCharging && c.animFrames >= kChargeFrames) {
    SetAnimState(field, kAnimThrowing);
    field.attackThrow = 1;
    field.attackThrowDone = 0;
  } else if (c.animState == kAnimRelease && c.animFrames >= kReleaseFrames) {
    if (field.fieldState == kFieldErasePending) {
      SetAnimState(field, kAnimEraseWaiting);
      ResetKorvaselSparkles(field);
    } else {
      SetAnimState(field, kAnimPlaying);
    }
    field.attackThrow = 0;
    field.attackThrowDone = 0;
  }
  if (c.hurtOn != 0 && --c.hurtLeft <= 0) {
    c.hurtOn = 0;
    c.hurtKind = 0;
    c.hurtLeft = 0;
  }
  // Home above the field (no shake).
  c.basePosX = std::trunc((field.boardBox.left + field.boardBox.right) * 0.5f);
  c.basePosY = kCharacterY;
  c.charPosX = c.basePosX;
  c.charPosY = c.basePosY;
  c.facing = field.side == 0 ? 1 : -1;
  UpdateEffects(field);
}
