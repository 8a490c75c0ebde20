// The layers of the play scene's picture, which the play drawing (play_scene_draw.cpp)
// calls in their order: the backdrop (stage background, dimming, the characters and
// their effects, whose per-frame update runs here), each field's frame, danger marks,
// settled, erasing and flying jewels, falling piece and next-piece queue, and the
// head-up display around the fields: the obstacle meter and its flash, the beat power
// meter, the centre speaker, the versus round stars, the beat flash frame and the grade
// pop-up. DrawJewel, the one routine that turns a jewel's colour and state into a
// sprite, serves the intro, result and ending screens too.
//
// The pictures only read the play state, except the three head-up items that count
// their own frames while drawn (meter flash, good-press flash, grade pop-up) and the
// backdrop's update; so the play scene is drawn exactly once per frame.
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
  // Each jewel is its own sprite pass, which starts in the normal blend: a caller that
  // wants light added says so here rather than by setting the blend around the call.
  uint8_t additive = 0;
};
void DrawJewel(plat::gfx::Device& device, int32_t side, int32_t colour, const Vec2& position, const Vec2& size,
               float alpha, const JewelStyle& style);

// ----- the field (play_drawing.cpp) -----
void DrawSceneBackdrop(plat::gfx::Device& device);
void DrawFieldFrame(plat::gfx::Device& device, const PlayField& field);
void DrawDangerMarks(plat::gfx::Device& device, const PlayField& field);
void DrawBoardJewels(plat::gfx::Device& device, const PlayField& field);
void DrawErasingJewels(plat::gfx::Device& device, const PlayField& field);
void DrawFallingJewels(plat::gfx::Device& device, const PlayField& field);
void DrawFallingObstacles(plat::gfx::Device& device, const PlayField& field);
void DrawBreakingObstacles(plat::gfx::Device& device, const PlayField& field);
void DrawGatherEffects(plat::gfx::Device& device, const PlayField& field);
void DrawTriplet(plat::gfx::Device& device, const PlayField& field);
void DrawNextQueue(plat::gfx::Device& device, const PlayField& field);
struct PieceEntry;
void DrawQueuedPiece(plat::gfx::Device& device, const PlayField& field, const PieceEntry& entry, const Vec2& centre,
                     const Vec2& size, float jewelAlpha, float backAlpha);
// The landing bump's vertical offset of the field.
float BumpOffset(const PlayField& field);
// The field's side's card name plate (scene_queries.h), for a player with a card.
void DrawPlayerNamePlate(plat::gfx::Device& device, const PlayField& field);

// ----- the head-up display (hud_drawing.cpp) -----
void DrawObstacleMeter(plat::gfx::Device& device, const PlayField& field);
void DrawObstacleMeterFlash(plat::gfx::Device& device, PlayField& field);
// 0.5 on each beat, swinging to 0 (even beats) or 1 (odd beats) at half a beat.
float BeatSwingPosition(int32_t tick, int32_t beatIndex);
void DrawBeatPowerMeter(plat::gfx::Device& device, PlayField& field, int32_t tick);
void DrawCentreSpeaker(plat::gfx::Device& device, int32_t tick);
void DrawVersusWins(plat::gfx::Device& device, int32_t side, int32_t rounds, int32_t wins);
void DrawBeatFlashFrame(plat::gfx::Device& device);
void DrawGradePopup(plat::gfx::Device& device, PlayField& field);
