// The round-end show of a field: the top-out mark and shake, the losing board's jewels
// falling off column by column outward from the one that overflowed, the "Winner!" or
// "Lose..." banner shrinking into place; and the ready count-down's start logo,
// numbers, bars and burst of hollow jewels. The top-out check and the round end reset
// and start the record; the round-end judgement runs the show's steps each frame; the
// play drawing draws it.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/random.h"

struct PlayField;

constexpr int kCollapseJewels = 98;

struct CollapseJewel {
  uint8_t inUse;
  int32_t delay;  // negative while waiting, counts up each frame
  int32_t colour;
  uint8_t isObstacle;
  float startX, startY;
  float x, y;
  float width, height;
  int32_t row, column;
};

struct RoundEndBlock {
  int32_t lostRound;     // 1 on the field that topped out
  int32_t roundEndKind;  // 0 none, 1 ended, 2 two seconds have passed
  int32_t roundEndFrames;
  float roundEndMs;
  int32_t collapseStage;  // 0 none, 1 mark and shake, 2 falling off, 3 finished
  int32_t collapseCount;
  CollapseJewel collapseJewels[kCollapseJewels];
  int32_t bannerState;  // 0 none, 1 shrinking, 2 settled
  char16_t bannerText[32];
  float bannerPosX, bannerPosY;
  float bannerScaleX, bannerScaleY;
  float bannerBoxW, bannerBoxH;
  float bannerHue, bannerSaturation, bannerValue;
  uint8_t bannerWon;
  int32_t topOutColumn;
  int32_t endShakeOn, endShakeFrames;
  float endShakeDx, endShakeDy;
};

namespace plat::gfx {
class Device;
}

// Clears the field's whole round-end block.
void ResetRoundEndBlock(PlayField& field);
// The show's steps, run by the round-end judgement.
void UpdateCollapse(PlayField& field);
void UpdateCollapseFall(PlayField& field);
void UpdateRoundBanner(PlayField& field);
// The field's round-end show, over its board.
void DrawRoundEnd(plat::gfx::Device& device, PlayField& field);
// The ready count-down's images and particles (moved here, by the frame time).
void DrawReadyCountdown(plat::gfx::Device& device);

void StartEndShake(PlayField& field);
void StopEndShake(PlayField& field);
void UpdateEndShake(PlayField& field);
// The shake while it runs, else (0, 0).
void GetEndShakeOffset(const PlayField& field, float& dx, float& dy);
// The lowest free entry, delay frames from now; nothing when all 98 are in use.
void SpawnCollapseJewel(PlayField& field, int32_t row, int32_t column, int32_t colour, uint8_t isObstacle,
                        int32_t delay);
void FreeCollapseJewel(PlayField& field, int32_t index);
// result: the side's round result, 1 won, 2 lost.
void SetRoundBanner(PlayField& field, int32_t result);
void DrawHollowJewel(plat::gfx::Device& device, int32_t side, int32_t colour, float angle, const Vec2& at,
                     const Vec2& size, float alpha);
