// The credit task (priority 0x1002001): the screens' only door to coins and credits and
// the keeper of the players' cabinet-side life cycle. Each frame it updates the coin
// and credit state (coin_credit.h), tells the launcher the coin and credit totals,
// sounds the coin (effect 9, at most one every 30 frames) and puts the continue
// screen's countdown back, counts the players' continue and game-over countdowns and
// ends their games with their bookkeeping and income notices.
//
// GAME_CCreditTask holds the timers, the per-frame run and the player flow; its coin
// operations are virtual, and GAMEJVS_CCreditTask carries them out over the
// CoinCreditState singleton. The cabinet manager creates the one task when it assigns
// the coin counters and holds it; the screens reach it there (CabinetLinks::creditTask,
// GameLinks::creditTask) and through TryStartFromTitle, TryJoinIn and TryContinue.
//
// The players' prompts and the credit line that the task composes each frame
// (DrawCredits, Caption) are not drawn by it: it runs in the task pass, outside the
// picture. The captions on screen are the phase dispatch's (game/phase.h).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "cabinet/coin_credit.h"
#include "engine/task_list.h"

// Frames of the coin sound's hold, of the game-over wait, and the continue countdown
// a coin puts back.
constexpr int32_t kCoinSoundHoldFrames = 30;
constexpr int32_t kGameOverWaitFrames = 180;
constexpr int32_t kContinueCountdownOnCoin = 1199;
// The logical buttons whose press cuts the continue countdown short.
constexpr uint32_t kContinueButtonMask = 0x100F000;

class GAME_CCreditTask : public QB_TaskNode {
 public:
  GAME_CCreditTask() = default;
  ~GAME_CCreditTask() override = default;

  // The per-frame run.
  int32_t Execute() override;

  // ---- coin operations (GAMEJVS_CCreditTask) ----
  virtual int UpdateCoins() = 0;
  virtual int ResyncCoins() = 0;
  // 1 when the player's start is requested (a credit taken); 0 when refused.
  virtual int RequestStart(int player) = 0;
  // 1 still waiting, 2 confirmed, 3 already playing, 0 refused.
  virtual int ConfirmStart(int player) = 0;
  virtual int RequestContinue(int player) = 0;
  virtual int ConfirmContinue(int player) = 0;
  virtual int ClearStart(int player) = 0;
  virtual int AddServiceCoin(int player) = 0;
  virtual int AddServiceCoinAll() = 0;
  virtual int GetCoins(int player) const = 0;
  virtual int GetCredits(int player) const = 0;
  virtual int GetCoinTotal(int pool) const = 0;  // board coins and service coins
  virtual int GetCreditsRaw(int pool) const = 0;
  virtual int GetCoinInserted(int player) const = 0;
  virtual int GetPendingCoinEvents() const = 0;
  virtual void ConsumeCoinEvent() = 0;
  virtual bool HasCredit(int player) const = 0;
  virtual bool CanContinue(int player) const = 0;

  // ---- player flow ----
  void SetPlaying(int player);  // state 2, the start request cleared
  // Empties the player's slot; the play clock stops once neither slot is in use.
  void ReleasePlayer(int player);
  // Books the end of the player's game and waits 180 frames before releasing him.
  void GameOver(int player);
  // The entry sent the play's income start (or continue): its game over sends the end.
  void NoteIncomeStarted(int player);
  // The continue time ran out: name entry for a new record, else game over.
  void EndContinue(int player);
  void UpdateContinue(int player);
  void UpdateGameOver(int player);
  // Composes, without drawing, both players' prompts and the credit line that Caption
  // hands out; the phase dispatch draws them (see the file comment).
  void DrawCredits();
  // The last composed texts: 0 player 1's prompt, 1 player 2's, 2 the credit line.
  const char* Caption(int line) const;

  int32_t blinkCounter = 0;  // frames, 0 to 59
  int32_t blinkPhase = 0;    // toggles each time the counter wraps
  int32_t flashCounter = 0;
  int32_t flashOn = 1;  // the credit line: 150 frames on, 30 off
  int32_t coinSoundHold = 0;
  int32_t gameOverWait[2] = {};
  int32_t incomeStarted[2] = {};  // 1 from the play's income start to its end

 private:
  static constexpr int kCaptionChars = 64;
  void ComposePrompt(int player, char* out) const;
  void ComposeCreditLine(char* out) const;
  char captions_[3][kCaptionChars] = {};
};

class GAMEJVS_CCreditTask final : public GAME_CCreditTask {
 public:
  int UpdateCoins() override { return GetCoinCreditState().Update(); }
  int ResyncCoins() override;
  int RequestStart(int player) override;
  int ConfirmStart(int player) override;
  int RequestContinue(int player) override;
  int ConfirmContinue(int player) override;
  int ClearStart(int player) override;
  int AddServiceCoin(int player) override;
  int AddServiceCoinAll() override;
  int GetCoins(int player) const override { return GetCoinCreditState().GetCoins(player); }
  int GetCredits(int player) const override { return GetCoinCreditState().GetCredits(player); }
  int GetCoinTotal(int pool) const override;
  int GetCreditsRaw(int pool) const override { return GetCoinCreditState().GetCreditsRaw(pool); }
  int GetCoinInserted(int player) const override { return GetCoinCreditState().GetCoinInserted(player); }
  int GetPendingCoinEvents() const override { return GetCoinCreditState().GetPendingCoinEvents(); }
  void ConsumeCoinEvent() override { GetCoinCreditState().ConsumeCoinEvent(); }
  bool HasCredit(int player) const override { return GetCoinCreditState().HasCredit(player); }
  bool CanContinue(int player) const override { return GetCoinCreditState().CanContinue(player); }
};

class GAMEJVS_CCreditTaskFactory final : public QB_TaskNodeFactory {
 public:
  QB_TaskNode* Create() const override { return new GAMEJVS_CCreditTask; }
};

// ---------------------------------------------------------------------------------
// The screens' doors (each answers 0 while the cabinet has no credit task)
// ---------------------------------------------------------------------------------

// Slot state 1 and the play clock started.
void EnterPlayer(int player);
// Forgets the player's card: data block, web-API manager, card-reader task. Answers 1.
int ResetPlayerCard(int player);
// The title, every frame: a start press asks for a start; one frame later the players
// whose start was confirmed enter. 1 when players entered.
int TryStartFromTitle();
// During play, every frame: an idle (or continuing) player's start press asks for a
// start (or a continue); once confirmed he enters. 1 when he entered; with `hold` the
// entry is held instead (the answer stays 0).
int TryJoinIn(int player, int hold);
// The continue screen: a playing player's start press asks for a continue; once
// confirmed he enters again and the continue is booked. 1 then.
int TryContinue(int player);
