// The round-end show and the ready count-down's layer; see round_end_show.h.
//
// Index:
//   the record, the shake, the collapse jewels and the banner
//   the collapse
//   drawing the round end
//   drawing the ready count-down
#include "game/round_end_show.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/font.h"
#include "engine/image_table.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/timers.h"
#include "game/rules/field_pools.h"
#include "game/play_drawing.h"
#include "game/rules/play_field.h"
#include "game/play_state.h"
#include "game/ready_intro.h"
#include "game/shared_drawing.h"

namespace {

// Plays and draws the end of a lost round, and draws the ready count-down. On the losing field
// collapseStage leads: in stage 1 a mark drops on the overflowing column and the board shakes, in
// stage 2 the cells fall as collapse jewels, and when the last has gone both fields get their
// banners. UpdateRoundEnd in round_end.cpp drives these steps, and the drawing reads the
// RoundEndBlock they fill. The count-down half works from g_ReadyBlock, whose burst particles are
// also moved while they are drawn.
enum : int32_t { kSeTopOut = 8, kSeCollapse = 36, kSeColumnFalls = 17 };

// These three are values of roundEndFrames. Frame 20 is also where TopOutMarkScale ends its drop,
// so the sound meets the landing; the shake starts at 24, when the bounce is over.
constexpr int32_t kSoundFrame = 20;
constexpr int32_t kShakeFrom = 24;
constexpr int32_t kShakeUntil = 54;
constexpr float kShakeStep = 2.0f;
constexpr float kBannerStartScale = 3.0f;
constexpr float kBannerShrink = 0.95f;
constexpr int kBannerFont = 18;
constexpr int kTopOutMarkImage = 304;
constexpr int kReadyLogoImage = 243;
constexpr int kCountFirstImage = 244;  // 244 "1", 245 "2", 246 "3"
constexpr int kCountBarImage = 247;
constexpr int kReadyShadeImage = 242;
constexpr int kHollowFirstImage[2] = {210, 215};

}  // namespace

// =================================================================================
// The record, the shake, the collapse jewels and the banner
// =================================================================================

void ResetRoundEndBlock(PlayField& field) { SceneOf(field).roundEnd = RoundEndBlock{}; }

// The offset starts at zero. UpdateCollapse calls UpdateEndShake before this, so the first
// movement comes one frame later.
void StartEndShake(PlayField& field) {
  RoundEndBlock& e = SceneOf(field).roundEnd;
  e.endShakeFrames = 0;
  e.endShakeDx = e.endShakeDy = 0.0f;
  e.endShakeOn = 1;
}

void StopEndShake(PlayField& field) {
  RoundEndBlock& e = SceneOf(field).roundEnd;
  e.endShakeOn = 0;
  e.endShakeFrames = 0;
  e.endShakeDx = e.endShakeDy = 0.0f;
}

void UpdateEndShake(PlayField& field) {
  RoundEndBlock& e = SceneOf(field).roundEnd;
  if (e.endShakeOn == 0) return;
  ++e.endShakeFrames;
  // Bit 1 of the counter changes every two frames: frame 1 gives -2, frames 2 and 3 give +2,
  // frames 4 and 5 give -2 again.
  e.endShakeDx = (e.endShakeFrames & 2) != 0 ? kShakeStep : -kShakeStep;
  e.endShakeDy = 0.0f;
}

void GetEndShakeOffset(const PlayField& field, float& dx, float& dy) {
  const RoundEndBlock& e = SceneOf(field).roundEnd;
  dx = e.endShakeOn != 0 ? e.endShakeDx : 0.0f;
  dy = e.endShakeOn != 0 ? e.endShakeDy : 0.0f;
}

