// The end screens; see end_screens.h. Stand-ins.
#include "game/end_screens.h"

#include "cabinet/credit_task.h"
#include "cabinet/operator_settings.h"
#include "engine/game_data.h"
#include "engine/sound.h"
#include "engine/timers.h"
#include "game/game_links.h"
#include "game/game_reset.h"
#include "game/phase.h"
#include "game/play_state.h"
#include "game/select_lists.h"
#include "netclient/live_task.h"

GameOverRecord g_GameOver;
EndingRecord g_Ending;

namespace {

constexpr int32_t kSeTitleReturn = 44;
constexpr int32_t kLiveGameEnd = 3;

}  // namespace

void RunEnding(plat::gfx::Device& /*device*/) {
  g_GameOver = GameOverRecord{};
  g_PlayStateFrames = 0;
  g_PlayState = kPlayStateGameOver;
}

void RunGameOver(plat::gfx::Device& /*device*/) {
  g_GameOver.elapsedMs += g_FrameTime.deltaMs;
  ++g_GameOver.frames;
  const GameLinks& links = GetGameLinks();
  GameData& data = GetGameData();
  if (g_GameOver.state == 0) {
    g_GameOver = GameOverRecord{};
    for (int p = 0; p < 2; ++p) {
      const int32_t state = data.players[p].state;
      if ((state == kSlotEntering || state == kSlotPlaying) && links.creditTask != nullptr) {
        links.creditTask->GameOver(p);
      }
    }
    if (links.liveTask != nullptr) links.liveTask->PushTextRequest(kLiveGameEnd, 0, 0, nullptr, "LUMODROP\n");
    g_GameOver.state = 1;
    return;
  }
  if (g_GameOver.frames <= kGameOverFrames) return;
  PlaySe(kSeTitleReturn);
  ResetGameData(kResetToTitle);
  BuildTitleParade();
  g_GamePhase = kPhaseTitle;
  data.launcherExitEnabled = 1;
  SaveSettingsFile();
  if (links.creditTask != nullptr) {
    links.creditTask->ReleasePlayer(0);
    links.creditTask->ReleasePlayer(1);
  }
  PlayBgm(kBgmTitle);
}

void DrawBattleStatsPanel(plat::gfx::Device& /*device*/, float /*x*/) {}
