// The credit task; see credit_task.h.
//
// Index
//   links and small helpers
//   the per-frame run: coin sound, continue and game-over countdowns
//   player flow and income notices
//   captions
//   coin operations over the coin and credit state
//   the screens' doors
#include "cabinet/credit_task.h"

#include <cstdio>

#include "cabinet/cabinet_links.h"
#include "cabinet/card_task.h"
#include "cabinet/operator_settings.h"
#include "engine/buttons.h"
#include "engine/game_data.h"
#include "engine/key_controller.h"
#include "engine/sound.h"

// =================================================================================
// Links and small helpers
// =================================================================================

namespace {

// Runs the players' side of coins and credits: each frame it takes in coins, sounds them, counts
// down the continue and game-over waits, and composes three caption lines. The screens start, join
// or continue a player in two steps spread over frames: a start press makes a request and raises
// kGameFlagRequest, then later calls poll the confirmation until it is answered. Payment itself is
// decided by the coin and credit state. The player slots and flags in GameData tie these paths
// together; while a request is up, the countdowns stand still.
constexpr int32_t kCoinEffect = 9;
constexpr int32_t kLiveIncomeEnd = 7;
constexpr int32_t kLiveIncomeContinue = 8;
constexpr int32_t kLiveCardSessionEnd = 23;
enum : int { kShellStarted = 0, kShellEnded = 1, kShellCredits = 4 };
// Scene words the credit task looks at (the screens own their meaning): the captions
// name the character select (7), the stages (8 to 12 and 16) and the continue (13); a
// game over releases its player at once in scene 4 and never in scenes 14 and 15.
enum : int32_t {
  kSceneCharacterSelect = 7,
  kSceneStagesFirst = 8,
  kSceneStagesLast = 12,
  kSceneContinue = 13,
  kSceneStagesExtra = 16,
  kSceneReleaseAtOnce = 4,
  kSceneHoldFirst = 14,
  kSceneHoldLast = 15,
};
enum : int32_t { kModeScoreAttack = 1, kModeSparring = 5, kModeEvent = 6 };

bool ValidPlayer(int player) { return player == 0 || player == 1; }

GAME_CCreditTask* Task() {
  const CabinetLinks& links = GetCabinetLinks();
  // The link holds the address of a pointer, so the task is looked up anew at each call and can be
  // null even when the link is set; callers must test for it.
  return links.creditTask != nullptr ? *links.creditTask : nullptr;
}

GAMEKtoIO_CCardTask* CardTask(int player) {
  const CabinetLinks& links = GetCabinetLinks();
  return links.cardTasks != nullptr && ValidPlayer(player) ? links.cardTasks[player] : nullptr;
}

void NotifyShell(int kind, int a, int b) {
  if (auto notify = GetCabinetLinks().notifyShell) notify(kind, a, b);
}

// Goes by the operator settings, whereas IsFreeOrEventMode goes by the coin mode held in the game
// data.
bool IsEventMode() { return g_OperatorSettings.words[kSetCoinSetting] == kCoinEventMode; }

bool IsFreeOrEventMode() {
  const int32_t mode = GetGameData().settings.coinMode;
  return mode == static_cast<int32_t>(kCoinFreePlay) || mode == static_cast<int32_t>(kCoinEventMode);
}

// Indexes without a check, so callers make sure that player is 0 or 1 first.
bool StartPressed(int player) { return g_SideButtons[player].entries[kButtonStart].pressed != 0; }

bool FlagSet(int32_t flag) { return (GetGameData().flags & flag) != 0; }

// Countdowns run only while a game runs and no start or continue request waits.
bool CountdownsRun() { return FlagSet(kGameFlagRunning) && !FlagSet(kGameFlagRequest); }

// "INCOME_CONTINUE\n" and "INCOME_END\n" carry the player's card id when he plays with
// a card.
void PushIncomeNotice(int32_t command, int player, const char* text) {
  const auto push = GetCabinetLinks().pushTextRequest;
  // Without the link the notice is dropped; a player without a card sends a null card id.
  if (push == nullptr) return;
  const char* card = GetGameData().players[player].hasCard != 0 ? GetCardIdText(player) : nullptr;
  push(command, player, 0, card, text, nullptr);
}

}  // namespace