// Takes the first free slot and raises collapseCount, which UpdateCollapseFall uses to tell when
// the fall is over. With all slots taken the jewel is dropped and not counted.
void SpawnCollapseJewel(PlayField& field, int32_t row, int32_t column, int32_t colour, uint8_t isObstacle,
                        int32_t delay) {
  RoundEndBlock& e = SceneOf(field).roundEnd;
  for (CollapseJewel& j : e.collapseJewels) {
    if (j.inUse != 0) continue;
    const PointF centre = CellCentre(field, row, column);
    j = CollapseJewel{};
    // Stored negative: UpdateCollapseFall counts it up, and from 0 on it is the age of the fall in
    // frames.
    j.delay = -delay;
    j.colour = colour;
    j.isObstacle = isObstacle;
    j.startX = j.x = centre.x;
    j.startY = j.y = centre.y;
    j.width = j.height = field.cellSize;
    j.row = row;
    j.column = column;
    j.inUse = 1;
    ++e.collapseCount;
    return;
  }
}

// Pass only a slot that is in use: the count goes down without a look at inUse, and it has to
// match the number of live jewels.
void FreeCollapseJewel(PlayField& field, int32_t index) {
  if (index < 0 || index >= kCollapseJewels) return;
  SceneOf(field).roundEnd.collapseJewels[index] = CollapseJewel{};
  --SceneOf(field).roundEnd.collapseCount;
}

void SetRoundBanner(PlayField& field, int32_t result) {
  RoundEndBlock& e = SceneOf(field).roundEnd;
  std::memset(e.bannerText, 0, sizeof e.bannerText);
  const char16_t* text = result == 1 ? u"Winner!" : u"Lose...";
  // The copy leaves out the terminator; the memset above provides it.
  std::char_traits<char16_t>::copy(e.bannerText, text, std::char_traits<char16_t>::length(text));
  // Result 1 gives hue 0, result 0 gives -180, the opposite side of the colour circle.
  e.bannerHue = static_cast<float>(result - 1) * 180.0f;
  e.bannerSaturation = e.bannerValue = 1.0f;
  e.bannerPosX = (field.boardBox.left + field.boardBox.right) * 0.5f;
  e.bannerPosY = (field.boardBox.top + field.boardBox.bottom) * 0.5f;
  e.bannerScaleX = e.bannerScaleY = kBannerStartScale;
  e.bannerBoxW = e.bannerBoxH = 0.0f;
  e.bannerWon = result == 1 ? 1 : 0;
  // State 1 lets UpdateRoundBanner shrink the text; state 2 holds it at full size.
  e.bannerState = 1;
}

void UpdateRoundBanner(PlayField& field) {
  RoundEndBlock& e = SceneOf(field).roundEnd;
  if (e.bannerState != 1) return;
  e.bannerScaleX *= kBannerShrink;
  e.bannerScaleY *= kBannerShrink;
  // From 3.0 at 0.95 a frame, the scale passes 1 on the 22nd step and is set to exactly 1. Testing
  // x is enough, as y has the same start and factor.
  if (e.bannerScaleX <= 1.0f) {
    e.bannerScaleX = e.bannerScaleY = 1.0f;
    e.bannerState = 2;
  }
}

// =================================================================================
// The collapse
// =================================================================================

namespace {

// Every visible jewel becomes a collapse jewel, the columns starting ten frames apart
// outward from the one that overflowed and each column from the bottom up.
void StartFall(PlayField& field) {
  RoundEndBlock& e = SceneOf(field).roundEnd;
  e.collapseStage = 0;
  e.collapseCount = 0;
  std::fill(std::begin(e.collapseJewels), std::end(e.collapseJewels), CollapseJewel{});
  const int32_t columns = UsedColumns(field);
  const int32_t rows = UsedRows(field);
  for (int32_t c = 0; c < columns; ++c) {
    // The top row, index rows - 1, is left out.
    for (int32_t r = 0; r <= rows - 2; ++r) {
      const FieldCell& cell = field.cells[r][c];
      if (cell.occupied == 0) continue;
      // Row 0 of the overflowing column waits 1 frame; row 3 two columns away waits 3 + 1 + 20 =
      // 24.
      SpawnCollapseJewel(field, r, c, cell.colour, cell.isObstacle, r + 1 + 10 * std::abs(e.topOutColumn - c));
    }
  }
  // The cells are emptied only after the loop has copied them; from here on the board exists as
  // collapse jewels.
  std::memset(static_cast<void*>(field.cells), 0, sizeof field.cells);
  PlaySe(kSeCollapse);
  // Restarts the show's two seconds, so the fall gets time before anyone may go on.
  e.roundEndMs = 0.0f;
  e.collapseStage = 2;
  e.roundEndFrames = 0;
  field.bumpPhase = 0;
  field.bumpRequest = 0;
  field.bumpFrames = 0;
  field.bumpRepeat = 0;
}

// A side outside the slots, or an entry not set to 1, reads as a loss.
int32_t RoundResultOf(const PlayField& field) {
  if (field.side < 0 || field.side >= kPlayFieldSlots) return 0;
  const int32_t round = std::clamp(g_VsRoundCounter, 0, kRecordRounds - 1);
  return g_SidePlayRecords[field.side].roundResult[round];
}

}  // namespace

