// The phase stand-in; see phase.h.
#include "game/phase.h"

#include "engine/buttons.h"
#include "engine/system_manager.h"
#include "engine/timers.h"

int32_t g_GamePhase = 0;

namespace {

constexpr int32_t kPhasePreload = 3;
constexpr int32_t kPhaseTitle = 5;

}  // namespace

void UpdateGameFrame() {
  if (g_DxSystemManager != nullptr) {
    UpdateLogicalButtons(g_DxSystemManager->GetBattleKeyControler(0),
                         g_DxSystemManager->GetBattleKeyControler(1));
  }
  UpdateTimers();
}

void RenderGameFrame(plat::gfx::Device& /*device*/) {
  if (g_GamePhase >= kPhaseTitle) return;
  g_GamePhase = kPhasePreload;
  if (g_PreloadTask != nullptr) {
    g_PreloadTask->Step();
    if (g_PreloadTask->done == 0) return;
    delete g_PreloadTask;
    g_PreloadTask = nullptr;
  }
  g_GamePhase = kPhaseTitle;
}

void ResetGameData(int /*kind*/) {}
