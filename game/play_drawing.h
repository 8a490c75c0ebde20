// The layers of the play scene's picture, which the play drawing (play_scene_draw.cpp)
// calls in their order: the backdrop with the stage background and the characters, each
// field's frame, board, jewels in flight, next pieces and head-up meters, the centre
// speaker, the name plates, and DrawJewel, which the stage introduction uses too.
//
// Stand-ins until the play field drawing, the head-up display, the stage background
// and the name plates are built: every layer draws nothing. The backdrop still runs
// what it must each drawn frame: the characters' and their effects' update for field 0
// and then field 1 (UpdateFieldVisuals), which carries thrown attacks over.
// Main thread only, in the frame render.
#pragma once

#include <cstdint>

#include "engine/random.h"

namespace plat::gfx {
class Device;
}
struct PlayField;

// The style inputs of DrawJewel; unset ones are 0.
struct JewelStyle {
  uint8_t onDeck, obstacle, noBeatTiming, exploding, beatTiming, qualified, korvasel;
  int32_t twinkle, level, ageFrame;
};
void DrawJewel(plat::gfx::Device& device, int32_t side, int32_t colour, const Vec2& position, const Vec2& size,
               float alpha, const JewelStyle& style);

void DrawSceneBackdrop(plat::gfx::Device& device);
void DrawTempoMeter(plat::gfx::Device& device);
void DrawBeatLaneIfShown(plat::gfx::Device& device, const PlayField& field);
void DrawFieldFrame(plat::gfx::Device& device, const PlayField& field);
void DrawBeatPowerMeter(plat::gfx::Device& device, const PlayField& field, int32_t tick);
void DrawBoardJewels(plat::gfx::Device& device, const PlayField& field);
void DrawErasingJewels(plat::gfx::Device& device, const PlayField& field);
void DrawDangerMarks(plat::gfx::Device& device, const PlayField& field);
void DrawNextQueue(plat::gfx::Device& device, const PlayField& field);
void DrawObstacleMeter(plat::gfx::Device& device, const PlayField& field);
void DrawObstacleMeterFlash(plat::gfx::Device& device, PlayField& field);
void DrawPlayerNamePlate(plat::gfx::Device& device, const PlayField& field);
void DrawVersusWins(plat::gfx::Device& device, const PlayField& field);
void DrawCentreSpeaker(plat::gfx::Device& device, int32_t tick);
void DrawTriplet(plat::gfx::Device& device, const PlayField& field);
void DrawBreakingObstacles(plat::gfx::Device& device, const PlayField& field);
void DrawFallingJewels(plat::gfx::Device& device, const PlayField& field);
void DrawFallingObstacles(plat::gfx::Device& device, const PlayField& field);
void DrawGatherEffects(plat::gfx::Device& device, PlayField& field);
void DrawGradePopup(plat::gfx::Device& device, PlayField& field);
void DrawBeatFlashFrame(plat::gfx::Device& device);