// Runs off roundEndFrames, which UpdateRoundEnd has already raised in this frame. The equality
// tests rely on the counter rising by one per call, so each cue fires once.
void UpdateCollapse(PlayField& field) {
  RoundEndBlock& e = SceneOf(field).roundEnd;
  UpdateEndShake(field);
  const int32_t f = e.roundEndFrames;
  if (f == kSoundFrame) PlaySe(kSeTopOut);
  if (f == kShakeFrom) StartEndShake(field);
  if (f == kShakeUntil) StopEndShake(field);
  if (f > kShakeUntil) StartFall(field);
}

// Moves the waiting and falling jewels one frame on, and ends the collapse in the frame that frees
// the last one.
void UpdateCollapseFall(PlayField& field) {
  RoundEndBlock& e = SceneOf(field).roundEnd;
  if (e.collapseCount == 0) return;
  for (int32_t i = 0; i < kCollapseJewels; ++i) {
    CollapseJewel& j = e.collapseJewels[i];
    // The increment sits behind the inUse test, so free slots do not count. A jewel still below 0
    // stays at its start position.
    if (j.inUse == 0 || ++j.delay < 0) continue;
    // Row 0 has the shortest delay of its column, so the sound marks the moment a column starts to
    // fall, once per column.
    if (j.delay == 0 && j.row == 0) PlaySe(kSeColumnFalls);
    const auto d = static_cast<float>(j.delay);
    j.x = j.startX;
    // Distance grows with the square of the age. From y 600, 11 frames reach about 718.6, still on
    // the 720-pixel screen; 12 frames reach about 741 and the jewel is freed.
    j.y = j.startY + 0.98f * d * d;
    if (j.x < 0.0f || j.x > 1280.0f || j.y < 0.0f || j.y > 720.0f) FreeCollapseJewel(field, i);
  }
  if (e.collapseCount != 0) return;
  StopBgm();
  e.collapseStage = 3;
  SetRoundBanner(field, RoundResultOf(field));
  PlayField& other = g_PlayFields[field.side == 0 ? 1 : 0];
  // The winner has no collapse of its own, so the losing field sets both banners, which makes them
  // appear in the same frame.
  SetRoundBanner(other, RoundResultOf(other));
}

// =================================================================================
// Drawing the round end
// =================================================================================

namespace {

// The centre of the overflowing column in the highest row that StartFall drops: row rows - 2 has
// its centre rows - 1.5 cells above the bottom.
Vec2 TopOutMarkAt(const PlayField& field) {
  const RoundEndBlock& e = SceneOf(field).roundEnd;
  return Vec2(field.boardBox.left + field.cellSize * (static_cast<float>(e.topOutColumn) + 0.5f),
              field.boardBox.bottom - field.cellSize * (static_cast<float>(field.rows) - 1.5f));
}

// The mark drops in from 32 times its size over 20 frames, bounces, then rests at 1.8.
float TopOutMarkScale(int32_t c, float& alpha) {
  alpha = 1.0f;
  if (c < 20) {
    alpha = std::max(0.3f, static_cast<float>(c) / 20.0f);
    // Linear from 32 towards 1.8: frame 10 gives 32 - 15.1 = 16.9, with alpha 0.5. Alpha stays at
    // 0.3 up to frame 6.
    return 32.0f - 30.2f * static_cast<float>(c) / 20.0f;
  }
  constexpr float kBounce[4] = {1.6f, 1.5f, 1.7f, 3.1f};
  return c < 24 ? kBounce[c - 20] : 1.8f;
}

}  // namespace

