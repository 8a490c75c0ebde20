// The character above each field: its animation state, timers, shake and hurt blink,
// the three Korvasel sparkles, the launch of a thrown attack, and its drawing. The rules
// only set animState (through SetAnimState, which also clears the state's timers);
// this module turns the state into a pose, keeps the timers, the shake and the
// sparkles, and draws the character: whole portraits in most states, layer by layer
// with the beat bob, the threat tint and the worried face while playing, the Korvasel
// aura with its sparkles, and the warning sign while obstacles wait.
//
// The update and the drawing run from the play scene's backdrop (UpdateFieldVisuals
// for field 0 and 1, then DrawFieldVisuals for both), once per drawn frame.
// Main thread only.
#pragma once

#include <cstdint>

namespace plat::gfx {
class Device;
}
struct PlayField;

enum : int32_t {
  kAnimBeforePlay = 2,
  kAnimPlaying = 3,
  kAnimEraseWaiting = 8,
  kAnimCharging = 9,
  kAnimRelease = 10,
  kAnimThreatened = 13,
  kAnimThrowing = 19,
  kAnimRoundWinner = 28,  // the side whose opponent topped out: the win pose
  kAnimRoundLoser = 29,   // the side that topped out: the lose pose
};

// One of the three sparkles shown while an erase waits for its Korvasel.
struct KorvaselSparkle {
  uint8_t on;
  int32_t counter;  // 0..29
  int32_t angle;    // tenths of a degree
};

// The character block of a play field.
struct CharacterBlock {
  uint8_t attackSoundPlayed;  // the attack's first sound is played once per attack
  int32_t animState;
  float animTime;      // milliseconds since the state began
  int32_t animFrames;  // frames since the state began
  int32_t pose;        // 0..8
  int32_t facing;      // +1 side 0, -1 side 1
  uint8_t attackWaiting;
  float basePosX, basePosY;
  uint8_t shakeOn;
  int32_t shakeLeft, shakeTotal;
  float shakeAngle, shakeAmplitude;
  float shakeOffsetX, shakeOffsetY;
  uint8_t hurtOn;
  int32_t hurtKind, hurtLeft;
  float charPosX, charPosY;  // where the character is drawn
  float charScaleX, charScaleY;
};

// animState = state, with its timers cleared.
void SetAnimState(PlayField& field, int32_t state);
// Every sparkle on, counters 0, 10, 20, each at a random angle (three draws).
void ResetKorvaselSparkles(PlayField& field);
// Starts the throw of the field's pending attack (only while animState is 19).
void StartAttackLaunch(PlayField& field);
// The character's and its effects' update for one drawn frame.
void UpdateFieldVisuals(PlayField& field);
void UpdateCharacter(PlayField& field);
// The character, then its effects.
void DrawFieldVisuals(plat::gfx::Device& device, const PlayField& field);
void DrawCharacterScene(plat::gfx::Device& device, const PlayField& field);