// =================================================================================
// The per-frame run
// =================================================================================

int32_t GAME_CCreditTask::Execute() {
  // The phase flips every 60 calls, so a prompt that alternates two texts takes 120 calls for a
  // full round.
  if (++blinkCounter >= 60) {
    blinkCounter = 0;
    blinkPhase ^= 1;
  }
  ++flashCounter;
  // The credit line is shown for 150 calls and hidden for 30; the counter restarts at each switch.
  if (flashOn != 0 && flashCounter >= 150) {
    flashOn = 0;
    flashCounter = 0;
  } else if (flashOn == 0 && flashCounter >= 30) {
    flashOn = 1;
    flashCounter = 0;
  }

  // Comes before the totals, the coin events and the countdowns below, all of which read the coin
  // state.
  UpdateCoins();
  // In free play and event mode the shell is told 1 credit, whatever the pools hold.
  const int32_t credits = IsFreeOrEventMode() ? 1 : GetCreditsRaw(1) + GetCreditsRaw(0);
  NotifyShell(kShellCredits, GetCoinTotal(1) + GetCoinTotal(0), credits);

  // One event is taken per sound and the rest stay pending, so three coins arriving together give
  // three separate sounds. The hold is set on one call, counted down on the following ones, and
  // the next sound waits until it is 0.
  if (GetPendingCoinEvents() > 0 && coinSoundHold == 0) {
    coinSoundHold = kCoinSoundHoldFrames;
    ConsumeCoinEvent();
    PlaySe(kCoinEffect);
    if (auto hook = GetCabinetLinks().continueCreditHook) hook();
    // Restarting both rhythms shows the credit line at once after a coin and gives the prompts'
    // second text a full 60 calls.
    blinkCounter = 0;
    blinkPhase = 1;
    flashCounter = 0;
    flashOn = 1;
  } else if (coinSoundHold > 0) {
    --coinSoundHold;
  }

  for (int player = 0; player < 2; ++player) {
    // Copied before either update: when UpdateContinue turns the slot to game over, the game-over
    // wait starts counting on the next frame, not on this one.
    const int32_t slotState = GetGameData().players[player].state;
    if (slotState == kSlotContinue) UpdateContinue(player);
    if (slotState == kSlotGameOver) UpdateGameOver(player);
  }
  // Drawn last, so the captions show the states and countdowns as this frame left them.
  DrawCredits();
  return 0;
}

void GAME_CCreditTask::UpdateContinue(int player) {
  if (!ValidPlayer(player)) return;
  PlayerSlot& slot = GetGameData().players[player];
  // Stands before the test for running countdowns, so a coin refills the time even while the
  // countdown is halted by a request.
  if (GetCoinInserted(player) != 0) slot.continueCountdown = kContinueCountdownOnCoin;
  if (!CountdownsRun()) return;
  --slot.continueCountdown;
  // One displayed second is 120 steps of the countdown.
  const int32_t seconds = slot.continueCountdown / 120;
  // A side without a key controller (a one-player cabinet) has no press to cut it.
  const auto controlerOf = GetCabinetLinks().battleKeyControler;
  GAME_KeyControler* controler = controlerOf != nullptr ? controlerOf(player) : nullptr;
  if (seconds <= 6 && controler != nullptr && controler->IsTriggered(kContinueButtonMask) != 0) {
    // A press skips the rest of the current second. At 700 the quotient is 5 and the caption shows
    // 6; the countdown becomes 599, shown as 5. In the last second the quotient is 0, so it
    // becomes -1 and the continue ends just below.
    slot.continueCountdown = 120 * seconds - 1;
  }
  if (slot.continueCountdown <= 0) EndContinue(player);
}

