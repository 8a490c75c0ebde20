// The battle result; see battle_result.h.
#include "game/battle_result.h"

#include <algorithm>
#include <cstdio>

#include "cabinet/credit_task.h"
#include "cabinet/operator_settings.h"
#include "engine/buttons.h"
#include "engine/font.h"
#include "engine/format.h"
#include "engine/game_data.h"
#include "engine/image_table.h"
#include "engine/line.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/timers.h"
#include "game/end_screens.h"
#include "game/game_links.h"
#include "game/phase.h"
#include "game/play_state.h"
#include "game/round_end.h"
#include "game/shared_drawing.h"
#include "game/title_scene.h"
#include "netclient/live_task.h"
#include "netclient/net_session.h"

// Runs the screen after a battle as a state machine that RunBattleResult advances once per frame:
// load the images, slide in, wait, fade to black, release the images and hand over. EnterState
// clears the frame and millisecond counters together, so the limits for waiting and fading count
// from the start of their own state. The card upload is stepped from both the waiting and the
// leaving state. FinishBattle then chooses the way on: game over in event mode, mode select for a
// winning joiner, the song step in free mode, or the next battle's setup.
BattleResult g_BattleResult;

namespace {

enum : int32_t { kResultStart = 0, kResultSlideIn = 1, kResultWaiting = 2, kResultLeaving = 3, kResultDone = 4 };

constexpr int32_t kSlideFrames = 20;
constexpr int32_t kFadeFrames = 120;
constexpr float kWaitMs = 5000.0f;
constexpr int32_t kSeDecided = 42;
constexpr int32_t kSeNewGame = 44;
constexpr int32_t kBgmSelect = 51;
constexpr int32_t kLiveEventEnd = 7;
constexpr float kModeSelectTimerMs = 20000.0f;
constexpr int32_t kModeSelectFrames = 3100;

bool AnyPlayButton(int32_t side) {
  // A side outside 0..1 would index past the button records; it counts as no press, and the
  // waiting state still ends by its time limit.
  if (side < 0 || side > 1) return false;
  const ButtonRecord& b = g_SideButtons[side];
  return b.entries[kButton1].pressed != 0 || b.entries[kButton2].pressed != 0 || b.entries[kButton3].pressed != 0;
}

// The upload keeps going while the screen waits for it, but never holds the screen
// longer than kCardUploadWaitMs.
bool UploadFinishedOrGivenUp() {
  // Stepped before the question below, so an upload that finishes in this step counts in the same
  // frame.
  if (!g_NetSession.IsCardUploadDone()) g_NetSession.StepCardUpload();
  return g_NetSession.IsCardUploadDone() || g_BattleResult.resultMs > kCardUploadWaitMs;
}

void EnterState(int32_t state) {
  g_BattleResult.resultFrames = 0;
  g_BattleResult.resultMs = 0.0f;
  g_BattleResult.resultState = state;
}

// EVENT MODE: the event's end is reported with the human's card and the game is over.
void EndEventBattle() {
  PlaySe(kSeDecided);
  GAMEBRIMO_CLiveTask* live = GetGameLinks().liveTask;
  const int32_t human = std::clamp(g_HumanSide, 0, 1);
  if (live != nullptr) {
    // Without a card the request is still sent, with a null card id.
    const char* cardId = GetGameData().players[human].hasCard != 0 ? live->GetZOPManager(human)->GetCardId() : nullptr;
    live->PushTextRequest(kLiveEventEnd, 0, 0, cardId, "EVENT:end\n");
  }
  g_GameOver = GameOverRecord{};
  // As every other way into the game over: its frames count from its start.
  g_PlayStateFrames = 0;
  g_PlayState = kPlayStateGameOver;
}

// The player who joined won: their own game starts at the mode select.
void OpenModeSelectForJoiner() {
  PlaySe(kSeNewGame);
  // The whole record is cleared first; done later, this would wipe the three fields set below.
  g_TitleScene = TitleScene{};
  g_TitleScene.stepMs = kModeSelectTimerMs;
  g_TitleScene.modeFramesLeft = kModeSelectFrames;
  g_TitleScene.reselectAfterBattle = 1;
  g_TitleState = kTitleModeSelect;
  g_GamePhase = kPhaseTitle;
  PlayBgm(kBgmSelect);
}

void FinishBattle() {
  // Event mode leaves before the credit task is touched, so neither GameOver nor ReleasePlayer is
  // called for the losing side.
  if (g_OperatorSettings.words[kSetCoinSetting] == kCoinEventMode) {
    EndEventBattle();
    return;
  }
  if (GAME_CCreditTask* credit = GetGameLinks().creditTask) {
    // g_HumanSide is taken as the winner's side, so the loser is the other one: human 0 gives
    // loser 1.
    const int32_t loser = 1 - std::clamp(g_HumanSide, 0, 1);
    credit->GameOver(loser);
    credit->ReleasePlayer(loser);
  }
  // Tested before free mode, so a joiner who wins there also goes to the mode select and not to
  // the song step.
  if (g_BattleResult.joinerWon != 0) {
    OpenModeSelectForJoiner();
  } else if (g_GameMode == kModeFree) {
    ReturnToSongStep(g_HumanSide, 0, 0);
  } else {
    g_PlayStateFrames = 0;
    g_PlayState = kPlayStateSetup;
  }
}

// ----- drawing -----

void DrawImage(plat::gfx::Device& device, int image, const Vec2& at, uint32_t colour) {
  Vec2 size;
  GetImageSize(&size, image);
  DrawSprite(&device, ImageTexture(image), size, at, Vec2(1.0f, 1.0f), colour, false, false);
}

void DrawBonusBar(plat::gfx::Device& device, float x, float y, const char* label, int32_t count, int64_t bonus,
                  uint32_t colour) {
  DrawImage(device, 1635, Vec2(x, y), MakeColorHsva(0.0f, 0.0f, 1.0f, 1.0f));
  char text[128];
  std::snprintf(text, sizeof text, "%s x %d BONUS = ", label, count);
  char16_t wide[128];
  WidenAscii(text, wide, 128);
  DrawText(&device, 18, wide, Vec2(x - 200.0f, y), Vec2(0.36f, 0.4f), Vec2(0.0f, 0.0f), false, colour, 3, true);
  std::u16string value;
  FormatThousands(&value, bonus, false, false);
  DrawText(&device, 18, value.c_str(), Vec2(x + 200.0f, y), Vec2(0.5f, 0.5f), Vec2(0.0f, 0.0f), false, colour, 5, true);
}

void DrawBattleResult(plat::gfx::Device& device) {
  const BattleResult& r = g_BattleResult;
  float t = 1.0f;
  if (r.resultState == kResultSlideIn) {
    const float s = static_cast<float>(r.resultFrames) / kSlideFrames;
    // Squaring makes the slide start slowly and speed up: at frame 10 of 20, s is 0.5 and t is
    // 0.25. In the other states t stays 1, the resting place.
    t = s * s;
  }
  const uint32_t white = MakeColorHsva(0.0f, 0.0f, 1.0f, 1.0f);
  static constexpr float kQuarters[4][2] = {{512, 256}, {1152, 256}, {512, 640}, {1152, 640}};
  for (int k = 0; k < 4; ++k) DrawImage(device, 1631 + k, Vec2(kQuarters[k][0], kQuarters[k][1]), white);
  DrawImage(device, 1584, Vec2(202.0f, 264.0f), white);
  DrawImage(device, 1582, Vec2(202.0f, 510.0f), white);
  const int32_t human = std::clamp(g_HumanSide, 0, kPlayFieldSlots - 1);
  DrawCharacterPortrait(device, g_SidePlayRecords[human].characterId, 7, Vec2(202.0f, 440.0f), Vec2(2.0f, 2.0f), white,
                        false);
  // As t goes from 0 to 1, this image moves from x -520 to 280, the bars below from -256 to 210,
  // and the stats panel from 1280 to 416.
  DrawImage(device, 1639, Vec2(800.0f * t - 520.0f, 68.0f), white);
  const float bars = 466.0f * t - 256.0f;
  DrawBonusBar(device, bars, 588.0f, "WIN", r.runMatchWins, r.winBonus, MakeColorHsva(180.0f, 1.0f, 1.0f, 1.0f));
  DrawBonusBar(device, bars, 660.0f, "COMBO", r.bonusStreak, r.streakBonusAmount,
               MakeColorHsva(120.0f, 1.0f, 1.0f, 1.0f));
  DrawBattleStatsPanel(device, 1280.0f - 864.0f * t);
  if (r.resultState == kResultLeaving) {
    // Frame 60 of 120 gives half-black. The square is drawn last so that it covers everything
    // above.
    const float alpha = std::min(1.0f, static_cast<float>(r.resultFrames) / kFadeFrames);
    VQMLineDrawSquareFill(&device, RectF{0.0f, 0.0f, 1280.0f, 720.0f}, MakeColorHsva(0.0f, 0.0f, 0.0f, alpha), false);
  }
}

}  // namespace

