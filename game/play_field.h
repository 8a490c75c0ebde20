// The play field record: the whole state of one player's side of the puzzle (board,
// falling piece, rings, chains, obstacles, score, the pools of visual objects). Four
// slots live in the play-state block (play_state.h); slots 0 (left) and 1 (right) are
// played, slots 2 and 3 are only touched by loops over all four.
//
// For now the record holds its header's first two words; the puzzle rules bring the
// rest, in their order, behind them. Main thread only.
#pragma once

#include <cstdint>

constexpr int kPlayFieldSlots = 4;

struct PlayField {
  int32_t side;         // the slot number: 0 left, 1 right (2 and 3 for the unplayed slots)
  int32_t characterId;  // the side's character, 0 to 34
};
