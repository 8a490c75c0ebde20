// The end-of-game screens of the play scene: the ending (play state 12), the game over
// (play state 14) and the battle statistics panel of the battle result, with the
// records the game state reset clears.
//
// Stand-ins until the end screens are built: the ending hands over to the game over in
// its first frame; the game over ends the game of every player still entering or
// playing and sends the game-end report in its first frame and returns to the title
// after 301 frames, as it does, drawing nothing; the statistics panel draws nothing.
// Main thread only, in the frame render.
#pragma once

#include <cstdint>

namespace plat::gfx {
class Device;
}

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

constexpr int32_t kGameOverFrames = 300;  // the title follows on the frame after

void RunEnding(plat::gfx::Device& device);
void RunGameOver(plat::gfx::Device& device);
void DrawBattleStatsPanel(plat::gfx::Device& device, float x);
