// The test-mode break checker (priority 0x4000000, the last task of the frame): once the
// cabinet manager's error code turns non-zero it tells the launcher, picks what the
// error screen shows and switches the game to phase 16, the cabinet error screen; once
// per run. Main thread only.
#pragma once

#include <cstdint>

#include "engine/task_list.h"

extern uint8_t g_TestModeBreakDone;
// What the error screen shows: 0 nothing, 1 "I/O ERROR", 2 "COIN ERROR".
extern int32_t g_CabinetErrorKind;

class GAME_CTestModeBreakChecker final : public QB_TaskNode {
 public:
  int32_t Execute() override;
};

class GAME_CTestModeBreakCheckerFactory final : public QB_TaskNodeFactory {
 public:
  QB_TaskNode* Create() const override { return new GAME_CTestModeBreakChecker; }
};

void ResetErrorScreen();
