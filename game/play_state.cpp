// The play-state block, the frame of play and the play scene's stand-ins; see play_state.h.
#include "game/play_state.h"

#include "game/chain.h"
#include "game/field_pools.h"
#include "game/korvasel_effects.h"
#include "game/matching.h"
#include "game/obstacles.h"
#include "game/phase.h"
#include "game/round_end.h"
#include "game/score.h"
#include "game/triplet.h"
#include "platform/gfx/gfx.h"

PlayBlock g_PlayBlock;

int32_t& g_PlayState = g_PlayBlock.globals.playState;
int32_t& g_PlayStateFrames = g_PlayBlock.globals.playStateFrames;
int32_t& g_GameMode = g_PlayBlock.globals.run.gameMode;
int32_t& g_ColourCount = g_PlayBlock.globals.run.colourCount;
int32_t& g_ReturnGameMode = g_PlayBlock.globals.run.returnGameMode;
int32_t& g_StageIndex = g_PlayBlock.globals.run.stageIndex;
int32_t& g_FreeStageIndex = g_PlayBlock.globals.run.freeStageIndex;
int32_t& g_StageContinues = g_PlayBlock.globals.run.stageContinues;
int32_t& g_RoundEndCountdown = g_PlayBlock.globals.run.roundEndCountdown;
int32_t& g_VsRoundCounter = g_PlayBlock.globals.run.vsRoundCounter;
int32_t& g_VsRoundsToWin = g_PlayBlock.globals.run.vsRoundsToWin;
int32_t& g_FreeLevel = g_PlayBlock.globals.run.freeLevel;
PlayField (&g_PlayFields)[kPlayFieldSlots] = g_PlayBlock.fields;
SidePlayRecord (&g_SidePlayRecords)[kPlayFieldSlots] = g_PlayBlock.sides;
BeatDisplayCycle& g_BeatDisplay = g_PlayBlock.beatDisplay;

int32_t g_HumanSide = 0;
std::unique_ptr<plat::gfx::Texture> g_SongCaptionTexture;

namespace {

constexpr int kPlayedFields = 2;

void UpdateField(PlayField& field) {
  UpdateBeatLane(field);
  UpdateLandingBump(field);
  UpdateTriplet(field);
  UpdateChain(field);
  UpdateCellIdle(field);
  if (UpdateBreakingObstacles(field) && field.fieldState == kFieldControl) EvaluateAfterLanding(field);
  UpdateFallingJewels(field);
  UpdateEraseEffects(field);
  UpdateGatherEffects(field);
  UpdateGroupLabels(field);
  UpdateAttack(field);
  UpdateObstacleDrop(field);
  // The drop trails, the one pool left, age in their drawing.
  RollUpScore(field);
  UpdateRoundEnd(field);
  CheckDefeat(field);
  PlayFieldSounds(field);
}

}  // namespace

void UpdateFrameOfPlay() {
  UpdateBeatDisplay();
  for (int f = 0; f < kPlayedFields; ++f) UpdateField(g_PlayFields[f]);
  UpdateBalanceGauge();
  StepBalanceLights();
}

void UpdatePlayScene() {
  ++g_PlayStateFrames;
  if (g_GameMode == kModeNone) return;
  if (g_PlayState == kPlayStatePlay) UpdateFrameOfPlay();
}

void DrawPlayScene(plat::gfx::Device& /*device*/) {}

int ContinueCreditHook() {
  if (!IsContinueScreenShown()) return 0;
  g_PlayBlock.continueBlock.continueCountdown = kContinueCountdownStart;
  return 1;
}
