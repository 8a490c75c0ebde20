// The battle result (play state 11): the screen that closes a versus match, with the
// winner's portrait, the win and combo bonuses and the battle statistics panel, while
// the match is uploaded to the players' cards; then the run of the winner goes on, or
// the player who joined starts a game of their own at the mode select.
//
// g_BattleResult lives outside the play-state block: the battle tallies fill it just
// before the run carry-over resets that block. Main thread only, in the frame render.
#pragma once

#include <cstdint>

namespace plat::gfx {
class Device;
}

struct BattleResult {
  int32_t resultState;  // 0 start, 1 slide-in, 2 waiting, 3 leaving, 4 finished
  float resultMs;
  int32_t resultFrames;
  uint8_t joinerWon;  // the player who joined won the match
  // The battle tallies.
  int32_t battles;
  int32_t wins;
  int32_t winStreak;
  int32_t maxWinStreak;
  int64_t score;
  int32_t maxStreak;
  int32_t bestErase;
  int64_t finalScore;
  int32_t runMatchWins;
  int32_t spare1;
  int64_t winBonus;
  int32_t bonusStreak;
  int32_t spare2;
  int64_t streakBonusAmount;
};
static_assert(sizeof(BattleResult) == 88);  // 22 words

extern BattleResult g_BattleResult;

// The longest the screen waits for the card upload before it goes on without it.
constexpr float kCardUploadWaitMs = 30000.0f;

void RunBattleResult(plat::gfx::Device& device);
