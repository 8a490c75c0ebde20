// The game state reset: puts the game's play and screen state back to a known start.
// Mode 0 once at power-on (the boot), mode 2 whenever the game returns to the title,
// mode 4 between the stages and rounds of a run (between saving and restoring the run
// carry-over). Only the power-on reset sets the rule words g_GameRules. The power-on
// reset and a return to the title clear the rules' hooks (rule_events.h). Every reset
// ends by restarting the sound system, so whatever music or effect plays stops; the
// caller sets the phase and starts the music it wants afterwards.
//
// Never touched: the game-data record, the operator and developer settings, the phase
// dispatch's money bookkeeping and phase word, g_HumanSide and g_OneStageFlag.
// Main thread only.
#pragma once

#include <cstdint>

// Rule words read by the play code; set by the power-on reset only.
struct GameRules {
  int32_t tripletActRule;
  int32_t addAttackRule;
  int32_t quickFallErase;
  int32_t updateAttackRule;
  int32_t landingRule;
  int32_t obstacleColourLimit;
  int32_t timeCaptionRule;
  int32_t beatLaneStyle;
  int32_t dropBonusRow;
};
extern GameRules g_GameRules;

enum : int32_t {
  kResetPowerOn = 0,
  kResetToTitle = 2,
  kResetBetweenStages = 4,
};

void ResetGameData(int32_t mode);
