// Score: turns erases into score and attack, rolls the gained score into the shown
// score, and ends a side's round when its field tops out (the play scene runs the round
// end on its report, rule_events.h). All score arithmetic is 64-bit.
// The tuning values come from the developer settings (g_JammerRate and its decay).
// Main thread only.
#pragma once

#include <cstdint>

struct PlayField;

// The attack a Korvasel may send at most; the decaying divisor is held to it.
constexpr int32_t kMaxAttack = 10000;

// When the Korvasel fires after an erase pending: gain into scorePending and the attack.
void ScoreKorvasel(PlayField& field);
// trunc(g_JammerRate × 100): the score of one colour kind or chain step (1000).
int64_t JammerRateUnit();
// The attack divisor now: g_JammerRate, shrinking by g_JammerRateDecRatio for every
// g_JammerRateDecInterval frames of play past g_JammerRateChangeFrames.
float CurrentJammerRate();
// base^n by repeated squaring in single precision; 1 / base^|n| for a negative n.
float PowerInt(float base, int32_t n);
// Moves a repunit step of scorePending into score each frame.
void RollUpScore(PlayField& field);
// The top-out check: a field in control whose enabled column is full to its limit loses
// the round.
void CheckDefeat(PlayField& field);