void DrawRoundEnd(plat::gfx::Device& device, PlayField& field) {
  const RoundEndBlock& e = SceneOf(field).roundEnd;
  if (e.collapseStage == 1) {
    float dx = 0.0f;
    float dy = 0.0f;
    GetEndShakeOffset(field, dx, dy);
    float alpha = 1.0f;
    const float s = TopOutMarkScale(e.roundEndFrames, alpha);
    const Vec2 at = TopOutMarkAt(field);
    DrawTableImage(device, kTopOutMarkImage, Vec2(at.x + dx, at.y + dy), Vec2(s, s),
                   MakeColorHsva(0.0f, 0.0f, 1.0f, alpha));
  } else if (e.collapseStage == 2) {
    // Jewels still waiting are drawn too, at their start positions, so the board looks whole
    // although its cells are already empty.
    for (const CollapseJewel& j : e.collapseJewels) {
      if (j.inUse == 0) continue;
      JewelStyle style{};
      style.obstacle = j.isObstacle;
      DrawJewel(device, field.side, j.colour, Vec2(j.x, j.y), Vec2(j.width, j.height), 1.0f, style);
    }
    DrawTableImage(device, kTopOutMarkImage, TopOutMarkAt(field), Vec2(1.8f, 1.8f),
                   MakeColorHsva(0.0f, 0.0f, 1.0f, 1.0f));
  }
  // Independent of collapseStage, because the winner's field shows a banner without having
  // collapsed.
  if (e.bannerState == 0) return;
  DrawTextShadow(&device, kBannerFont, e.bannerText, Vec2(e.bannerPosX, e.bannerPosY),
                 Vec2(e.bannerScaleX, e.bannerScaleY), Vec2(e.bannerBoxW, e.bannerBoxH), Vec2(3.0f, 3.0f), false,
                 MakeColorHsv(e.bannerHue, e.bannerSaturation, e.bannerValue), MakeColorHsva(0.0f, 0.0f, 0.0f, 0.8f), 4,
                 true);
}

// =================================================================================
// Drawing the ready count-down
// =================================================================================

void DrawHollowJewel(plat::gfx::Device& device, int32_t side, int32_t colour, float angle, const Vec2& at,
                     const Vec2& size, float alpha) {
  // The clamp keeps the index inside both the image group and g_JewelHues.
  const int32_t c = std::clamp(colour, 0, kJewelColours - 1);
  const int image = kHollowFirstImage[side == 1 ? 1 : 0] + c;
  Vec2 imageSize;
  GetImageSize(&imageSize, image);
  // Turns a size in pixels into a scale: 96 wanted from a 64-pixel image gives 1.5. An image of
  // size 0 gets scale 0 instead of a division by zero.
  const Vec2 scale(imageSize.x > 0.0f ? size.x / imageSize.x : 0.0f, imageSize.y > 0.0f ? size.y / imageSize.y : 0.0f);
  DrawSpriteRotated(&device, ImageTexture(image), imageSize, at, angle, scale, Vec2(0.5f, 0.5f),
                    MakeColorHsva(g_JewelHues[c], 1.0f, 1.0f, alpha), true, false);
}

