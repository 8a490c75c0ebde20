// The game over and the battle statistics panel; see end_screens.h.
#include "game/end_screens.h"

#include <cstdio>

#include "cabinet/credit_task.h"
#include "cabinet/operator_settings.h"
#include "engine/font.h"
#include "engine/game_data.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/timers.h"
#include "game/battle_result.h"
#include "game/game_links.h"
#include "game/game_reset.h"
#include "game/phase.h"
#include "game/play_state.h"
#include "game/select_lists.h"
#include "game/shared_drawing.h"
#include "game/stage_results.h"
#include "netclient/live_task.h"

// Runs the closing seconds of a game and, apart from that, draws a panel of battle figures. The
// first call of RunGameOver ends the running games with the credit and live tasks; later calls
// count frames, and that count sets both the fade of the message and the moment the title is set
// up. The panel keeps no state of its own: it reads g_BattleResult afresh at each call.
GameOverRecord g_GameOver;

namespace {

constexpr int32_t kSeTitleReturn = 44;
constexpr int32_t kLiveGameEnd = 3;
constexpr int32_t kBgmTitle = 40;

void EndEveryGame() {
  const GameLinks& links = GetGameLinks();
  const GameData& data = GetGameData();
  for (int p = 0; p < 2; ++p) {
    const int32_t state = data.players[p].state;
    // A side that is neither entering nor playing has no game to end, and without a credit task
    // there is nobody to tell.
    if ((state == kSlotEntering || state == kSlotPlaying) && links.creditTask != nullptr) {
      links.creditTask->GameOver(p);
    }
  }
  if (links.liveTask != nullptr) links.liveTask->PushTextRequest(kLiveGameEnd, 0, 0, nullptr, "LUMODROP\n");
}

void ReturnToTitle() {
  const GameLinks& links = GetGameLinks();
  PlaySe(kSeTitleReturn);
  // The reset shuts the sound system down and starts it again, so the title music below has to
  // come after it. It also clears g_GameOver, which puts the frame counter back to 0.
  ResetGameData(kResetToTitle);
  BuildSelectLists();
  BuildTitleParade();
  g_GamePhase = kPhaseTitle;
  GetGameData().launcherExitEnabled = 1;
  AddPlayTime();
  SaveSettingsFile();
  if (links.creditTask != nullptr) {
    links.creditTask->ReleasePlayer(0);
    links.creditTask->ReleasePlayer(1);
  }
  PlayBgm(kBgmTitle);
}

void DrawGameOver(plat::gfx::Device& device) {
  const uint32_t colour = MakeColorHsva(0.0f, 0.0f, 1.0f, GameOverAlpha(g_GameOver.frames));
  DrawText(&device, 18, u"Game Over", Vec2(640.0f, 360.0f), Vec2(1.2f, 1.2f), Vec2(0.0f, 0.0f), false, colour, 4, true);
  const GameData& data = GetGameData();
  if (data.players[0].hasCard != 0 || data.players[1].hasCard != 0) {
    DrawText(&device, 19, u"Varsekのお取り忘れにご注意ください。", Vec2(640.0f, 460.0f), Vec2(0.8f, 0.8f),
             Vec2(0.0f, 0.0f), false, colour, 4, true);
  }
}

}  // namespace

float GameOverAlpha(int32_t frames) {
  if (frames < 30) return static_cast<float>(frames) / 30.0f;
  if (frames < 255) return 1.0f;
  // Frame 264 gives 1 - 9/45 = 0.8 and frame 300 gives 0.
  return 1.0f - static_cast<float>(frames - 255) / 45.0f;
}

void RunGameOver(plat::gfx::Device& device) {
  g_GameOver.elapsedMs += g_FrameTime.deltaMs;
  ++g_GameOver.frames;
  if (g_GameOver.state == 0) {
    // Clearing here drops the frame just counted, so the fade starts at frame 0. State 1
    // afterwards keeps the games from being ended a second time.
    g_GameOver = GameOverRecord{};
    EndEveryGame();
    g_GameOver.state = 1;
  } else if (g_GameOver.frames > kGameOverFrames) {
    ReturnToTitle();
  }
  // On the frame that returns to the title the record has just been cleared, so this draws at
  // alpha 0 and the text does not flash up again.
  DrawGameOver(device);
}

void DrawBattleStatsPanel(plat::gfx::Device& device, float x) {
  DrawTallyFrame(device, x);
  const BattleResult& r = g_BattleResult;
  const uint32_t white = MakeColorHsva(0.0f, 0.0f, 1.0f, 1.0f);
  const uint32_t yellow = MakeColorHsva(60.0f, 1.0f, 1.0f, 1.0f);
  auto text = [&](const char* ascii, float at, float y, uint32_t colour, int anchor) {
    char16_t wide[64];
    WidenAscii(ascii, wide, 64);
    DrawText(&device, 18, wide, Vec2(at, y), Vec2(1.0f, 1.0f), Vec2(0.0f, 0.0f), false, colour, anchor, true);
  };
  auto row = [&](float y, const char* label, long long value, uint32_t colour, bool nineDigits = false) {
    char buffer[64];
    if (nineDigits) {
      // A score of 1234 shows as 000001234.
      std::snprintf(buffer, sizeof buffer, "%09lld", value);
    } else {
      std::snprintf(buffer, sizeof buffer, "%lld", value);
    }
    text(label, x + 112.0f, y, colour, 3);
    text(buffer, x + 768.0f, y, colour, 5);
  };
  row(84.0f, "BATTLE", r.battles, white);
  row(134.0f, "WIN", r.wins, white);
  row(184.0f, "WINNING", r.winStreak, white);
  DrawTallyRule(device, x, 234.0f);
  row(284.0f, "MAX WINNING", r.maxWinStreak, yellow);
  DrawTallyRule(device, x, 334.0f);
  row(384.0f, "SCORE", r.score, white, true);
  row(434.0f, "MAX COMBO", r.maxStreak, white);
  row(484.0f, "MAX ONCE DELETED", r.bestErase, white);
  DrawTallyRule(device, x, 534.0f);
  DrawTallyFinal(device, x, r.finalScore);
}