void GAME_CCreditTask::UpdateGameOver(int player) {
  if (!ValidPlayer(player)) return;
  const int32_t scene = GetGameData().scene;
  if (scene == kSceneReleaseAtOnce) {
    ReleasePlayer(player);
    return;
  }
  // Returning before the decrement keeps the remaining wait intact through the holding scenes and
  // through a pending request.
  if (scene == kSceneHoldFirst || scene == kSceneHoldLast || !CountdownsRun()) return;
  // The decrement comes first, so a wait of 0 or 1 releases the player on the first call that gets
  // here.
  if (--gameOverWait[player] <= 0) ReleasePlayer(player);
}

// =================================================================================
// Player flow and income notices
// =================================================================================

void GAME_CCreditTask::SetPlaying(int player) {
  if (!ValidPlayer(player)) return;
  GetGameData().players[player].state = kSlotPlaying;
  ClearStart(player);
}

void GAME_CCreditTask::ReleasePlayer(int player) {
  if (!ValidPlayer(player)) return;
  GameData& data = GetGameData();
  data.ResetPlayerSlot(data.players[player]);
  // Dropped with the slot, so the next player on this side does not inherit an income start that
  // was not his.
  incomeStarted[player] = 0;
  ClearStart(player);
  // Play time is shared by both sides, so it stops only when neither has a player left.
  if (data.players[0].state == kSlotNone && data.players[1].state == kSlotNone) data.StopPlayTime();
}

void GAME_CCreditTask::GameOver(int player) {
  if (!ValidPlayer(player)) return;
  GameData& data = GetGameData();
  PlayerSlot& slot = data.players[player];
  // The slot is only marked here, not reset: the counts and notices below still need its mode,
  // song and card, and ReleasePlayer clears it after the wait.
  data.CountPlay(slot.playedBefore);
  data.CountPlayByMode(SlotKindWord(slot), slot.songIndex);
  slot.state = kSlotGameOver;
  gameOverWait[player] = kGameOverWaitFrames;
  if (GAMEKtoIO_CCardTask* card = CardTask(player)) card->RequestStop();
  if (slot.hasCard != 0) {
    if (const auto push = GetCabinetLinks().pushRequest) push(kLiveCardSessionEnd, player, 0, player, nullptr);
  }
  // An end without its start (an entry that ran out on an error prompt sends none) would
  // book income for a play the income server never saw begin.
  if (!IsEventMode() && incomeStarted[player] != 0) PushIncomeNotice(kLiveIncomeEnd, player, "INCOME_END\n");
  // Cleared whether or not a notice went out, so one noted start leads to at most one end notice.
  incomeStarted[player] = 0;
  NotifyShell(kShellEnded, player, 0);
}

void GAME_CCreditTask::NoteIncomeStarted(int player) {
  // Arms the end notice of GameOver, which stays silent for a player whose start was not noted
  // here.
  if (ValidPlayer(player)) incomeStarted[player] = 1;
}

void GAME_CCreditTask::EndContinue(int player) {
  if (!ValidPlayer(player)) return;
  GameData& data = GetGameData();
  PlayerSlot& slot = data.players[player];
  // Must run before the total is read, since that total is what the record test compares.
  slot.score.Add();
  const uint64_t score = slot.score.total;
  // The 64-bit score is passed as two halves, low word first: 0x100000005 goes in as 5 and 1.
  if (data.IsNewRecord(SlotKindWord(slot), slot.songIndex, static_cast<uint32_t>(score),
                       static_cast<uint32_t>(score >> 32), static_cast<uint32_t>(slot.progress))) {
    // A new record goes to name entry without passing through GameOver, so this call neither
    // counts the play nor sends an end notice.
    slot.initials[0] = slot.initials[1] = slot.initials[2] = ' ';
    slot.state = kSlotNewRecord;
    gameOverWait[player] = 0;
    return;
  }
  GameOver(player);
}

// =================================================================================
// Captions
// =================================================================================

