// The title scene's stand-ins; see title_scene.h.
#include "game/title_scene.h"

#include <algorithm>

#include "engine/game_data.h"
#include "engine/sound.h"
#include "game/join_in.h"
#include "game/name_entry.h"
#include "game/phase.h"
#include "game/play_state.h"
#include "game/select_lists.h"
#include "game/stage_background.h"
#include "netclient/net_session.h"

TitleScene g_TitleScene;
int32_t& g_TitleState = g_TitleScene.titleState;

namespace {

// The select's start step as it stands for a versus round or a stage of the free run:
// the block is cleared around a save and restore of the run; a versus round resets the
// sides' rounds and characters unless the round keeps them (the stand-in has no
// character step, so kept characters are all it can offer).
void StartFromSongStep() {
  const int32_t chooser = g_GameMode == kModeFree
                              ? g_HumanSide
                              : ((g_PlayBlock.globals.run.firstSongSide + g_VsRoundCounter) % 2 + 2) % 2;
  const int32_t cursor = g_TitleScene.songCursor[chooser];
  const int32_t song =
      cursor >= 0 && static_cast<size_t>(cursor) < g_SongList.size() ? g_SongList[static_cast<size_t>(cursor)] : 0;
  StopBgm();
  if (g_GameMode != kModeFree || g_FreeStageIndex == 0) {
    if (g_GameMode != kModeVersus) g_RunCarryArea = RunCarryArea{};
    ClearPlayBlockKeepingRun();
  }
  g_StageIndex = song;
  g_PlayState = kPlayStateSetup;
  g_GamePhase = kPhasePlay;
}

// A side takes part in the select while its player slot is in use; its card entry runs
// until the entry-done byte of its side record is set.
bool RunsCardEntry(int side) {
  return GetGameData().players[side].state != kSlotNone && g_SidePlayRecords[side].entryDone == 0;
}

}  // namespace

void UpdateTitleScene() {
  if (g_TitleState == kTitleEnter || g_TitleState == kTitleEnterAgain) {
    g_TitleScene = TitleScene{};
    ClearBalanceGauge();
    g_TitleState = kTitleAttract;
    return;
  }
  if (g_TitleState != kTitleSelect || g_TitleScene.nameEntryOpen != 0) return;
  if (g_TitleScene.selectStep == kSelectStepSong) {
    StartFromSongStep();
    return;
  }
  for (int side = 0; side < 2; ++side) {
    if (RunsCardEntry(side)) g_NetSession.RunEntry(side, side);
  }
}

void DrawTitleScene(plat::gfx::Device& device) {
  if (g_TitleState != kTitleSelect) return;
  if (g_TitleScene.nameEntryOpen != 0) {
    if (g_TitleScene.selectStep == kSelectStepCharacters) RunNameEntry(device);
    return;
  }
  for (int side = 0; side < 2; ++side) {
    if (RunsCardEntry(side)) g_NetSession.DrawPrompt(device, side);
  }
}

void CheckAttractDemoStart() {}

void DrawStartPrompt(plat::gfx::Device& /*device*/) {}
