// The round-end show of a field: the top-out mark and shake, the losing board's jewels
// falling off, the "Winner!" or "Lose..." banner. This is its record, which the top-out
// check and the round end reset and start; the show's steps and drawing come with the
// round-end drawing. Main thread only.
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

// Clears the field's whole round-end block.
void ResetRoundEndBlock(PlayField& field);