namespace {

using Line = char[64];

// "%dP PRESS START BUTTON" or its second text, by the blink phase.
void Prompt(char* out, int n, bool second, const char* then) {
  if (second) {
    // The size comes from Line because out is a plain pointer here; sizeof(out) would give the
    // pointer's size. A buffer passed in must therefore hold 64 characters.
    std::snprintf(out, sizeof(Line), "%s", then);
  } else {
    std::snprintf(out, sizeof(Line), "%dP %s", n, "PRESS START BUTTON");
  }
}

void CoinPrompt(char* out, int n, bool second, const char* verb, int32_t coins, const char* then) {
  if (second) {
    std::snprintf(out, sizeof(Line), "%s", then);
  } else {
    std::snprintf(out, sizeof(Line), "%dP %s %d %s", n, verb, coins, "COIN(S)");
  }
}

const char* CpuLevelText(int32_t level) {
  switch (level) {
    case 0: return "CPU LV BEGINER";
    case 25: return "CPU LV EASY";
    case 50: return "CPU LV NORMAL";
    case 75: return "CPU LV HARD";
    case 100: return "CPU LV HELL";
    // Only the five exact levels have a text; a level of 30, for example, leaves the caption
    // blank.
    default: return "";
  }
}

const char* ModeText(const PlayerSlot& slot) {
  if (slot.modeKind == kModeScoreAttack) return slot.modeVariant != 0 ? "UNLIMITED MARS MODE" : "SCORE ATTACK MODE";
  if (slot.modeKind == kModeEvent) return "EVENT MODE";
  return "ARCADE MODE";
}

}  // namespace

// A line number outside 0 to 2 gives an empty text, so callers need no check of their own.
const char* GAME_CCreditTask::Caption(int line) const { return line >= 0 && line < 3 ? captions_[line] : ""; }

void GAME_CCreditTask::DrawCredits() {
  const int32_t scene = GetGameData().scene;
  if (scene == 0 || scene == 1 || scene == kSceneTestMenu) {
    // Emptied rather than skipped, or the texts of the previous scene would stay readable through
    // Caption.
    for (char* line : captions_) line[0] = '\0';
    return;
  }
  ComposePrompt(0, captions_[0]);
  ComposePrompt(1, captions_[1]);
  ComposeCreditLine(captions_[2]);
}

