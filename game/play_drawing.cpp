// The play scene's layers; see play_drawing.h. Stand-ins.
#include "game/play_drawing.h"

#include "game/character_anim.h"
#include "game/play_state.h"

void DrawJewel(plat::gfx::Device& /*device*/, int32_t /*side*/, int32_t /*colour*/, const Vec2& /*position*/,
               const Vec2& /*size*/, float /*alpha*/, const JewelStyle& /*style*/) {}

void DrawSceneBackdrop(plat::gfx::Device& /*device*/) {
  UpdateFieldVisuals(g_PlayFields[0]);
  UpdateFieldVisuals(g_PlayFields[1]);
}

void DrawTempoMeter(plat::gfx::Device& /*device*/) {}
void DrawBeatLaneIfShown(plat::gfx::Device& /*device*/, const PlayField& /*field*/) {}
void DrawFieldFrame(plat::gfx::Device& /*device*/, const PlayField& /*field*/) {}
void DrawBeatPowerMeter(plat::gfx::Device& /*device*/, const PlayField& /*field*/, int32_t /*tick*/) {}
void DrawBoardJewels(plat::gfx::Device& /*device*/, const PlayField& /*field*/) {}
void DrawErasingJewels(plat::gfx::Device& /*device*/, const PlayField& /*field*/) {}
void DrawDangerMarks(plat::gfx::Device& /*device*/, const PlayField& /*field*/) {}
void DrawNextQueue(plat::gfx::Device& /*device*/, const PlayField& /*field*/) {}
void DrawObstacleMeter(plat::gfx::Device& /*device*/, const PlayField& /*field*/) {}
void DrawObstacleMeterFlash(plat::gfx::Device& /*device*/, PlayField& /*field*/) {}
void DrawPlayerNamePlate(plat::gfx::Device& /*device*/, const PlayField& /*field*/) {}
void DrawVersusWins(plat::gfx::Device& /*device*/, const PlayField& /*field*/) {}
void DrawCentreSpeaker(plat::gfx::Device& /*device*/, int32_t /*tick*/) {}
void DrawTriplet(plat::gfx::Device& /*device*/, const PlayField& /*field*/) {}
void DrawBreakingObstacles(plat::gfx::Device& /*device*/, const PlayField& /*field*/) {}
void DrawFallingJewels(plat::gfx::Device& /*device*/, const PlayField& /*field*/) {}
void DrawFallingObstacles(plat::gfx::Device& /*device*/, const PlayField& /*field*/) {}
void DrawGatherEffects(plat::gfx::Device& /*device*/, PlayField& /*field*/) {}
void DrawGradePopup(plat::gfx::Device& /*device*/, PlayField& /*field*/) {}
void DrawBeatFlashFrame(plat::gfx::Device& /*device*/) {}
