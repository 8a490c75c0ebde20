// The effects pool of a play field: the thrown attack's projectiles and bursts, the
// grade pop-up that a judged drop press starts and the obstacle meter's flash that an
// arriving attack starts.
//
// Stand-in until the effects are built: the pool carries one thrown attack, a straight
// flight that hands the thrower's whole pendingAttack to the other played field after
// (3F)/2 frames, F being three quarters of a beat in frames (23 without music); the
// defender flinches then. Nothing is drawn and starting a pop-up does nothing.
// Main thread only; UpdateEffects runs from the play drawing, once per drawn frame.
#pragma once

#include <cstdint>

struct PlayField;

struct ThrownAttack {
  uint8_t active;
  int32_t framesLeft;  // until it reaches the defender
};

struct EffectsPool {
  int32_t count;  // active entries
  ThrownAttack thrown;
};

enum : int32_t { kGradePopupBest = 0, kGradePopupGood = 1, kGradePopupBad = 2 };

void StartGradePopup(PlayField& field, int32_t grade);
// The obstacle meter's flash on the field an attack reached.
void StartMeterFlash(PlayField& field);
// Starts the flight of the field's attack towards the other played field.
void LaunchAttackProjectiles(PlayField& field);
// Moves the field's effects by one frame; an attack that arrives is handed over.
void UpdateEffects(PlayField& field);
// Three quarters of a beat of the running song in whole frames; 23 without music.
int32_t ThrowBeatFrames();
