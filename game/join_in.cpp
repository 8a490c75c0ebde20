// The join-in stand-in and the carry-over area; see join_in.h.
#include "game/join_in.h"

#include "engine/image_table.h"
#include "game/game_reset.h"
#include "engine/sprite.h"
#include "engine/timers.h"
#include "platform/gfx/gfx.h"

JoinInProgress g_JoinInProgress;
std::unique_ptr<plat::gfx::Texture> g_JoinCaptureTexture;
RunCarryArea g_RunCarryArea;

void DrawJoinInTransition(plat::gfx::Device& device) {
  ++g_JoinInProgress.joinFrames;
  g_JoinInProgress.joinMs += g_FrameTime.deltaMs;
  if (g_JoinCaptureTexture == nullptr) return;
  const Vec2 picture(static_cast<float>(plat::gfx::kPictureWidth), static_cast<float>(plat::gfx::kPictureHeight));
  DrawSprite(&device, g_JoinCaptureTexture.get(), picture, Vec2(picture.x * 0.5f, picture.y * 0.5f),
             Vec2(1.0f, 1.0f), MakeColorHsva(0.0f, 0.0f, 1.0f, 1.0f), false, false);
}

void SaveRunCarry(int32_t slot) {
  g_RunCarryArea.globals = g_PlayBlock.globals.run;
  if (slot >= 0 && slot < kPlayFieldSlots) g_RunCarryArea.sides[slot] = g_SidePlayRecords[slot];
}

void RestoreRunCarry(int32_t slot) {
  g_PlayBlock.globals.run = g_RunCarryArea.globals;
  if (slot >= 0 && slot < kPlayFieldSlots) g_SidePlayRecords[slot] = g_RunCarryArea.sides[slot];
}

void CarryRunOverReset() {
  for (int32_t slot = 0; slot < kPlayFieldSlots; ++slot) SaveRunCarry(slot);
  ResetGameData(kResetBetweenStages);
  for (int32_t slot = 0; slot < kPlayFieldSlots; ++slot) RestoreRunCarry(slot);
}

void ClearPlayBlockKeepingRun() {
  for (int32_t slot = 0; slot < kPlayFieldSlots; ++slot) SaveRunCarry(slot);
  ClearPlayBlock();
  for (int32_t slot = 0; slot < kPlayFieldSlots; ++slot) RestoreRunCarry(slot);
}
