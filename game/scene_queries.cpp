// Scene queries and the player's card name; see scene_queries.h.
#include "game/scene_queries.h"

#include "engine/font.h"
#include "engine/format.h"
#include "engine/game_data.h"
#include "game/game_links.h"
#include "game/phase.h"
#include "game/play_state.h"
#include "game/title_scene.h"
#include "netclient/live_task.h"
#include "netclient/net_session.h"

namespace {

// Answers what the scene allows from the phase, mode and state globals, and draws players' card
// names. The two queries change nothing. The drawing runs from the name plate, which checks for a
// card, through DrawPlayerName, which finds the player's manager, to CardNameForDisplay, which
// converts the raw bytes.
bool IsOnePlayerMode(int32_t mode) {
  return mode == kModeFiveStage || mode == kModeTenStage || mode == kModeUltra || mode == kModeFree;
}

}  // namespace

bool IsAttractShowing() {
  switch (g_GamePhase) {
    case kPhasePlay: return g_GameMode == kModeAttractDemo;
    case kPhaseRanking: return true;
    case kPhaseTitle: return g_TitleState == kTitleAttract;
    default: return false;
  }
}

bool IsJoinInAllowed() {
  switch (g_GamePhase) {
    case kPhasePlay:
      return IsOnePlayerMode(g_GameMode) &&
             (g_PlayState == kPlayStateProfile || g_PlayState == kPlayStateReady || g_PlayState == kPlayStatePlay);
    case kPhaseTitle:
      // The mode counts here too: the title's select state alone is not enough.
      return g_TitleScene.nameEntryOpen == 0 && IsOnePlayerMode(g_GameMode) && g_TitleState == kTitleSelect;
    default: return false;
  }
}

void CardNameForDisplay(const char* name, size_t size, char16_t (&out)[9]) {
  // The trim works on wide characters, so the conversion must come first.
  CardNameToWide(name, size, out);
  TrimWideSpaces(out);
}

void DrawPlayerName(plat::gfx::Device& device, int player, const Vec2& position, const Vec2& scale, int anchor) {
  GAMEBRIMO_CLiveTask* live = GetGameLinks().liveTask;
  if (live == nullptr || player < 0 || player > 1) return;
  const GAMEBRIMO_CZOPManager* manager = live->GetZOPManager(player);
  if (manager == nullptr) return;
  char16_t name[9];
  CardNameForDisplay(manager->card.player_name, sizeof manager->card.player_name, name);
  DrawTextShadow(&device, 19, name, position, scale, Vec2(0.0f, 0.0f), Vec2(3.0f * scale.x, 3.0f * scale.y), false,
                 0xFFFFFFFFu, 0xFF000000u, anchor, true);
}

void DrawPlayerNamePlate(plat::gfx::Device& device, int side) {
  // The range check must stay first, because the side indexes the players array.
  if (side < 0 || side > 1 || GetGameData().players[side].hasCard == 0) return;
  const Vec2 scale(0.45f, 0.45f);
  if (side == 0) {
    DrawPlayerName(device, 0, Vec2(253.0f, 68.0f), scale, 3);
  } else {
    // Mirrors side 0 about the middle of the 1280-wide picture: 1280 − 253 = 1027.
    DrawPlayerName(device, 1, Vec2(1027.0f, 68.0f), scale, 5);
  }
}