void GAME_CCreditTask::ComposePrompt(int player, char* out) const {
  const GameData& data = GetGameData();
  const PlayerSlot& slot = data.players[player];
  const int n = player + 1;
  const bool second = blinkPhase != 0;
  const bool free = IsFreeOrEventMode();
  const int32_t coins = GetCoins(player);
  const int32_t c = GetCoinsPerCredit();
  const int32_t f = GetCoinsPerContinue();
  // The continue prompt of the continue screen.
  auto continuePrompt = [&](bool blink) {
    // A player who can already continue is asked to press start; otherwise the prompt names the
    // coins still needed. With a continue at 3 coins and 1 inserted, it reads "ADD 2 COIN(S)".
    if (free || CanContinue(player)) return Prompt(out, n, blink, "TO CONTINUE");
    if (coins >= 1) return CoinPrompt(out, n, blink, "ADD", f - coins, "TO CONTINUE");
    CoinPrompt(out, n, blink, "INSERT", f, "TO CONTINUE");
  };
  switch (slot.state) {
    case kSlotNone:
      if (free || GetCredits(player) >= 1) {
        // A side with credit may start when the other side is empty or a game is running; in
        // between, while the other player is still getting in, it has to wait.
        if (data.players[1 - player].state == kSlotNone || (data.flags & kGameFlagRunning) != 0) {
          Prompt(out, n, second, "TO START");
        } else {
          std::snprintf(out, sizeof(Line), "PLEASE WAIT");
        }
      } else if (coins >= 1) {
        CoinPrompt(out, n, second, "ADD", c - coins, "TO START");
      } else {
        CoinPrompt(out, n, second, "INSERT", c, "TO START");
      }
      return;
    case kSlotPlaying:
      // A slot in this state has lost its game: only the continue scene offers it a way on, with
      // the prompt alternating by the blink phase.
      if (data.scene != kSceneContinue) {
        std::snprintf(out, sizeof(Line), "YOU LOSE");
      } else {
        continuePrompt(second);
      }
      return;
    case kSlotContinue:
      if ((data.flags & kGameFlagRunning) == 0) {
        // Shown while no game runs, when UpdateContinue leaves the countdown standing.
        std::snprintf(out, sizeof(Line), "%s ? WAIT", "CONTINUE");
      } else if (slot.continueCountdown % 120 >= 60) {
        std::snprintf(out, sizeof(Line), "%s ? %4d", "CONTINUE", slot.continueCountdown / 120 + 1);
      } else {
        continuePrompt(false);
      }
      return;
    case kSlotNewRecord:
      std::snprintf(out, sizeof(Line), "%s ? %c%c%c  %2d", "NAME", ' ', slot.initials[1], slot.initials[2],
                    gameOverWait[player] / 60 + 1);
      return;
    case kSlotGameOver: std::snprintf(out, sizeof(Line), "GAME OVER"); return;
    default: break;
  }
  // Only states without a case above get here. The order of the tests matters: with two players
  // in, the win count or "CHALLENGER" hides the sparring, select and stage texts.
  if (data.GetEnteringPlayers() == 2) {
    if (slot.winCount > 0) {
      std::snprintf(out, sizeof(Line), "%s %d", "WIN", slot.winCount);
    } else {
      std::snprintf(out, sizeof(Line), "CHALLENGER");
    }
  } else if (slot.modeKind == kModeSparring) {
    // A negative level has no text to alternate with, so the mode name then stays up in both
    // phases.
    std::snprintf(out, sizeof(Line), "%s", second && slot.cpuLevel >= 0 ? CpuLevelText(slot.cpuLevel) : "SPARRING MODE");
  } else if (data.scene == kSceneCharacterSelect) {
    if (second) {
      std::snprintf(out, sizeof(Line), "%dP %s", n, "CHARACTER");
    } else {
      std::snprintf(out, sizeof(Line), "PLEASE SELECT");
    }
  } else if ((data.scene >= kSceneStagesFirst && data.scene <= kSceneStagesLast) || data.scene == kSceneStagesExtra) {
    if (second) {
      std::snprintf(out, sizeof(Line), "%s %2d", "STAGE", slot.stage);
    } else {
      std::snprintf(out, sizeof(Line), "%s", ModeText(slot));
    }
  } else {
    std::snprintf(out, sizeof(Line), "PLEASE WAIT");
  }
}

void GAME_CCreditTask::ComposeCreditLine(char* out) const {
  // Cleared before the flash test, so the hidden part of the flash really shows an empty line.
  out[0] = '\0';
  if (flashOn == 0) return;
  const int32_t mode = GetGameData().settings.coinMode;
  if (mode == static_cast<int32_t>(kCoinFreePlay)) {
    std::snprintf(out, sizeof(Line), "FREE PLAY");
    return;
  }
  if (mode == static_cast<int32_t>(kCoinEventMode)) {
    std::snprintf(out, sizeof(Line), "EVENT MODE");
    return;
  }
  const int32_t c = GetCoinsPerCredit();
  const int32_t first = GetGameData().players[0].state;
  // While player 0 is in a playing or continue state, his next purchase is a continue, so the
  // credits are expressed at that price instead of the start price.
  const int32_t d = first == kSlotPlaying || first == kSlotContinue ? GetCoinsPerContinue() : c;
  const int32_t credits = GetCredits(0);
  // No price (coins per credit 0) has no fraction of a credit to show.
  if (d <= 0) {
    std::snprintf(out, sizeof(Line), "%s %d", "CREDIT(S)", credits);
    return;
  }
  // The coins the pool holds, credits counted at their price, in units of d.
  const int32_t value = c * credits + GetCoins(0);
  const int32_t whole = value / d;
  const int32_t rest = value % d;
  if (d > 1 && rest > 0) {
    std::snprintf(out, sizeof(Line), "%s %d %d/%d", "CREDIT(S)", whole, rest, d);
  } else {
    std::snprintf(out, sizeof(Line), "%s %d", "CREDIT(S)", whole);
  }
}

// =================================================================================
// Coin operations over the coin and credit state
// =================================================================================