void RunBattleResult(plat::gfx::Device& device) {
  BattleResult& r = g_BattleResult;
  r.resultMs += g_FrameTime.deltaMs;
  ++r.resultFrames;
  switch (r.resultState) {
    case kResultStart:
      LoadResultImages(&device);
      PlaySe(kSeDecided);
      // Set directly and not through EnterState, so the frame already counted in this call stays
      // counted in the slide.
      r.resultState = kResultSlideIn;
      break;
    case kResultSlideIn:
      if (r.resultFrames > kSlideFrames - 1) {
        // Reset before the waiting state first asks whether the upload is done, which happens in
        // the next call.
        g_NetSession.ResetCardUpload();
        EnterState(kResultWaiting);
      }
      break;
    case kResultWaiting:
      // The upload test stands on the left so that the upload is stepped on every waiting frame,
      // button or not. Buttons are looked at only once it is done or given up, so a press must be
      // seen on such a frame to count.
      if (UploadFinishedOrGivenUp() && (AnyPlayButton(g_HumanSide) || r.resultMs > kWaitMs)) {
        EnterState(kResultLeaving);
      }
      break;
    case kResultLeaving:
      // An upload that the waiting state gave up on still gets its steps during the fade.
      if (!g_NetSession.IsCardUploadDone()) g_NetSession.StepCardUpload();
      if (r.resultFrames > kFadeFrames - 1) {
        EnterState(kResultDone);
        // Returns without drawing, so the images are released in the next call, after the last
        // frame that used them.
        return;
      }
      break;
    case kResultDone:
      ReleaseResultImages();
      FinishBattle();
      return;
    default: return;
  }
  DrawBattleResult(device);
}
