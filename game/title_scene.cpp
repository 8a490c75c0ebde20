// The title scene's stand-ins; see title_scene.h.
#include "game/title_scene.h"

#include "game/stage_background.h"

TitleScene g_TitleScene;
int32_t& g_TitleState = g_TitleScene.titleState;

void UpdateTitleScene() {
  if (g_TitleState == kTitleEnter || g_TitleState == kTitleEnterAgain) {
    g_TitleScene = TitleScene{};
    ClearBalanceGauge();
    g_TitleState = kTitleAttract;
  }
}

void DrawTitleScene(plat::gfx::Device& /*device*/) {}
