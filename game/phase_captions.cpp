// The captions the frame draws over every scene: the credit line, the players' start
// prompts and the launcher's quit countdown; see phase.h.
#include <algorithm>
#include <cstdio>

#include "cabinet/credit_task.h"
#include "cabinet/operator_settings.h"
#include "engine/font.h"
#include "engine/game_data.h"
#include "engine/image_table.h"
#include "engine/sprite.h"
#include "engine/timers.h"
#include "game/game_links.h"
#include "game/phase.h"
#include "game/scene_queries.h"
#include "game/title_scene.h"

namespace {

constexpr int kCaptionFont = 18;
constexpr int kTextChars = 64;
constexpr int kAnchorTopCentre = 1;
constexpr int kAnchorCentre = 4;
constexpr int kAnchorBottomCentre = 7;

// Captions are plain ASCII; the fonts take UTF-16.
void DrawCaption(plat::gfx::Device& device, const char* text, const Vec2& position, int anchor) {
  // Text longer than 63 characters is cut, which leaves room for the terminating zero in the
  // 64-unit buffer.
  char16_t wide[kTextChars];
  int i = 0;
  // The cast to unsigned char keeps a byte above 127 from being sign-extended into a wrong UTF-16
  // unit where char is signed.
  for (; i < kTextChars - 1 && text[i] != '\0'; ++i) wide[i] = static_cast<unsigned char>(text[i]);
  wide[i] = u'\0';
  // An empty text draws nothing; PromptText relies on this for a player who is entering or
  // playing.
  if (i == 0) return;
  DrawTextShadow(&device, kCaptionFont, wide, position, Vec2(0.5f, 0.5f), Vec2(0.0f, 0.0f), Vec2(2.0f, 2.0f), false,
                 MakeColorHsv(0.0f, 0.0f, 1.0f), MakeColorHsv(210.0f, 1.0f, 1.0f), anchor, false);
}

// Without a credit task the pool counts as 0, so the captions are still drawn.
int32_t PoolCoins(const GAME_CCreditTask* credit, int player) {
  return credit != nullptr ? credit->GetCoins(player) : 0;
}
int32_t PoolCredits(const GAME_CCreditTask* credit, int player) {
  return credit != nullptr ? credit->GetCredits(player) : 0;
}

void DrawMoney(plat::gfx::Device& device, const GAME_CCreditTask* credit, uint32_t setting, int32_t k) {
  char text[kTextChars];
  // With individual pools each player's money stands on that player's side; under any other
  // setting only pool 0 is shown, once, in the centre.
  if (setting == kCoinIndividual) {
    const Vec2 at[2] = {Vec2(180.0f, 720.0f), Vec2(1100.0f, 720.0f)};
    for (int p = 0; p < 2; ++p) {
      FormatMoneyText(text, kTextChars, setting, k, PoolCoins(credit, p), PoolCredits(credit, p));
      DrawCaption(device, text, at[p], kAnchorBottomCentre);
    }
    return;
  }
  FormatMoneyText(text, kTextChars, setting, k, PoolCoins(credit, 0), PoolCredits(credit, 0));
  if (g_GamePhase == kPhaseTitle && g_TitleState == kTitleAttract) {
    DrawCaption(device, text, Vec2(640.0f, 520.0f), kAnchorCentre);
  } else {
    DrawCaption(device, text, Vec2(640.0f, 720.0f), kAnchorBottomCentre);
  }
}

// The order of the tests sets the priority: a player already in gets no prompt, then comes the
// wait text when neither the attract nor a join-in is open, and only then the blinking pair.
const char* PromptText(int p, const GAME_CCreditTask* credit, uint32_t setting, int32_t k) {
  static const char* const kWait[2] = {"1P PLEASE WAIT", "2P PLEASE WAIT"};
  static const char* const kInsert[2] = {"1P INSERT COIN(S)", "2P INSERT COIN(S)"};
  static const char* const kStart[2] = {"1P PRESS START BUTTON", "2P PRESS START BUTTON"};
  const int32_t state = GetGameData().players[p].state;
  if (state == kSlotEntering || state == kSlotPlaying) return "";
  if (!IsAttractShowing() && !IsJoinInAllowed()) return kWait[p];
  // The text changes every 60 frames: frames 0 to 59 show the insert or start prompt, 60 to 119
  // show "TO START".
  if ((g_FrameTime.frameCount / 60) % 2 == 1) return "TO START";
  // A price of 0 coins counts as free here, matching the "FREE PLAY" that FormatMoneyText gives
  // for it.
  const bool paying = setting != kCoinFreePlay && setting != kCoinEventMode && k != 0;
  if (PoolCredits(credit, p) < 1 && paying) return kInsert[p];
  return kStart[p];
}

}  // namespace

