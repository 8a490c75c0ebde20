// The character beside each field; see character_anim.h.
#include "game/character_anim.h"

#include "engine/random.h"
#include "game/play_field.h"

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

// Stand-in until the thrown attack exists.
void StartAttackLaunch(PlayField& /*field*/) {}
