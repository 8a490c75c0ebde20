// The play scene's drawing: the screen of each play state, the play drawing of state 7
// and the round-end drawing of state 8, which also leads a lost stage of the ten-stage
// runs to the stage results or the continue; see play_state.h.
#include <algorithm>

#include "cabinet/credit_task.h"
#include "engine/beat_clock.h"
#include "engine/game_data.h"
#include "engine/line.h"
#include "engine/sprite.h"
#include "game/battle_result.h"
#include "game/end_screens.h"
#include "game/rules/field_pools.h"
#include "game/game_links.h"
#include "game/game_reset.h"
#include "game/play_drawing.h"
#include "game/play_overlays.h"
#include "game/play_state.h"
#include "game/profile_screens.h"
#include "game/ready_intro.h"
#include "game/round_end_show.h"
#include "game/run_tallies.h"
#include "game/stage_background.h"
#include "game/stage_results.h"
#include "game/title_scene.h"
#include "game/tutorial.h"

namespace {

constexpr int kPlayedFields = 2;
constexpr int32_t kFadeFrom = 1250;      // the round end's count-down: the fade starts
constexpr int32_t kContinueFrom = 1150;  // ... and the continue or the results follow
constexpr float kFadeFrames = 100.0f;

}  // namespace

void DrawSceneLayers(plat::gfx::Device& device, SceneLayers layers) {
  const bool play = layers == SceneLayers::Play;
  const int32_t tick = play ? g_BeatClockSnapshot.tick : 0;
  DrawSceneBackdrop(device);
  DrawTempoMeter(device);
  for (int f = 0; f < kPlayedFields; ++f) {
    PlayField& field = g_PlayFields[f];
    DrawBeatLaneIfShown(device, field, g_GameRules.beatLaneStyle);
    DrawFieldFrame(device, field);
    DrawBeatPowerMeter(device, field, tick);
    DrawBoardJewels(device, field);
    DrawErasingJewels(device, field);
    if (play) DrawDangerMarks(device, field);
    DrawNextQueue(device, field);
    DrawObstacleMeter(device, field);
    if (layers != SceneLayers::Ready) DrawObstacleMeterFlash(device, field);
    DrawFieldScoreCaption(device, field);
    DrawPlayerNamePlate(device, field);
    if (g_GameMode == kModeVersus) DrawVersusWins(device, f, g_VsRoundsToWin, g_SidePlayRecords[f].roundWins);
    if (layers == SceneLayers::RoundEnd) DrawRoundEnd(device, field);
  }
  DrawCentreSpeaker(device, play ? tick : -1);
  if (layers != SceneLayers::RoundEnd) DrawPlayTimeCaption(device);
}

void DrawPlaySceneBackdrop(plat::gfx::Device& device) { DrawSceneLayers(device, SceneLayers::Ready); }

namespace {

void DrawPlay(plat::gfx::Device& device) {
  DrawSceneLayers(device, SceneLayers::Play);
  for (int f = 0; f < kPlayedFields; ++f) {
    PlayField& field = g_PlayFields[f];
    DrawTriplet(device, field);
    DrawBreakingObstacles(device, field);
    DrawFallingJewels(device, field);
    DrawFallingObstacles(device, field);
    DrawGatherEffects(device, field);
    DrawGradePopup(device, field);
    DrawGroupLabels(&device, field);
    DrawDropTrails(device, field);
  }
  if (g_GameMode == kModeAttractDemo) DrawStartPrompt(device);
  DrawBeatFlashFrame(device);
  RunTutorial(device);
}

// The human lost a stage of a run that offers the continue: after the fade, the
// results of the stages booked so far (the continue follows them), or the continue.
void LeaveLostStage() {
  const int32_t human = std::clamp(g_HumanSide, 0, 1);
  const SidePlayRecord& record = g_SidePlayRecords[human];
  const int32_t r = record.stagesReached;
  if (r > 0 && r <= kRecordStages && record.stageScore[r - 1] > 0) {
    TallyRun(human);
    g_RunResults.continueAfter = 1;
    g_PlayStateFrames = 0;
    g_PlayState = kPlayStateResults;
  } else {
    StartContinue();
  }
}

void DrawRoundEndScene(plat::gfx::Device& device) {
  --g_RoundEndCountdown;
  const int32_t human = std::clamp(g_HumanSide, 0, 1);
  // No continue is offered at the round end of modes 9, 12 and 13. The attract demo
  // counts by its human side and fades like a lost stage, but its own end (the round
  // end's two seconds after the fall) takes it to the title: above about 88 frames a
  // second those two seconds outlast the count to the continue, which the demo must
  // never open.
  const bool won = SceneOf(g_PlayFields[human]).roundEnd.lostRound == 0 || g_GameMode == kModeFiveStage ||
                   g_GameMode == kModeVersus || g_GameMode == kModeFree;
  if (g_GameMode == kModeTenStage || g_GameMode == kModeUltra) {
    GAME_CCreditTask* credit = GetGameLinks().creditTask;
    if (GetGameData().players[human].state != kSlotPlaying && credit != nullptr) credit->SetPlaying(human);
  }
  DrawSceneLayers(device, SceneLayers::RoundEnd);
  if (won || g_RoundEndCountdown >= kContinueFrom) DrawPlayTimeCaption(device);
  if (!won && g_RoundEndCountdown < kFadeFrom) {
    if (g_RoundEndCountdown < kContinueFrom && g_GameMode != kModeAttractDemo) LeaveLostStage();
    const float alpha = std::min(1.0f, static_cast<float>(kFadeFrom - g_RoundEndCountdown) / kFadeFrames);
    VQMLineDrawSquareFill(&device, RectF{0.0f, 0.0f, 1280.0f, 720.0f}, MakeColorHsva(0.0f, 0.0f, 0.0f, alpha), false);
  }
  if (g_GameMode == kModeAttractDemo) DrawStartPrompt(device);
}

}  // namespace

void DrawPlayScene(plat::gfx::Device& device) {
  if (g_GameMode == kModeNone) return;
  switch (g_PlayState) {
    case kPlayStateIntro: RunStageIntro(device); break;
    case kPlayStateProfile: RunStageTransition(device); break;
    case kPlayStateVersusProfile: RunVersusProfiles(device); break;
    case kPlayStateReady: RunReadyCountdown(device); break;
    case kPlayStatePlay: DrawPlay(device); break;
    case kPlayStateRoundEnd: DrawRoundEndScene(device); break;
    case kPlayStateContinue: RunContinue(device); break;
    case kPlayStateResults: RunStageResults(device); break;
    case kPlayStateBattleResult: RunBattleResult(device); break;
    case kPlayStateEnding: RunEnding(device); break;
    case kPlayStateGameOver: RunGameOver(device); break;
    default: break;
  }
}
