// What the coin state's two files share and nobody else needs: coin_credit.cpp (the
// rules) and coin_credit_record.cpp (the counters' record at boot and as the state
// changes). See coin_credit.h.
#pragma once

#include <cstdint>

#include "cabinet/coin_credit.h"

constexpr int32_t kUnread = -1;  // board coins before a pool's first good reading

namespace coinrecord {

// Forgets the record loaded at boot and the one last written (a cleared state).
void Forget();
// The pool's counter still waits for its first reading, to be measured against the
// record the last run left.
bool Awaits(int pool);
// A subtraction of `coins` accepted for the pool's counter: the coins of the step it
// opens (one subtraction per counter and step).
void NoteStepCoins(int pool, int32_t coins);

}  // namespace coinrecord
