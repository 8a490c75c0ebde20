// The ready count-down's block. It lives outside the play-state block so that a game
// start's clear of that block leaves it alone; the game state reset clears it.
//
// For now the record holds its state words; the ready, intro and continue screens
// bring the rest behind them. Main thread only.
#pragma once

#include <cstdint>

struct ReadyBlock {
  int32_t readyState;   // 0 start, 1 fade-in, 5 count-down, 6 go
  float readyMs;        // milliseconds in the state
  uint8_t ticksPlayed[3];
};

extern ReadyBlock g_ReadyBlock;