namespace {

void DrawCount(plat::gfx::Device& device, float m) {
  const float r = 3000.0f - m;
  const auto whole = static_cast<int32_t>(std::trunc(r));
  const int32_t q = whole % 1000;
  // Each new digit pops in large and settles: 50 ms into a second q is 950 and the scale 1.4 -
  // 0.25 = 1.15; from 80 ms on the max holds it at 1.
  const float s = q >= 850 ? std::max(1.0f, 1.4f - static_cast<float>(1000 - q) / 200.0f) : 1.0f;
  // 500 ms leaves 2500, index 2, the "3"; 1500 ms leaves 1500, index 1, the "2". The clamp covers
  // both ends: exactly 3000 left would give 3, and time past the end stays at 0.
  const int32_t digit = std::clamp(static_cast<int32_t>(std::trunc(r / 1000.0f)), 0, 2);
  const uint32_t white = MakeColorHsva(0.0f, 0.0f, 1.0f, 1.0f);
  DrawTableImage(device, kCountFirstImage + digit, Vec2(640.0f, 340.0f), Vec2(s, s), white);
  DrawTableImage(device, kCountBarImage, Vec2(360.0f, 340.0f), Vec2(s, s), white);
  DrawTableImage(device, kCountBarImage, Vec2(920.0f, 340.0f), Vec2(s, s), white);
}

// Moves the particles as well as drawing them, so a second call in one frame would double their
// speed.
void DrawBurst(plat::gfx::Device& device, ReadyBlock& ready) {
  const float t = g_FrameTime.deltaMs;
  const float m = ready.readyMs;
  // The square root keeps the burst bright for longer: at 750 ms a quarter of the time is left,
  // but opacity is still 0.5. Size meanwhile grows from 48 to 96 pixels over the second.
  const float a = std::sqrt(std::clamp((1000.0f - m) / 1000.0f, 0.0f, 1.0f));
  const float size = (m / 1000.0f + 1.0f) * 48.0f;
  for (ReadyParticle& p : ready.particles) {
    if (p.active == 0) continue;
    p.x += p.vx * t;
    p.y += p.vy * t;
    p.angle = std::fmod(p.angle + p.spin * t, 360.0f);
    // Retired before the drawing loop, so a particle that left the screen is not drawn in that
    // frame.
    if (p.x < 0.0f || p.x > 1280.0f || p.y < 0.0f || p.y > 720.0f) p.active = 0;
  }
  for (const ReadyParticle& p : ready.particles) {
    if (p.active == 0) continue;
    // scaleY acts here as a factor on opacity; width and height both come from size.
    DrawHollowJewel(device, 0, p.kind, p.angle, Vec2(p.x, p.y), Vec2(size, size), p.scaleY * a);
    // DrawGlint receives only the device, so its settings go through this shared block, which is
    // cleared for each particle to keep earlier values out.
    g_GlintParams = GlintParams{};
    g_GlintParams.from = Vec2(640.0f, 360.0f);
    g_GlintParams.to = Vec2(p.x, p.y);
    g_GlintParams.flareOn = 1;
    g_GlintParams.flareScale = 1.0f;
    g_GlintParams.flareHue = p.hue;
    g_GlintParams.flareSaturation = 1.0f;
    g_GlintParams.flareValue = 0.5f * a;
    DrawGlint(&device);
  }
}

}  // namespace

void DrawReadyCountdown(plat::gfx::Device& device) {
  ReadyBlock& ready = g_ReadyBlock;
  const float m = ready.readyMs;
  if (ready.readyState == kReadyFadeIn) {
    DrawTableImage(device, kReadyLogoImage, Vec2(640.0f, 340.0f), Vec2(1.0f, 1.0f),
                   MakeColorHsva(0.0f, 0.0f, 1.0f, 1.0f));
  } else if (ready.readyState == kReadyCountdown) {
    DrawCount(device, m);
  } else if (ready.readyState == kReadyGo) {
    DrawBurst(device, ready);
  }
  // Half black until the go state, then gone within 200 ms: 100 ms in, it is 0.5 - 0.25 = 0.25.
  const float shade = ready.readyState == kReadyGo ? std::max(0.0f, 0.5f - m / 400.0f) : 0.5f;
  Vec2 size;
  GetImageSize(&size, kReadyShadeImage);
  const uint32_t black = MakeColorHsva(0.0f, 0.0f, 0.0f, shade);
  // One image covers both halves: each copy is shifted by half its width so that they meet at x
  // 640, and the right one is mirrored by a scale of -1. Both come after the digits or the burst
  // and so lie over them.
  DrawTableImage(device, kReadyShadeImage, Vec2(640.0f - size.x / 2.0f, 360.0f), Vec2(1.0f, 1.0f), black);
  DrawTableImage(device, kReadyShadeImage, Vec2(640.0f + size.x / 2.0f, 360.0f), Vec2(-1.0f, 1.0f), black);
}
