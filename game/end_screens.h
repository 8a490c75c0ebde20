// The records of the end-of-game screens that the game state reset clears: the game
// over's (three fields) and the ending's, and the stage results' record of a run. For
// now each holds its leading words (the run's record only the final score that the
// result upload reads); the end screens bring the rest. Main thread only.
#pragma once

#include <cstdint>

struct GameOverRecord {
  int32_t state;    // 0 start, 1 running
  int32_t frames;   // since the start
  float elapsedMs;  // since the start
};

struct EndingRecord {
  int32_t state;  // 0 start, 1 running, 2 fading out, 3 black
  int32_t frames;
  int32_t totalFrames;
  float elapsedMs;
};

extern GameOverRecord g_GameOver;
extern EndingRecord g_Ending;

struct RunResults {
  int64_t runScore;  // the run's final score with every bonus
};

extern RunResults g_RunResults;
