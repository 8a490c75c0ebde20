// The ranking screen (phase 6).
//
// Stand-in until the profile and ranking screens exist: it draws nothing and returns
// to the title (phase 5) in its first frame, as the screen does when it ends.
// Main thread only.
#pragma once

#include <cstdint>

namespace plat::gfx {
class Device;
}

// The screen's nine words, cleared by whoever opens it.
struct RankingScreen {
  int32_t state;
  int32_t stateFrames;
  int32_t frames;
  int32_t rowFrames;
  int32_t idleFrames;
  uint8_t fromTitle;  // opened from the title to browse; 0 after a game
  int32_t list;       // 0..11
  int32_t firstRow;
  int32_t nextList;
};
extern RankingScreen g_RankingScreen;

void DrawRankingScreen(plat::gfx::Device& device);
