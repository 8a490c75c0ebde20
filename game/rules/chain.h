// Chains and the Korvasel move. After every landing the board is evaluated; groups of
// three or more do not vanish at once: the field waits in the erase-pending state for
// the song, and on the fourth new beat the Korvasel fires: the marked jewels are erased
// on the beat, score and attack are computed with the multiplier the drop press earned,
// the survivors fall and the board is evaluated again, each further erase a chain step.
// Pieces dropped while an erase is pending add their matches to it.
//
// EvaluateAfterLanding runs after a landing, after each fall and when a breaking
// obstacle vanishes; UpdateChain runs once per frame per played field, right after the
// Triplet control. Beats come from g_BeatClockSnapshot. Main thread only.
#pragma once

#include <array>
#include <cstdint>

struct PlayField;

// Score multiplier by grade: 1.5 for a perfect press (20), 1.0 for any other.
extern const std::array<double, 21> g_KorvaselMultiplierTable;

void EvaluateAfterLanding(PlayField& field);
void UpdateChain(PlayField& field);

// The press record: the grade becomes korvaselLevel and its multiplier; a grade above 10
// starts the good-press effect.
void RecordPressGrade(PlayField& field, int32_t grade);
void ResetMultiplier(PlayField& field);
void ClearPressRecord(PlayField& field);
// Starts counting beats afresh from the current beat: at 0 in the first half of a beat,
// at −1 in the second (so such a wait lasts one beat longer).
void RestartBeatCount(PlayField& field);
