// The ranking screen (phase 6): the twelve ranking lists of the network service, either
// toured automatically after the attract demo (each list's top three rows) or browsed
// from the title (pages of four rows, lists changed with A and B). Logic and drawing in
// one call per frame. Main thread only, in the frame render.
#pragma once

#include <cstdint>

#include "engine/random.h"

namespace plat::gfx {
class Device;
}

// The screen's nine words, cleared by whoever opens it.
struct RankingScreen {
  int32_t state;  // 0 start, 1 fade in, 2 showing, 3 fade out
  int32_t stateFrames;
  int32_t frames;      // counted, not read
  int32_t rowFrames;   // since the page's rows started to come in
  int32_t idleFrames;  // since the last input while browsing
  uint8_t fromTitle;   // opened from the title to browse; 0 after a game
  int32_t list;        // 0..11
  int32_t firstRow;
  int32_t nextList;
};
extern RankingScreen g_RankingScreen;

constexpr int kRankingListCount = 12;
constexpr int32_t kRankingIdleFrames = 900;  // browsing ends after this long without input

void RunRankingScreen(plat::gfx::Device& device);

// Row i's slide (0 off to the right, 1 in place, below 0 gone to the left) at a row
// frame count.
float RankingRowSlide(int32_t row, int32_t rowFrames, bool fromTitle);

// One row: the plate, the rank, the character, the name with the place line, the
// value and for wins lists its "Win" or "Wins". The texts may be null (empty).
void DrawRankingRow(plat::gfx::Device& device, int32_t rank, int32_t character, bool showWins, bool showPlace,
                    const char16_t* name, const char16_t* shop, const char16_t* prefecture, int64_t value,
                    const Vec2& position, const Vec2& scale);
