// The effects pool of a play field: the thrown attack's projectiles and bursts, and the
// grade pop-up that a judged drop press starts.
//
// Stand-in until the effects are built: the pool holds only its live count (always 0)
// and starting a pop-up does nothing. Main thread only.
#pragma once

#include <cstdint>

struct PlayField;

struct EffectsPool {
  int32_t count;
};

enum : int32_t { kGradePopupBest = 0, kGradePopupGood = 1, kGradePopupBad = 2 };

void StartGradePopup(PlayField& field, int32_t grade);
