// The round-end show of a field: the top-out mark and shake, the losing board's jewels
// falling off, the "Winner!" or "Lose..." banner; and the ready count-down's images and
// particles. The record is real: the top-out check and the round end reset and start
// it.
//
// Stand-ins until the round-end drawing is built: the show's steps and every drawing
// here do nothing, so the collapse never starts falling and no banner shows.
// Main thread only.
#pragma once

#include <cstdint>

struct PlayField;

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
  int32_t lostRound;       // 1 on the field that topped out
  int32_t roundEndKind;    // 0 none, 1 ended, 2 two seconds have passed
  int32_t roundEndFrames;
  float roundEndMs;
  int32_t collapseStage;   // 0 none, 1 mark and shake, 2 falling off, 3 finished
  int32_t collapseCount;
  CollapseJewel collapseJewels[98];
  int32_t bannerState;     // 0 none, 1 shrinking, 2 settled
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
// The ready count-down's images and particles.
void DrawReadyCountdown(plat::gfx::Device& device);