int GAMEJVS_CCreditTask::ResyncCoins() {
  GetCoinCreditState().RequestResync();
  return 1;
}

int GAMEJVS_CCreditTask::RequestStart(int player) {
  // A refused request returns before the card data is touched and before the shell hears of a
  // start.
  if (GetCoinCreditState().RequestStart(player) < 0) return 0;
  // In event mode one request clears the cards of both sides, not just the requesting player's.
  if (IsEventMode()) {
    ResetPlayerCard(0);
    ResetPlayerCard(1);
  } else {
    ResetPlayerCard(player);
  }
  NotifyShell(kShellStarted, player, 0);
  return 1;
}

namespace {

// The confirm answers as the screens read them.
int ConfirmAnswer(int32_t answer) {
  switch (answer) {
    case kCreditFeeNotConsumed:
    // The cast is needed because the value is above the int32_t range, and a case label may not
    // narrow it silently.
    case static_cast<int32_t>(0xF0000003): return 1;  // still waiting
    case kCreditAlreadyPlaying: return 3;
    // The screens let 2 and 3 through alike, poll again on 1, and take 0, which also covers
    // unlisted answers, as a refusal.
    case 2: return 2;
    default: return 0;
  }
}

}  // namespace

int GAMEJVS_CCreditTask::ConfirmStart(int player) { return ConfirmAnswer(GetCoinCreditState().ConfirmStart(player)); }

int GAMEJVS_CCreditTask::ConfirmContinue(int player) {
  return ConfirmAnswer(GetCoinCreditState().ConfirmContinue(player));
}

int GAMEJVS_CCreditTask::RequestContinue(int player) {
  // A refused request sends no income notice.
  if (GetCoinCreditState().RequestContinue(player) < 0) return 0;
  PushIncomeNotice(kLiveIncomeContinue, player, "INCOME_CONTINUE\n");
  return 1;
}

int GAMEJVS_CCreditTask::ClearStart(int player) {
  GetCoinCreditState().ClearStart(player);
  return 1;
}

int GAMEJVS_CCreditTask::AddServiceCoin(int player) {
  GetCoinCreditState().AddServiceCoin(player);
  return 1;
}

int GAMEJVS_CCreditTask::AddServiceCoinAll() {
  GetCoinCreditState().AddServiceCoinAll();
  return 1;
}

int GAMEJVS_CCreditTask::GetCoinTotal(int pool) const {
  const CoinCreditState& coins = GetCoinCreditState();
  return coins.GetCoinCount(pool) + coins.GetServiceCoins(pool);
}

// =================================================================================
// The screens' doors
// =================================================================================

void EnterPlayer(int player) {
  if (!ValidPlayer(player)) return;
  GameData& data = GetGameData();
  // Entering is a state of its own, so the slot no longer passes as free or continuing when the
  // join paths look at it again.
  data.players[player].state = kSlotEntering;
  data.StartPlayTime();
}

int ResetPlayerCard(int player) {
  if (!ValidPlayer(player)) return 1;
  // Card data is cleared in two places, through the link and in the card task; either may be
  // absent without stopping the other.
  if (auto reset = GetCabinetLinks().resetCardData) reset(player);
  if (GAMEKtoIO_CCardTask* card = CardTask(player)) card->ClearCardData();
  return 1;
}

int TryStartFromTitle() {
  GAME_CCreditTask* task = Task();
  if (task == nullptr) return 0;
  GameData& data = GetGameData();
  // First step: no request is out yet, so this call can only make one. It returns 0 even on
  // success, and the confirmation is polled from a later call.
  if ((data.flags & kGameFlagRequest) == 0) {
    for (int player = 0; player < 2; ++player) {
      if (!StartPressed(player)) continue;
      if (task->RequestStart(player) == 1) data.flags |= kGameFlagRequest;
      // Only one press is served per call and player 0 goes first; the loop ends even when his
      // request is refused.
      break;
    }
    return 0;
  }
  // Both sides are polled, and nobody enters until neither is still waiting.
  const int answers[2] = {task->ConfirmStart(0), task->ConfirmStart(1)};
  if (answers[0] == 1 || answers[1] == 1) return 0;
  for (int player = 0; player < 2; ++player) {
    if (data.players[player].state != kSlotNone || answers[player] == 0) continue;
    EnterPlayer(player);
    // When both enter in the same call, the later assignment wins and player 1 leads.
    data.leadPlayer = player;
  }
  // Taken down even when nobody entered, so that a later press can make a new request.
  data.flags &= ~kGameFlagRequest;
  return 1;
}

