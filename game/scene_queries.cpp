// Scene queries; see scene_queries.h.
#include "game/scene_queries.h"

#include "game/phase.h"
#include "game/play_state.h"
#include "game/title_scene.h"

namespace {

bool (*g_JoinInAllowedStandIn)() = nullptr;

}  // namespace

bool IsAttractShowing() {
  switch (g_GamePhase) {
    case kPhasePlay: return g_GameMode == kModeAttractDemo;
    case kPhaseRanking: return true;
    case kPhaseTitle: return g_TitleState == kTitleAttract;
    default: return false;
  }
}

bool IsJoinInAllowed() { return g_JoinInAllowedStandIn != nullptr && g_JoinInAllowedStandIn(); }

void SetJoinInAllowedStandIn(bool (*answer)()) { g_JoinInAllowedStandIn = answer; }
