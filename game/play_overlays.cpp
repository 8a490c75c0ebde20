// The play scene's overlays; see play_overlays.h.
#include "game/play_overlays.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/font.h"
#include "engine/format.h"
#include "engine/image_table.h"
#include "engine/sprite.h"
#include "engine/timers.h"
#include "game/play_drawing.h"
#include "game/play_state.h"
#include "game/round_end.h"
#include "game/rules/score.h"
#include "game/shared_drawing.h"

namespace {

// Draws the score and time captions and the fading copies left behind by fallen jewels. The
// captions are formatted afresh on each call, while the drop trails keep their age in the field's
// pool, which DrawDropTrails advances and empties. TrailGhostCount and TrailGhostAlpha hold the
// arithmetic for the copies, which are drawn through DrawJewel.
const Vec2 kNoFit(0.0f, 0.0f);

uint32_t White() { return MakeColorHsva(0.0f, 0.0f, 1.0f, 1.0f); }

// An image at its own size, centred on `at`.
void DrawImage(plat::gfx::Device& device, int image, const Vec2& at) {
  Vec2 size;
  GetImageSize(&size, image);
  DrawSprite(&device, ImageTexture(image), size, at, Vec2(1.0f, 1.0f), White(), false, false);
}

}  // namespace


void DrawFieldScoreCaption(plat::gfx::Device& device, const PlayField& field) {
  const bool left = field.side == 0;
  // The two sides mirror each other about x = 640: the image lands at 336 or 944 and the text at
  // 253 or 1027.
  const float edge = left ? kScoreBoxLeft : kScoreBoxRight;
  DrawImage(device, 264, Vec2(left ? edge + 43.0f : edge - 43.0f, 30.0f));
  char text[32];
  std::snprintf(text, sizeof text, "%09lld", static_cast<long long>(StageScore(field)));
  char16_t wide[32];
  WidenAscii(text, wide, 32);
  DrawText(&device, 4, wide, Vec2(left ? edge - 40.0f : edge + 40.0f, 48.0f), Vec2(1.0f, 1.0f), kNoFit, false, White(),
           left ? 3 : 5, true);
}

void DrawPlayTimeCaption(plat::gfx::Device& device) {
  std::u16string text;
  FormatDuration(&text, g_Stopwatches[kStopwatchPlay].GetElapsed(), 0, 2, 2, 0);
  DrawText(&device, 4, text.c_str(), Vec2(640.0f, 40.0f), Vec2(1.0f, 1.0f), kNoFit, false, White(), 4, true);
  DrawImage(device, 263, Vec2(640.0f, 25.0f));
}

// A fall of 200 pixels gives 3 ghosts. The minimum of 2 also keeps the divisions by ghosts - 1
// valid.
int32_t TrailGhostCount(float fall) { return std::max(2, 1 - static_cast<int32_t>(fall / -67.2f)); }

int32_t TrailGhostAlpha(int32_t ghosts, int32_t ghost, int32_t age) {
  const int32_t k = ghosts - 1;
  const float fade = -120.0f / static_cast<float>(k);
  // Ghosts nearer the start are fainter: of 3 at age 1, the last has 242 and the first 122. At age
  // 20 even the last is at -5, so freeing the trail after that cuts off nothing visible.
  return static_cast<int32_t>(static_cast<float>(k - ghost) * fade) - 13 * age + 255;
}

void DrawDropTrails(plat::gfx::Device& device, PlayField& field) {
  JewelStyle style{};
  style.korvasel = 1;
  for (DropTrail& trail : field.dropTrails.entries) {
    if (trail.active == 0) continue;
    // Drawing is what ages the trail, so a second call in a frame would shorten its life.
    if (++trail.frames > kDropTrailFrames) {
      field.dropTrails.Free(trail);
      continue;
    }
    const float fall = trail.to.y - trail.from.y;
    const int32_t n = TrailGhostCount(fall);
    // Spreads the ghosts evenly with the last one at the landing point: 200 pixels and 3 ghosts
    // give steps of 100.
    const float step = fall / static_cast<float>(n - 1);
    for (int32_t j = 0; j < n; ++j) {
      const int32_t a = TrailGhostAlpha(n, j, trail.frames);
      if (a <= 0) continue;
      DrawJewel(device, field.side, trail.colour, Vec2(trail.from.x, trail.from.y + static_cast<float>(j) * step),
                Vec2(field.cellSize, field.cellSize), static_cast<float>(a / 2) / 255.0f, style);
    }
  }
}