namespace {

// A confirmation refused to one player ends that player's request only. The request
// bit is shared: while the other player's start or continue, already paid, waits for
// its own confirmation, the bit stays, or that player would never enter.
void EndRefusedRequest(int player) {
  // Indexes with 1 - player, so player must be 0 or 1; both callers have checked it.
  const int32_t other = GetCoinCreditState().startState[1 - player];
  if (other != kStartRequested && other != kStartContinue) GetGameData().flags &= ~kGameFlagRequest;
}

}  // namespace

int TryJoinIn(int player, int hold) {
  GAME_CCreditTask* task = Task();
  if (task == nullptr || !ValidPlayer(player)) return 0;
  GameData& data = GetGameData();
  const int32_t state = data.players[player].state;
  if ((data.flags & kGameFlagRequest) == 0) {
    const auto allowed = GetCabinetLinks().isJoinInAllowed;
    // A missing link counts as joining not allowed.
    if (allowed == nullptr || !allowed()) return 0;
    // Set as soon as joining is allowed, before the press is tested: the countdowns and the
    // captions depend on this bit even if nobody joins.
    data.flags |= kGameFlagRunning;
    if (!StartPressed(player)) return 0;
    // Stays 0 in any state other than empty or continue, so a press from a player already in the
    // game raises no request.
    int answer = 0;
    if (state == kSlotNone) answer = task->RequestStart(player);
    if (state == kSlotContinue) answer = task->RequestContinue(player);
    if (answer == 1) data.flags |= kGameFlagRequest;
    return 0;
  }
  // After a held join the request bit is still up; without this test the next call would ask for
  // another confirmation.
  if ((data.flags & kGameFlagJoinHeld) != 0) return 0;
  // The request bit may belong to the other side, so a player who is neither empty nor continuing
  // has nothing to confirm.
  if (state != kSlotNone && state != kSlotContinue) return 0;
  // The confirmation has to match the kind of request made, and the slot state still tells which
  // it was.
  const int answer = state == kSlotNone ? task->ConfirmStart(player) : task->ConfirmContinue(player);
  if (answer == 1) return 0;
  if (answer == 0) {
    // Refused: this player paid nothing, so he does not enter.
    EndRefusedRequest(player);
    return 0;
  }
  if (state == kSlotContinue) data.EndPlayerSession(player);
  EnterPlayer(player);
  if (hold != 0) {
    // The player has entered, yet the call returns 0 and leaves the request bit up, which keeps
    // the countdowns halted during the hold.
    data.flags |= kGameFlagJoinHeld;
    return 0;
  }
  data.flags &= ~kGameFlagRequest;
  return 1;
}

int TryContinue(int player) {
  GAME_CCreditTask* task = Task();
  if (task == nullptr || !ValidPlayer(player)) return 0;
  GameData& data = GetGameData();
  if ((data.flags & kGameFlagRequest) != 0) {
    const int answer = task->ConfirmContinue(player);
    // Still waiting: the request bit stays, so the next call comes back to this branch.
    if (answer == 1) return 0;
    if (answer == 0) {  // refused: this player paid no continue
      EndRefusedRequest(player);
      return 0;
    }
    data.flags &= ~kGameFlagRequest;
    EnterPlayer(player);
    data.EndPlayerSession(player);
    return 1;
  }
  // The order of the tests matters: the request is made only for a playing slot whose start button
  // is pressed. The 0 returned below means that the confirmation is still to come.
  if (data.players[player].state == kSlotPlaying && StartPressed(player) && task->RequestContinue(player) == 1) {
    data.flags |= kGameFlagRequest;
  }
  return 0;
}
