// The title scene's stand-ins; see title_scene.h.
#include "game/title_scene.h"

#include "engine/game_data.h"
#include "game/play_state.h"
#include "game/stage_background.h"
#include "netclient/net_session.h"

TitleScene g_TitleScene;
int32_t& g_TitleState = g_TitleScene.titleState;

namespace {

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
  } else if (g_TitleState == kTitleSelect && g_TitleScene.nameEntryOpen == 0) {
    for (int side = 0; side < 2; ++side) {
      if (RunsCardEntry(side)) g_NetSession.RunEntry(side, side);
    }
  }
}

void DrawTitleScene(plat::gfx::Device& device) {
  if (g_TitleState != kTitleSelect) return;
  for (int side = 0; side < 2; ++side) {
    if (RunsCardEntry(side)) g_NetSession.DrawPrompt(device, side);
  }
}
