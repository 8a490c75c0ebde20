// The character beside each field: its animation state, timers, shake and hurt blink,
// the three Korvasel sparkles, and the launch of a thrown attack.
//
// The rules only set animState (through SetAnimState, which also clears the state's
// timers) and reset the sparkles; the character's update runs from the play drawing,
// once per drawn frame (UpdateFieldVisuals).
//
// Stand-ins until the character animation is built: the update counts the state's
// time, turns a charge (9) into the throw (19) after 12 frames, a release (10) back
// into 8 or 3 after 10, counts the hurt blink down, keeps the character at home above
// its field and runs the effects; nothing is drawn and no pose, sparkle or shake is
// kept. StartAttackLaunch starts the throw's flight while the state is 19.
// Main thread only.
#pragma once

#include <cstdint>

struct PlayField;

enum : int32_t {
  kAnimBeforePlay = 2,
  kAnimPlaying = 3,
  kAnimEraseWaiting = 8,
  kAnimCharging = 9,
  kAnimRelease = 10,
  kAnimThreatened = 13,
  kAnimThrowing = 19,
  kAnimRoundWinner = 28,  // the side whose opponent topped out
  kAnimRoundLoser = 29,   // the side that topped out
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
  float animTime;             // milliseconds since the state began
  int32_t animFrames;         // frames since the state began
  int32_t pose;               // 0..8
  int32_t facing;             // +1 side 0, -1 side 1
  uint8_t attackWaiting;
  float basePosX, basePosY;
  uint8_t shakeOn;
  int32_t shakeLeft, shakeTotal;
  float shakeAngle, shakeAmplitude;
  float shakeOffsetX, shakeOffsetY;
  uint8_t hurtOn;
  int32_t hurtKind, hurtLeft;
  float charPosX, charPosY;   // where the character is drawn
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