void FormatMoneyText(char* out, int size, uint32_t coinSetting, int32_t coinsPerCredit, int32_t coins, int32_t credits) {
  const auto length = static_cast<size_t>(size);
  if (coinSetting == kCoinEventMode) {
    std::snprintf(out, length, "EVENT MODE");
  } else if (coinSetting == kCoinFreePlay || coinsPerCredit == 0) {
    // This case comes before the partial one, so a price of 0 never shows as a fraction.
    std::snprintf(out, length, "FREE PLAY");
  } else if (coinsPerCredit >= 2 && coins > 0 && coins < coinsPerCredit) {
    // With 3 coins per credit, 1 coin and 2 credits the text is "2 1/3 CREDIT(S)"; with 0 coins it
    // is "2 CREDIT(S)".
    std::snprintf(out, length, "%d %d/%d CREDIT(S)", credits, coins, coinsPerCredit);
  } else {
    std::snprintf(out, length, "%d CREDIT(S)", credits);
  }
}

void DrawCreditCaptions(plat::gfx::Device& device) {
  const GAME_CCreditTask* credit = GetGameLinks().creditTask;
  const uint32_t setting = g_OperatorSettings.words[kSetCoinSetting];
  const int32_t k = GetCoinsPerCredit();
  DrawMoney(device, credit, setting, k);
  const Vec2 at[2] = {Vec2(160.0f, -1.0f), Vec2(1120.0f, -1.0f)};
  for (int p = 0; p < 2; ++p) DrawCaption(device, PromptText(p, credit, setting, k), at[p], kAnchorTopCentre);
}

// The launcher's word comes from another program: any 32-bit value is taken, in 64
// bits so that the rounding up cannot overflow, and shown within the two digits.
int32_t CountdownSeconds(int32_t statusMs) {
  // Adding 999 rounds a started second up: 1 ms gives 1, 1000 gives 1 and 1001 gives 2. Negative
  // values end at 0 through the clamp.
  const int64_t seconds = (static_cast<int64_t>(statusMs) + 999) / 1000;
  return static_cast<int32_t>(std::clamp<int64_t>(seconds, 0, 99));
}

void DrawLauncherCountdown(plat::gfx::Device& device, int32_t statusMs) {
  const int32_t s = CountdownSeconds(statusMs);
  const uint32_t white = MakeColorHsva(0.0f, 0.0f, 1.0f, 1.0f);
  // The digits are consecutive images from 24 on, so 47 seconds draws images 28 and 31. The clamp
  // to 0 to 99 keeps both indexes within 24 to 33, and a value below 10 gets a leading zero.
  const struct {
    int image;
    Vec2 position;
  } parts[4] = {{22, Vec2(512.0f, 360.0f)},
                {23, Vec2(1152.0f, 360.0f)},
                {24 + s / 10, Vec2(306.0f, 339.0f)},
                {24 + s % 10, Vec2(382.0f, 339.0f)}};
  for (const auto& part : parts) {
    Vec2 size;
    DrawSprite(&device, ImageTexture(part.image), *GetImageSize(&size, part.image), part.position, Vec2(1.0f, 1.0f),
               white, false, false);
  }
}
